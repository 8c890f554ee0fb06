#pragma once
// Breakable panes shattering into shards. The cut and every shard's launch
// are computed from the break record alone, so each client that gets the
// same break throws the same shards.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
#include "engine/scene/mesh/vertex.hpp"
#include "game/glass.hpp"

namespace quarn {
class Graph;
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::glass {

inline constexpr std::size_t MAX_SHARDS = 256;
inline constexpr float SHARD_LIFETIME = 6.0f;
inline constexpr float SHARD_FADE_START = 5.0f;

// (mix32(x) >> 8) / 2^24, in [0, 1).
float unit(std::uint32_t x);

// One cell of the cut, ready to become a shard.
struct ShardCut {
    std::uint32_t sector = 0;
    std::uint32_t ring = 0;
    // Clamped corners and the jittered centre point, in pane metres.
    std::array<glm::vec2, 4> corners{};
    glm::vec2 centre{0.0f};
    // The body's world position: the cell's centroid on the pane.
    glm::vec3 position{0.0f};
    // Relative to `position`: both faces' corners and centres.
    std::array<quarn::StaticVertex, 10> vertices{};
    // World axes.
    glm::vec3 collider_half_extents{0.0f};
    glm::vec3 linear_velocity{0.0f};
    glm::vec3 angular_velocity{0.0f};
};

// Sector-major (sector 0 rings 0..4, then sector 1, ...); cells that the
// pane's border squeezes below 0.0004 m^2 are left out.
std::vector<ShardCut> cut_pane(const game::GlassPane& pane, const PendingGlassBreak& shatter);

// Sixteen triangles: a fan on each face, two on each side.
const std::array<std::array<std::uint32_t, 3>, 16>& shard_triangles();

// Takes the whole break queue: hides and breaks each pane once a round,
// throws its shards and plays the shatter; then keeps the newest 256.
void handle_glass_breaks(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub);
// Ages the shards: they fade from 5 s and go at 6 s.
void age_glass_shards(game_struct::Game& game, quarn::Graph& graph, float dt);

}  // namespace client::glass
