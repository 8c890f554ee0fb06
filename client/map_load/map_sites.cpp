/*
 * Finds the spawn markers in a scene graph by name and works out where the map's labels belong.
 * collect_spawns fills one list per team with positions and yaws; spawn_area turns such a list
 * into a box, and plan_labels combines the spawn lists with the bomb sites. Site letters follow
 * list order, so sort_sites has to run before plan_labels if they are to depend on position.
 */
#include "client/map_load/map_sites.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include <fmt/format.h>

#include "client/util/math_constants.hpp"
#include "engine/scene/graph/graph.hpp"
#include "foundation/log/log.hpp"

namespace client::map_sites {
namespace {

constexpr std::string_view LOG_MAP_SITES = "client::game_map_load";
constexpr float kHalfPi = 1.5707964f;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

float marker_yaw(const glm::quat& q) {
    // The arguments are the x and z of +Z rotated by `q`, so a quarter turn about Y gives atan2(1,
    // 0), or pi / 2.
    return std::atan2(2.0f * (q.x * q.z + q.y * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
}

void collect_spawns(const quarn::Graph& graph, quarn::PoolHandle<quarn::Node> root, std::vector<SpawnPoint>& red,
                    std::vector<SpawnPoint>& blue) {
    std::vector<quarn::PoolHandle<quarn::Node>> stack{root};
    while (!stack.empty()) {
        const auto h = stack.back();
        stack.pop_back();
        const quarn::Node* node = graph.try_get(h);
        if (!node) continue;
        const auto& children = node->base().children();
        stack.insert(stack.end(), children.begin(), children.end());
        const std::string name = lower(node->base().name().view());
        if (name.find("spawn") == std::string::npos || name.find("area_") != std::string::npos) continue;
        // Red is tested first, so a name containing both colours counts as red.
        const bool is_red = name.find("red") != std::string::npos;
        if (!is_red && name.find("blue") == std::string::npos) continue;
        const glm::vec3 position = node->base().global_position();
        float yaw = marker_yaw(*node->base().local_transform().rotation());
        // A yaw this close to zero is treated as not set: red then faces +X and blue -X.
        if (std::abs(yaw) < 0.01f) yaw = is_red ? kHalfPi : -kHalfPi;
        quarn::log::info(LOG_MAP_SITES, "Found {} spawn: {} at [{:.1f}, {:.1f}, {:.1f}] yaw={:.0f} deg", is_red ? "red" : "blue",
                         node->base().name().view(), position.x, position.y, position.z, yaw * kDegrees);
        (is_red ? red : blue).emplace_back(position, yaw);
    }
}

void sort_sites(std::vector<glm::vec3>& centres) {
    std::stable_sort(centres.begin(), centres.end(), [](const glm::vec3& a, const glm::vec3& b) {
        // strong_order ranks even NaN and signed zeros, so the comparator stays valid for any
        // input. Height is ignored, and sites equal in x and z keep their order.
        if (auto c = std::strong_order(a.x, b.x); c != 0) return c < 0;
        return std::strong_order(a.z, b.z) < 0;
    });
}

std::optional<quarn::BoundingBox> spawn_area(std::span<const SpawnPoint> spawns) {
    if (spawns.empty()) return std::nullopt;
    glm::vec3 lo = std::get<0>(spawns[0]), hi = lo;
    for (const auto& [p, yaw] : spawns) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Both corners use the lowest y, so the box is flat. The margin gives a single spawn a 6 by 6
    // area.
    return quarn::BoundingBox::from_min_max({lo.x - 3.0f, lo.y, lo.z - 3.0f}, {hi.x + 3.0f, lo.y, hi.z + 3.0f});
}

std::vector<LabelPlan> plan_labels(std::span<const glm::vec3> red_sites, std::span<const glm::vec3> blue_sites,
                                   std::span<const SpawnPoint> red_spawns, std::span<const SpawnPoint> blue_spawns) {
    std::vector<LabelPlan> plans;
    int i = 0;
    for (const bool blue : {false, true}) {
        for (const glm::vec3& centre : blue ? blue_sites : red_sites) {
            // The counter runs on across the teams: with two red sites, A and B, the first blue
            // one is C.
            const char letter = char(65 + i++);
            plans.push_back({fmt::format("BOMB SITE {}", letter), centre, blue, false, letter});
        }
    }
    for (const bool blue : {false, true}) {
        const auto spawns = blue ? blue_spawns : red_spawns;
        // Leaves out the label of a team without spawns and keeps the mean below from dividing by
        // zero.
        if (spawns.empty()) continue;
        glm::vec3 sum(0.0f);
        for (const auto& [p, yaw] : spawns) sum += p;
        plans.push_back({"SPAWN", sum / float(spawns.size()), blue, true, std::nullopt});
    }
    return plans;
}

}  // namespace client::map_sites
