#pragma once
// Settings-only stand-ins for the scene's 3D and 2D physics worlds: they
// carry the settings the graph reads and writes and count their steps. The
// physics nodes' worlds replace them.
#include <chrono>
#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "foundation/reflect/describe.hpp"

namespace quarn {

struct IntegrationParameters {
    // Absent or 0: the graph's time step is used.
    std::optional<float> dt;

    void describe(Describer& d) { d.field("dt", dt); }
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

namespace physics_detail {

// Orders steps across worlds: each step takes the next number.
std::uint64_t next_step_number();

template <class Gravity>
struct WorldSettings {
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

}  // namespace physics_detail

struct PhysicsWorld : physics_detail::WorldSettings<glm::vec3> {
    PhysicsWorld() { gravity = InheritableValue<glm::vec3>(glm::vec3(0.0f, -9.81f, 0.0f)); }
};

namespace dim2 {
struct PhysicsWorld : physics_detail::WorldSettings<glm::vec2> {
    PhysicsWorld() { gravity = InheritableValue<glm::vec2>(glm::vec2(0.0f, -9.81f)); }
};
}  // namespace dim2

}  // namespace quarn
