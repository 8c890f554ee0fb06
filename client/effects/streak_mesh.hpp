#pragma once
// A thin lit cylinder laid along a direction: tracers and blast fragments.
#include <optional>
#include <string_view>
#include <utility>

#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class Graph;
class Node;
class TextureAsset;
}  // namespace quarn

namespace client::game_combat {

using StreakEmission = std::pair<glm::vec3, quarn::ResourceHandle<quarn::TextureAsset>>;

// With scale (w, L, w) the streak is w wide and reaches L from `position`
// along `direction`.
quarn::PoolHandle<quarn::Node> create_streak_mesh(quarn::Graph& graph, glm::vec3 position, glm::vec3 direction,
                                                  quarn::Color colour, glm::vec3 scale, std::string_view name,
                                                  std::optional<StreakEmission> emission);

}  // namespace client::game_combat
