#pragma once
// What the server's grenade detonations look like: the grenade leaves the
// sky, a sound is queued, and the kind's effect is built once. The smoke
// and fire records then live on in the per-frame updates.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"

namespace quarn {
class Graph;
class Scene;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::detonation_effects {

inline constexpr float FIRE_ZONE_LIFETIME = 7.8f;
inline constexpr float FIRE_TILE_BLOOM = 0.25f;
inline constexpr float FARTHEST_BLOOM_DELAY = 0.3f;
inline constexpr std::uint32_t FLAME_BLOCKS = 10;
inline constexpr std::uint32_t FLAME_COLOURS = 3;

// The molotov's one generator: seeded from the burst point's coordinates
// widened to f64, one 64-bit LCG step per draw, in [0, 1).
class FlameRandom {
public:
    explicit FlameRandom(glm::vec3 at);
    double next();
    std::uint64_t state() const { return state_; }

private:
    std::uint64_t state_;
};

// The tiles, flame clusters and fire loop of a molotov at `at` over the
// tile points (x, ground, z); the zone's remaining fields at their start.
FireZone build_fire_zone(quarn::Graph& graph, glm::vec3 at, const std::vector<glm::vec3>& tile_points);

// A smoke wall's volume, built into its cloud.
void build_smoke_wall_volume(game_struct::Game& game, quarn::Scene& scene, SmokeCloud& cloud);

}  // namespace client::detonation_effects
