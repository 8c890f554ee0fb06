#pragma once
// The scene's physics worlds as the graph sees them: the 3D world proper,
// and a settings-only stand-in for the 2D world that carries the settings
// the graph reads and writes and counts its steps. The graph uses them
// through the aliases at the end.
#include <chrono>
#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/physics/physics_world.hpp"
#include "foundation/reflect/inheritable_value.hpp"

namespace quarn {

namespace stand_in {

// The 2D stand-in reads only `dt` of the parameters.
using IntegrationParameters = quarn::IntegrationParameters;
using PhysicsPerformanceStatistics = quarn::PhysicsPerformanceStatistics;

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

struct PhysicsWorld2D : World<glm::vec2> {
    PhysicsWorld2D() : World(glm::vec2(0.0f, -9.81f)) {}
};

}  // namespace stand_in

using GraphPhysicsWorld = PhysicsWorld;
using GraphPhysicsWorld2D = stand_in::PhysicsWorld2D;
using GraphPhysicsStatistics = PhysicsPerformanceStatistics;

}  // namespace quarn
