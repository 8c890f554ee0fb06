#pragma once
// One full player tick against the scene: the movement step, then the
// collision pass (walls, steps, ground, ceiling) with the scene's rays and
// shape casts, fall damage and the velocity bounds. Client prediction and the
// server call exactly this.
#include <optional>
#include <span>
#include <string_view>

#include "engine/core/clock.hpp"
#include "game/player.hpp"
#include "game/scene_loader.hpp"

namespace quarn {
class Graph;
}

namespace game::simulate {

inline constexpr float VELOCITY_LIMIT = 320.0f;

// Returns the fall damage applied this tick (0 when none). `exclude` is the
// player's own collider, which no cast sees. The clock times the collision
// pass for the slow-pass warning.
float execute_player_simulation_tick(PlayerState& state, const PlayerInput& input, const quarn::Graph& graph,
                                     float sensitivity, bool invert_y, float weight_mult,
                                     std::optional<scene_loader::ColliderHandle> exclude,
                                     quarn::Clock& clock = quarn::system_clock());

// Readies the calling thread's collision queries for players standing at
// these places (a map's spawns): the first ticks there find the map's
// meshes already walked. Answers are the same without it.
void prepare_queries_at(const quarn::Graph& graph, std::span<const WorldPos> feet);

// A non-finite component becomes 0, a larger one than VELOCITY_LIMIT is
// clamped; both are logged with the axis name ("x", "y" or "z").
void sanity_clamp_axis(float& value, std::string_view axis);

}  // namespace game::simulate
