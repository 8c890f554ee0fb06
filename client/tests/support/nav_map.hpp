/*
 * Flattens a loaded scene graph into plain position lists in one pass, which two small adapters
 * then hand on as goal sites or as grid build input.
 */
#pragma once
// The spawns and bomb-site centres of a loaded map, read as the client's map
// load reads them, for the navigation tests and benchmark.
#include <vector>

#include <glm/vec3.hpp>

#include "client/map_load/map_sites.hpp"
#include "client/nav_field/flow_goals.hpp"
#include "client/nav_field/nav_grid.hpp"
#include "engine/scene/graph/graph.hpp"
#include "game/scene_loader.hpp"

namespace nav_map {

struct MapSites {
    std::vector<glm::vec3> spawns_red, spawns_blue, markers_red, markers_blue;
    // Stays empty when the map has no kill-zone collider; of several, only the first is kept.
    std::optional<quarn::PoolHandle<quarn::Collider>> kill_zone;

    client::nav_field::GoalSites goal_sites() const { return {spawns_red, spawns_blue, markers_red, markers_blue}; }
    client::nav_field::NavBuildInput build_input() const {
        // The initialisers are positional and the four lists share one type, so a swapped pair
        // would still compile.
        return {kill_zone, spawns_red, spawns_blue, markers_red, markers_blue};
    }
};

inline MapSites sites_of(const quarn::Graph& graph, const game::LoadedMapHandles& h) {
    MapSites s;
    std::vector<client::map_sites::SpawnPoint> red, blue;
    client::map_sites::collect_spawns(graph, h.map_root, red, blue);
    for (const auto& p : red) s.spawns_red.push_back(std::get<0>(p));
    for (const auto& p : blue) s.spawns_blue.push_back(std::get<0>(p));
    for (const bool is_blue : {false, true})
        for (const auto node : is_blue ? h.bomb_zone_blue_meshes : h.bomb_zone_red_meshes)
            if (const quarn::Node* n = graph.try_get(node)) {
                // Each mesh whose handle still resolves adds one marker, the midpoint of its world
                // box: corners (2, 0, 4) and (6, 2, 8) give (4, 1, 6).
                const quarn::BoundingBox box = (*n)->world_bounding_box();
                (is_blue ? s.markers_blue : s.markers_red).push_back((box.min + box.max) / 2.0f);
            }
    client::map_sites::sort_sites(s.markers_red);
    client::map_sites::sort_sites(s.markers_blue);
    if (!h.kill_zone_colliders.empty()) s.kill_zone = h.kill_zone_colliders.front();
    return s;
}

}  // namespace nav_map
