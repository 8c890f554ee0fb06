/*
 * Casts rays into the scene's physics and reduces what they meet to gameplay answers: a nearest
 * hit, a yes or no, a count, a bullet's path, a set of ground points. The public ray queries pass
 * a collider filter, fixed or the caller's, to helpers that build the cast options through
 * ray_options and give an empty answer when the direction is too short. Overloads taking gathered
 * colliders use the same helpers with a pointer to them; a null pointer sends the query to the
 * graph's own physics. Sensors are dropped by looking up the hit's node, except when one named
 * collider is asked for. The two queries that need a whole list share one buffer per thread.
 */
#include "game/scene_util.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/nearby_colliders.hpp"

namespace game::scene_util {
namespace {

using quarn::Intersection;

// Compared with a squared length, so the shortest direction accepted is 0.01 long.
constexpr float kMinDirectionLength2 = 1e-4f;
constexpr float kMinPower = 0.005f;

// Reused by every query of the thread, so a warm query does not allocate.
std::vector<Intersection>& scratch() {
    // Every caller on the thread gets this same vector, so a query must be done with its hits
    // before another one fills it.
    thread_local std::vector<Intersection> hits;
    return hits;
}

// False for a direction too short to normalise.
bool ray_options(glm::vec3 origin, glm::vec3 direction, float max_distance, std::uint32_t filter, bool sorted,
                 quarn::RayCastOptions& options) {
    const float length2 = glm::dot(direction, direction);
    if (length2 < kMinDirectionLength2) return false;
    options.ray_origin = origin;
    // With a unit direction the toi of a hit is a distance in the scene's units, so callers may
    // pass a vector of another length, as the molotov wall test does.
    options.ray_direction = direction / std::sqrt(length2);
    options.max_len = max_distance;
    options.groups = quarn::InteractionGroups::of(0xFFFF'FFFFu, filter);
    options.sort_results = sorted;
    return true;
}

// Every intersection within the distance, or false (nothing asked) for a
// direction too short to normalise.
bool cast(const quarn::Graph& graph, glm::vec3 origin, glm::vec3 direction, float max_distance, std::uint32_t filter,
          bool sorted, std::vector<Intersection>& out, const quarn::NearbyColliders* nearby = nullptr,
          std::optional<ColliderHandle> exclude = std::nullopt) {
    // Cleared before the direction is checked, so a refused ray leaves an empty list and not the
    // hits of the previous query.
    out.clear();
    quarn::RayCastOptions options;
    if (!ray_options(origin, direction, max_distance, filter, sorted, options)) return false;
    if (exclude) options.exclude_collider = exclude->transmute<quarn::Node>();
    if (nearby) nearby->cast_ray(options, out);
    else graph.physics().cast_ray(options, out);
    return true;
}

// Costs a graph lookup per hit. A hit whose node is gone or is not a collider counts as solid, so
// it still blocks.
bool is_sensor(const quarn::Graph& graph, const Intersection& hit) {
    const quarn::Node* node = graph.try_get(hit.collider);
    if (!node) return false;
    const quarn::Collider* collider = node->cast<quarn::Collider>();
    return collider && collider->is_sensor();
}

SceneRayHit to_hit(const Intersection& i) { return {i.collider.transmute<quarn::Collider>(), i.toi, i.normal}; }

// The first non-sensor hit of the sorted list, asked without making it.
std::optional<SceneRayHit> first_hit(const quarn::Graph& graph, glm::vec3 origin, glm::vec3 direction,
                                     float max_distance, std::uint32_t filter, std::optional<ColliderHandle> exclude,
                                     const quarn::NearbyColliders* nearby = nullptr) {
    quarn::RayCastOptions options;
    if (!ray_options(origin, direction, max_distance, filter, true, options)) return std::nullopt;
    if (exclude) options.exclude_collider = exclude->transmute<quarn::Node>();
    // Sensors are refused inside the cast, so one in front of a wall does not hide it: with a
    // sensor at 2 and a wall at 5 the answer is the wall at 5.
    auto solid = [&](const Intersection& hit) { return !is_sensor(graph, hit); };
    const std::optional<Intersection> hit =
        nearby ? nearby->cast_ray_nearest(options, solid) : graph.physics().cast_ray_nearest(options, solid);
    if (!hit) return std::nullopt;
    return to_hit(*hit);
}

// Only existence matters here, so the hits are left unsorted and any solid one will do. A
// direction too short to normalise reports not blocked.
bool blocked(const quarn::Graph& graph, const quarn::NearbyColliders* nearby, WorldPos origin, WorldVec direction,
             float max_distance) {
    quarn::RayCastOptions options;
    if (!ray_options(origin, direction, max_distance, kSceneRayFilter, false, options)) return false;
    auto solid = [&](const Intersection& hit) { return !is_sensor(graph, hit); };
    return nearby ? nearby->cast_ray_any(options, solid) : graph.physics().cast_ray_any(options, solid);
}

}  // namespace

std::optional<SceneRayHit> raycast_scene_and_get_hit_details(const quarn::Graph& graph, WorldPos origin,
                                                             WorldVec direction, float max_distance) {
    return first_hit(graph, origin, direction, max_distance, kSceneRayFilter, std::nullopt);
}

// The graph is still needed beside the gathered colliders, because the sensor test looks up each
// hit's node in it.
std::optional<SceneRayHit> raycast_scene_and_get_hit_details(const quarn::Graph& graph,
                                                             const quarn::NearbyColliders& nearby, WorldPos origin,
                                                             WorldVec direction, float max_distance) {
    return first_hit(graph, origin, direction, max_distance, kSceneRayFilter, std::nullopt, &nearby);
}

bool raycast_scene_blocked(const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance) {
    return blocked(graph, nullptr, origin, direction, max_distance);
}

bool raycast_scene_blocked(const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin,
                           WorldVec direction, float max_distance) {
    return blocked(graph, &nearby, origin, direction, max_distance);
}

bool raycast_scene_hit_nearer_than(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                   float max_distance, float nearer_than) {
    quarn::RayCastOptions options;
    if (!ray_options(origin, direction, max_distance, kSceneRayFilter, false, options)) return false;
    // The sorted list puts the nearest non-sensor first, so it is nearer
    // than the bound exactly when some non-sensor is; a NaN toi leaves the
    // list in an order of the sort's own, so it is asked in full.
    bool unordered = false;
    auto nearer_solid = [&](const Intersection& hit) {
        // Accepting the hit makes the cast report a find, but the flag set here makes the caller
        // discard that and ask again.
        if (std::isnan(hit.toi)) return unordered = true;
        // The distance is compared first, so hits beyond the bound cost no node lookup.
        return hit.toi < nearer_than && !is_sensor(graph, hit);
    };
    const bool found = graph.physics().cast_ray_any(options, nearer_solid);
    if (!unordered) return found;
    // Repeats the same ray in sorted form and judges only its first solid hit. If that hit's own
    // distance is NaN, the comparison below is false.
    const auto hit = first_hit(graph, origin, direction, max_distance, kSceneRayFilter, std::nullopt);
    return hit && hit->distance < nearer_than;
}

std::optional<SceneRayHit> raycast_scene_first_solid(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                                     float max_distance, std::uint32_t filter,
                                                     std::optional<ColliderHandle> exclude) {
    return first_hit(graph, origin, direction, max_distance, filter, exclude);
}

// Order does not change a count, so the list is not sorted. It counts hits, not colliders: one
// collider appearing twice in the list adds two.
std::size_t raycast_scene_count_solid(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                      float max_distance, std::uint32_t filter) {
    std::vector<Intersection>& hits = scratch();
    if (!cast(graph, origin, direction, max_distance, filter, false, hits)) return 0;
    return std::size_t(std::count_if(hits.begin(), hits.end(),
                                     [&](const Intersection& hit) { return !is_sensor(graph, hit); }));
}

std::optional<SceneRayHit> raycast_scene_and_get_hit_details_for_player_collision(
    const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance,
    std::optional<ColliderHandle> exclude) {
    return first_hit(graph, origin, direction, max_distance, kPlayerCollisionFilter, exclude);
}

std::optional<SceneRayHit> raycast_scene_and_get_hit_details_for_player_collision(
    const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin, WorldVec direction,
    float max_distance, std::optional<ColliderHandle> exclude) {
    return first_hit(graph, origin, direction, max_distance, kPlayerCollisionFilter, exclude, &nearby);
}

WallbangWalk raycast_scene_walk_wallbangs(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                          float max_distance, const SoftnessMap& softness, float penetration_factor) {
    WallbangWalk walk;
    std::vector<Intersection>& hits = scratch();
    // A refused direction returns the same walk as a ray that meets nothing: no entries, no stop
    // and a power of 1.
    if (!cast(graph, origin, direction, max_distance, kSceneRayFilter, true, hits)) return walk;
    float power = 1.0f;
    for (const Intersection& hit : hits) {
        // A sensor costs the bullet no power and takes up none of the entries.
        if (is_sensor(graph, hit)) continue;
        const auto soft = softness.find(hit.collider.transmute<quarn::Collider>());
        // A collider missing from the map stops the bullet without becoming an entry. The
        // remaining power keeps its value from before this surface and does not drop to 0, so
        // stop_hit is what tells that the bullet ended here.
        if (soft == softness.end()) {
            walk.stop_hit = to_hit(hit);
            break;
        }
        // Softness is a percentage: 50 with a factor of 1.5 keeps 0.75, while 80 with the same
        // factor gives 1.2 and is held to 1, so no surface adds power.
        const float retention = std::clamp(float(soft->second) / 100.0f * penetration_factor, 0.0f, 1.0f);
        power *= retention;
        walk.entries.push_back({soft->first, hit.toi, hit.normal, retention});
        // Tested after the entry is stored, so a surface that uses up the bullet is both the last
        // entry and the stop. Three surfaces keeping 0.1 each leave 0.1, 0.01 and 0.001, and the
        // third one stops it. Stopping at the full count also means push_back never has to drop an
        // entry.
        if (power < kMinPower || walk.entries.size() == kMaxWallbangEntries) {
            walk.stop_hit = to_hit(hit);
            break;
        }
    }
    walk.remaining_power = power;
    return walk;
}

namespace {

// Only the collider itself is tested: its hit does not hang on the others.
bool hits_collider(const quarn::Graph& graph, const quarn::NearbyColliders* nearby, WorldPos origin,
                   WorldVec direction, float max_distance, ColliderHandle collider) {
    quarn::RayCastOptions options;
    if (!ray_options(origin, direction, max_distance, kEverythingFilter, false, options)) return false;
    // Restricting the cast to one collider lets the first hit settle the answer, with no need to
    // compare handles.
    options.only_collider = collider.transmute<quarn::Node>();
    // Accepts sensors too, unlike the other queries' predicates, so a zone made as a sensor can be
    // found.
    auto any = [](const Intersection&) { return true; };
    return nearby ? nearby->cast_ray_any(options, any) : graph.physics().cast_ray_any(options, any);
}

}  // namespace

bool raycast_scene_hits_collider(const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance,
                                 ColliderHandle collider) {
    return hits_collider(graph, nullptr, origin, direction, max_distance, collider);
}

bool raycast_scene_hits_collider(const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin,
                                 WorldVec direction, float max_distance, ColliderHandle collider) {
    return hits_collider(graph, &nearby, origin, direction, max_distance, collider);
}

bool check_if_position_on_zone_collider(const quarn::Graph& graph, WorldPos position, ColliderHandle zone) {
    if (!graph.try_get(zone.transmute<quarn::Node>())) return false;
    // For a position at height 10 the ray starts at 11.9 and, being 2.4 long, ends at 9.5.
    const WorldPos from{position.x, (position.y + 1.8f) + 0.1f, position.z};
    return raycast_scene_hits_collider(graph, from, WorldVec{0.0f, -1.0f, 0.0f}, 2.4f, zone);
}

std::vector<WorldPos> compute_molotov_fire_tiles(const quarn::Graph& graph, WorldPos centre) {
    struct Ring {
        float radius;
        int count;
    };
    // Radius and number of points per ring, walked from the centre outwards. The order matters,
    // because whether the outer rings are tried depends on what the inner ones found.
    constexpr Ring kRings[] = {{0.0f, 1}, {1.3f, 6}, {3.5f, 12}, {4.3f, 12}, {5.1f, 12}};
    constexpr std::size_t kMaxTiles = 24;
    constexpr std::size_t kFewTiles = 7;
    const WorldVec down{0.0f, -1.0f, 0.0f};

    std::vector<WorldPos> tiles;
    auto drop_to_ground = [&](float x, float z) {
        // Starting 1.5 above the centre with a reach of 4.5 finds ground down to 3 below it. For a
        // centre at 2 the ray starts at 3.5, and a hit at distance 1.5 puts the tile at 2. A point
        // with no ground in reach gives no tile.
        const float top = centre.y + 1.5f;
        if (auto hit = raycast_scene_and_get_hit_details(graph, WorldPos{x, top, z}, down, 4.5f))
            tiles.emplace_back(x, top - hit->distance, z);
    };
    for (std::size_t r = 0; r < std::size(kRings); ++r) {
        const Ring ring = kRings[r];
        // Checked before each of the two outer rings. Open ground already has 1 + 6 + 12 = 19
        // tiles here and skips both; 5 tiles let the 4.3 ring run, and reaching 8 there skips the
        // 5.1 ring.
        if (r >= 3 && tiles.size() > kFewTiles) break;
        // The centre tile needs no angle and no wall test, only ground beneath it.
        if (ring.count == 1) {
            drop_to_ground(centre.x, centre.z);
            continue;
        }
        for (int l = 0; l < ring.count; ++l) {
            if (tiles.size() >= kMaxTiles) return tiles;
            // Spreads the points evenly over a full turn in radians: with 6 points, the second
            // lies at about 1.047, or 60 degrees.
            const float angle = float(l) * 6.2831855f / float(ring.count);
            const float px = centre.x + ring.radius * std::cos(angle);
            const float pz = centre.z + ring.radius * std::sin(angle);
            const WorldVec offset{px - centre.x, 0.0f, pz - centre.z};
            const float length = glm::length(glm::vec3(offset));
            if (length >= 0.01f) {
                // The sight line runs level at 0.75 above the burst, so anything lower than that
                // does not hide a point.
                const WorldPos eye{centre.x, centre.y + 0.75f, centre.z};
                const auto wall = raycast_scene_and_get_hit_details(graph, eye, offset, length);
                // A wall within the last 0.1 before the point is tolerated. At radius 1.3 a wall
                // at 1.25 keeps the point, while one at 1.1 drops it.
                if (wall && wall->distance <= length - 0.1f) continue;
            }
            drop_to_ground(px, pz);
        }
    }
    return tiles;
}

}  // namespace game::scene_util
