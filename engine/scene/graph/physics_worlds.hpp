#pragma once
// Settings-only stand-ins for the scene's 3D and 2D physics worlds: they
// carry the settings the graph reads and writes and count their steps. They
// live in their own namespace so that the physics worlds proper can exist
// beside them; the graph uses them through the aliases at the end, which the
// physics nodes repoint to their worlds.
#include <chrono>
#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/reflect/inheritable_value.hpp"

namespace quarn {

namespace stand_in {

struct IntegrationParameters {
    // Absent or 0: the graph's time step is used.
    std::optional<float> dt;
    bool operator==(const IntegrationParameters&) const = default;
};

struct PhysicsPerformanceStatistics {
    std::chrono::nanoseconds step_time{0};
    // Ray casts add to it through shared access.
    mutable std::chrono::nanoseconds total_ray_cast_time{0};

    void reset() {
        step_time = {};
        total_ray_cast_time = {};
    }
};

// Orders steps across worlds: each step takes the next number.
std::uint64_t next_step_number();

template <class Gravity>
struct World {
    explicit World(Gravity g) : gravity(g) {}

    InheritableValue<bool> enabled{true};
    InheritableValue<IntegrationParameters> integration_parameters;
    InheritableValue<Gravity> gravity;
    PhysicsPerformanceStatistics performance_statistics;

    // What the stand-in remembers of its steps.
    std::uint64_t step_count = 0;
    float last_step_dt = 0.0f;
    std::uint64_t last_step_number = 0;

    void step(float dt) {
        ++step_count;
        last_step_dt = dt;
        last_step_number = next_step_number();
    }
};

struct PhysicsWorld3D : World<glm::vec3> {
    PhysicsWorld3D() : World(glm::vec3(0.0f, -9.81f, 0.0f)) {}
};

struct PhysicsWorld2D : World<glm::vec2> {
    PhysicsWorld2D() : World(glm::vec2(0.0f, -9.81f)) {}
};

}  // namespace stand_in

using GraphPhysicsWorld = stand_in::PhysicsWorld3D;
using GraphPhysicsWorld2D = stand_in::PhysicsWorld2D;
using GraphPhysicsStatistics = stand_in::PhysicsPerformanceStatistics;

}  // namespace quarn
