// The client's own rays into the map: the shared casts, with the surface
// material of every hit from the map's collider tables, and the probe that
// checks for a floor under each bomb-zone marker.
#include "client/local_tick/scene_rays.hpp"

#include <fmt/core.h>

#include "client/core/game_struct.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view LOG_SCENE_RAYS = "client::game_tick";

// Copies the whole table into the map type the shared walk takes, so the cost grows with the
// number of soft colliders and is paid on each call.
game::scene_util::SoftnessMap softness_of(const HashMap<PoolHandle<Collider>, std::uint16_t>& table) {
    return game::scene_util::SoftnessMap(table.begin(), table.end());
}

}  // namespace

// An empty result has one meaning, the map's invisible collider, which is tested first because it
// need not have a table entry. Any other collider without an entry stops the program, so a
// collider that rays can reach must be entered in surface_colliders first; the map load clears and
// refills that table.
std::optional<SurfaceMaterial> Game::collider_material(PoolHandle<Collider> collider) const {
    if (collider == invisible_collider.transmute<Collider>()) return std::nullopt;
    const auto it = surface_colliders.find(collider);
    if (it == surface_colliders.end()) {
        quarn::stop(fmt::format("raycast hit collider {} that is neither in surface_colliders nor the invisible "
                                "collider — scene_loader bug",
                                collider));
    }
    return it->second;
}

// Two kinds of empty must be kept apart: a miss returns no MaterialHit at all, while a hit on the
// invisible collider returns one with distance and normal but no material.
std::optional<MaterialHit> Game::perform_scene_raycast_with_material(const quarn::Graph& graph, glm::vec3 origin,
                                                                     glm::vec3 direction, float max_distance) const {
    const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, origin, direction, max_distance);
    if (!hit) return std::nullopt;
    return MaterialHit{hit->distance, collider_material(hit->collider), hit->normal};
}

// Converts the softness table anew for this one ray. A caller with many rays can build the map
// once and hand it to walk_wallbangs_with.
MaterialWallbangWalk Game::perform_scene_raycast_walking_wallbangs(const quarn::Graph& graph, glm::vec3 origin,
                                                                   glm::vec3 direction, float max_distance,
                                                                   float penetration) const {
    return walk_wallbangs_with(graph, softness_of(wallbang_softness), origin, direction, max_distance, penetration);
}

// Surfaces keep the order of the shared walk, each paired with its material. The stopping hit goes
// through the same lookup, so an unlisted collider anywhere along the ray stops the program.
MaterialWallbangWalk Game::walk_wallbangs_with(const quarn::Graph& graph,
                                               const game::scene_util::SoftnessMap& softness, glm::vec3 origin,
                                               glm::vec3 direction, float max_distance, float penetration) const {
    const game::scene_util::WallbangWalk walk =
        game::scene_util::raycast_scene_walk_wallbangs(graph, origin, direction, max_distance, softness, penetration);
    MaterialWallbangWalk out;
    out.surfaces.reserve(walk.entries.size());
    for (const auto& entry : walk.entries) out.surfaces.emplace_back(entry, collider_material(entry.collider));
    if (walk.stop_hit)
        out.final_hit = MaterialHit{walk.stop_hit->distance, collider_material(walk.stop_hit->collider),
                                    walk.stop_hit->normal};
    out.remaining = walk.remaining_power;
    return out;
}

void Game::probe_bomb_zone_markers(const quarn::Graph& graph, std::string_view label,
                                   std::span<const glm::vec3> markers, glm::vec3 box_min, glm::vec3 box_max) const {
    // The ray starts 0.5 above the box and ends 1.0 below it: for a box from y 0 to 3, top is 3.5
    // and length 4.5, so it reaches y -1.
    const float top = box_max.y + 0.5f;
    const float length = (box_max.y - box_min.y) + 1.5f;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const glm::vec3 m = markers[i];
        const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, glm::vec3(m.x, top, m.z),
                                                                             glm::vec3(0.0f, -1.0f, 0.0f), length);
        if (hit) {
            // The direction has unit length, so distance is plain height: top 3.5 and distance 3.4
            // give a floor at 0.1, and a marker at 0.6 is logged as 0.5 above it. A negative
            // figure means the marker lies below the surface hit.
            const float floor_y = top - hit->distance;
            quarn::log::info(LOG_SCENE_RAYS, "{} zone[{}] marker=({:.1f},{:.1f},{:.1f}) floor_y={:.2f} marker_above_floor={:.2f}",
                             label, i, m.x, m.y, m.z, floor_y, m.y - floor_y);
        } else {
            quarn::log::warn(LOG_SCENE_RAYS,
                             "{} zone[{}] marker=({:.1f},{:.1f},{:.1f}) — no floor under XZ; bombs dropped here will "
                             "fall forever",
                             label, i, m.x, m.y, m.z);
        }
    }
}

}  // namespace client::game_struct
