#pragma once
// The scene's physics worlds as the graph sees them, through the aliases at
// the end: the 3D world and the 2D world.
#include <cstdint>

#include "engine/scene/dim2/physics_world.hpp"
#include "engine/scene/physics/physics_world.hpp"

namespace quarn {

// Orders steps across worlds: each step takes the next number.
std::uint64_t next_physics_step_number();

using GraphPhysicsWorld = PhysicsWorld;
using GraphPhysicsWorld2D = dim2::PhysicsWorld;
using GraphPhysicsStatistics = PhysicsPerformanceStatistics;

}  // namespace quarn
