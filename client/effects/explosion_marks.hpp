#pragma once
// What explosions leave behind them: fragment streaks stopped by the first
// surface, a scorch disc on the ground and a growing blast shell. Each
// builder only makes nodes and a record; the effects update ages them.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Collider;
class Graph;
class ShaderAsset;
class SurfaceData;
}  // namespace quarn

namespace client::explosion_marks {

// Streak j of n from `origin`: an even spread from the top down, the same
// for the same origin.
glm::vec3 fragment_direction(glm::vec3 origin, std::uint32_t j, std::uint32_t n);

void spawn_fragment_burst(quarn::Graph& graph, std::vector<BulletTracer>& tracers, glm::vec3 origin, std::uint32_t n,
                          float range, float duration, quarn::Color colour, glm::vec3 streak_scale);

// A spot's own turn about up, then up onto `normal` (a half turn about X
// for a downward normal).
glm::quat char_patch_rotation(glm::vec3 hit, glm::vec3 normal);

// On the first surface a player sees within 100 m below: zones and other
// sensors, players, ragdolls, grenades, glass and the `invisible` walls
// are passed. None when there is none.
std::optional<CharPatch> spawn_char_patch_below(quarn::Graph& graph, glm::vec3 point, float radius,
                                                quarn::Color colour,
                                                std::optional<quarn::PoolHandle<quarn::Collider>> invisible);

inline constexpr float BLAST_PEAK_ALPHA = 0.55f;

BlastIndicator spawn_blast_indicator(quarn::Graph& graph, const quarn::ResourceHandle<quarn::ShaderAsset>& shader,
                                     const quarn::ResourceHandle<quarn::SurfaceData>& surface, glm::vec3 position,
                                     float target_radius, float duration, glm::vec3 colour, std::string_view name,
                                     BlastCurve curve);

}  // namespace client::explosion_marks
