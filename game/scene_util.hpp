#pragma once
// The fixed questions gameplay asks the scene's physics: what a shot or a
// probe hits first, which penetrable walls a bullet passes, whether a ray
// touches one collider, whether a player stands on a zone, where molotov
// flames land. Client and server ask them with the same filters.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "game/axis.hpp"
#include "game/scene_loader.hpp"

namespace quarn {
class Graph;
class NearbyColliders;
}

namespace game::scene_util {

using scene_loader::ColliderHandle;
using scene_loader::NodeHandle;

// Query filters; the query's memberships are always all bits.
inline constexpr std::uint32_t kSceneRayFilter = 0xFFFF'FFE1;         // no ragdolls, players, grenades, glass
inline constexpr std::uint32_t kPlayerCollisionFilter = 0xFFFF'FFF5;  // no ragdolls, grenades
inline constexpr std::uint32_t kEverythingFilter = 0xFFFF'FFFF;
// What a grenade body meets, and what walls a sound: the map and glass, no
// ragdolls, players, grenades or weapons on the ground.
inline constexpr std::uint32_t kSolidWorldFilter = 0xFFFF'FFF1;

struct SceneRayHit {
    ColliderHandle collider;
    // Metres along the unit direction.
    float distance = 0.0f;
    WorldVec normal;
};

struct WallbangEntry {
    ColliderHandle collider;
    // Where the ray enters the surface.
    float distance = 0.0f;
    WorldVec normal;
    // Share of the bullet's power kept through the surface, 0 to 1.
    float retention = 0.0f;
};

inline constexpr std::size_t kMaxWallbangEntries = 8;

// At most kMaxWallbangEntries entries, held in place so that a walk does not
// allocate.
class WallbangEntries {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const WallbangEntry& operator[](std::size_t i) const { return items_[i]; }
    const WallbangEntry* begin() const { return items_.data(); }
    const WallbangEntry* end() const { return items_.data() + size_; }
    // Ignored once full.
    void push_back(const WallbangEntry& entry) {
        if (size_ < items_.size()) items_[size_++] = entry;
    }

private:
    std::array<WallbangEntry, kMaxWallbangEntries> items_{};
    std::size_t size_ = 0;
};

struct WallbangWalk {
    // Nearest first.
    WallbangEntries entries;
    // The surface that stopped the bullet; may be the last entry itself.
    std::optional<SceneRayHit> stop_hit;
    // Product of the retentions.
    float remaining_power = 1.0f;
};

using SoftnessMap = std::unordered_map<ColliderHandle, std::uint16_t>;

// First non-sensor hit, ignoring ragdolls, players, grenades and glass.
std::optional<SceneRayHit> raycast_scene_and_get_hit_details(const quarn::Graph& graph, WorldPos origin,
                                                             WorldVec direction, float max_distance);
// The same, asked of colliders gathered near the ray beforehand.
std::optional<SceneRayHit> raycast_scene_and_get_hit_details(const quarn::Graph& graph,
                                                             const quarn::NearbyColliders& nearby, WorldPos origin,
                                                             WorldVec direction, float max_distance);
// Whether that query would find a hit; it stops at the first it meets.
bool raycast_scene_blocked(const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance);
// The same, asked of colliders gathered near the ray beforehand.
bool raycast_scene_blocked(const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin,
                           WorldVec direction, float max_distance);
// Whether that query would find a hit whose distance is below
// `nearer_than` (the same toi of the same full ray); it stops at the first
// such hit it meets.
bool raycast_scene_hit_nearer_than(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                   float max_distance, float nearer_than);

// First non-sensor hit among the colliders `filter` lets through, skipping
// the `exclude` collider: marks laid on what a player sees pass the
// invisible walls by naming their collider.
std::optional<SceneRayHit> raycast_scene_first_solid(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                                     float max_distance, std::uint32_t filter,
                                                     std::optional<ColliderHandle> exclude = std::nullopt);
// How many non-sensor surfaces among those the ray crosses within the
// distance: each face of a wall it passes counts.
std::size_t raycast_scene_count_solid(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                      float max_distance, std::uint32_t filter);

// First non-sensor hit as a player's own movement sees the world (players
// and glass block), skipping the `exclude` collider.
std::optional<SceneRayHit> raycast_scene_and_get_hit_details_for_player_collision(
    const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance,
    std::optional<ColliderHandle> exclude);
// The same, asked of colliders gathered near the ray beforehand.
std::optional<SceneRayHit> raycast_scene_and_get_hit_details_for_player_collision(
    const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin, WorldVec direction,
    float max_distance, std::optional<ColliderHandle> exclude);

// The surfaces a bullet passes: each collider of `softness` keeps
// clamp(softness / 100 * penetration_factor, 0, 1) of its power; any other
// surface, a power below 0.005 or the eighth entry stops it.
WallbangWalk raycast_scene_walk_wallbangs(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                          float max_distance, const SoftnessMap& softness, float penetration_factor);

// Whether the ray touches exactly this collider, sensors included.
bool raycast_scene_hits_collider(const quarn::Graph& graph, WorldPos origin, WorldVec direction, float max_distance,
                                 ColliderHandle collider);

// The same, asked of colliders gathered near the ray beforehand.
bool raycast_scene_hits_collider(const quarn::Graph& graph, const quarn::NearbyColliders& nearby, WorldPos origin,
                                 WorldVec direction, float max_distance, ColliderHandle collider);

// Whether a ray from 1.9 m above the position down to 0.5 m below it touches
// the zone collider; false for a handle naming no live node.
bool check_if_position_on_zone_collider(const quarn::Graph& graph, WorldPos position, ColliderHandle zone);

// The ground points of a molotov's flames around the burst point: rings of
// 0, 1.3, 3.5, 4.3 and 5.1 m, the outer two only while few tiles were
// found, points hidden from the centre skipped, at most 24.
std::vector<WorldPos> compute_molotov_fire_tiles(const quarn::Graph& graph, WorldPos centre);

// Repairs of a freshly instantiated model subtree, done in place on every
// mesh below `root` (each mesh's cached box is marked stale).

// Recomputes the normals of every surface from its triangles; a surface
// that cannot be recomputed is logged and left.
void recalculate_normals_in_subtree(quarn::Graph& graph, NodeHandle root);

// Gives every surface a material of the engine's standard shader that keeps
// only the old diffuse and normal textures and "diffuseColor"; meshes stop
// casting shadows.
void convert_gltf_materials_to_standard_in_subtree(quarn::Graph& graph, NodeHandle root);

// Replaces every tangent with a non-finite component by (1, 0, 0, 1) and
// logs how many were replaced.
void sanitize_tangents_in_subtree(quarn::Graph& graph, NodeHandle root);

}  // namespace game::scene_util
