#pragma once
// Team spawn points read from their markers, the bomb-site centres and the
// plans of the floating labels over sites and spawn areas.
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/bounding_box.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::map_sites {

using SpawnPoint = std::tuple<glm::vec3, float>;

inline constexpr quarn::Color kSiteOutline{255, 180, 45, 255};
inline constexpr quarn::Color kSpawnOutline{210, 225, 255, 255};
inline constexpr float kLabelHeight = 29.0f;

// The heading of the rotated +Z axis.
float marker_yaw(const glm::quat& rotation);

// Appends the spawn markers under `root` (depth first, last child first).
void collect_spawns(const quarn::Graph& graph, quarn::PoolHandle<quarn::Node> root, std::vector<SpawnPoint>& red,
                    std::vector<SpawnPoint>& blue);

// Stable, by x then z, floats in their total order.
void sort_sites(std::vector<glm::vec3>& centres);

// The flat box around a team's spawns widened by 3 m; none without spawns.
std::optional<quarn::BoundingBox> spawn_area(std::span<const SpawnPoint> spawns);

// One floating label to build.
struct LabelPlan {
    std::string text;
    glm::vec3 base{0.0f};
    bool is_blue = false;
    bool is_spawn = false;
    std::optional<char> letter;

    glm::vec3 position() const { return base + glm::vec3(0.0f, kLabelHeight, 0.0f); }
};

// Sites lettered from A over the sorted red then blue centres, then the red
// and the blue spawn labels at their centroids.
std::vector<LabelPlan> plan_labels(std::span<const glm::vec3> red_sites, std::span<const glm::vec3> blue_sites,
                                   std::span<const SpawnPoint> red_spawns, std::span<const SpawnPoint> blue_spawns);

}  // namespace client::map_sites
