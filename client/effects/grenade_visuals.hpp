#pragma once
// Grenades in flight: placeholder meshes with blob shadows along the sun,
// server grenades placed from snapshots and the local player's own throw
// flown here until its fuse runs down.
#include <cstdint>

#include <glm/vec3.hpp>

#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Graph;
class Node;
class ShaderAsset;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::game_grenade {

inline constexpr float PREDICTED_GRAVITY = 15.24f;
inline constexpr float BOUNCE_SOUND_COOLDOWN = 0.15f;
inline constexpr float SHADOW_PEAK_ALPHA = 0.325f;

// A kind other than the four grenades stops the program.
quarn::PoolHandle<quarn::Node> create_grenade_visual_mesh(quarn::Graph& graph, std::uint8_t grenade_type,
                                                          glm::vec3 position);
// A soft disc on the ground, hidden until placed.
quarn::PoolHandle<quarn::Node> create_blob_shadow(quarn::Graph& graph,
                                                  const quarn::ResourceHandle<quarn::ShaderAsset>& soft_shadow);
// Lays the shadow where the sun ray from the grenade meets a surface,
// fading with height; hidden without a low enough sun or a surface within
// reach. A none or stale handle is ignored.
void update_grenade_blob_shadow(quarn::Graph& graph, quarn::PoolHandle<quarn::Node> shadow, glm::vec3 position,
                                glm::vec3 sun_direction);

// The per-frame grenade step over `game.grenades`.
void update_grenade_visuals(game_struct::Game& game, quarn::Graph& graph, float dt);

}  // namespace client::game_grenade
