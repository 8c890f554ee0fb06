#pragma once
// Spawn points for maps with fewer than a full team's worth: candidates
// between the authored points, then on rings around their centre, each kept
// only with room to stand (no wall within 0.4 m, 1.8 m of headroom) and
// 0.88 m from every other point.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/axis.hpp"
#include "game/game_state.hpp"

namespace quarn {
class Graph;
}

namespace server::spawn_gen {

using game::game_state::SpawnPoint;

// The seed of a map path: seed × 131 + byte over the path's bytes.
std::uint64_t seed_of_map_path(std::string_view map_path);

// Replaces both teams' generated pools; Blue's seed is Red's + 1.
void regenerate_pools(const quarn::Graph& scene, game::game_state::GameState& state, std::uint64_t team_size,
                      std::string_view map_path);

// Readies the calling thread's player collision queries at every spawn of
// both teams, the ones picked first last, so that the first round's spawn
// tick does not walk the map's meshes.
void prepare_spawn_queries(const quarn::Graph& scene, const game::game_state::GameState& state);

// Only the new points, at most target − authored of them.
std::vector<SpawnPoint> generate_fallback_spawns(const quarn::Graph& scene, std::span<const SpawnPoint> authored,
                                                 std::uint64_t target, std::uint64_t seed);

std::optional<SpawnPoint> try_make_spawn(const quarn::Graph& scene, game::WorldPos candidate,
                                         std::span<const SpawnPoint> existing, std::span<const SpawnPoint> authored);

}  // namespace server::spawn_gen
