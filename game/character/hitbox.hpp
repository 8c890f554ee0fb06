#pragma once
// Which player a shot ray hits and where: the rigs' skinned meshes decide
// the hit, the nearest of a fixed set of bones names the zone.
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "game/character/character_instance.hpp"

namespace game::character::hitbox {

struct HitBone {
    std::string_view name;
    Hitbox hitbox;
};

// The bones that name zones, in the order their primitives are built. Legs
// split into upper and lower, never left and right.
inline constexpr std::array<HitBone, 18> kHitBones = {{
    {"DEF-head", Hitbox::Head},
    {"DEF-neck", Hitbox::Head},
    {"DEF-spine.003", Hitbox::Chest},
    {"DEF-spine.002", Hitbox::Chest},
    {"DEF-spine.001", Hitbox::Stomach},
    {"DEF-hips", Hitbox::Stomach},
    {"DEF-upper_arm.L", Hitbox::LeftArm},
    {"DEF-forearm.L", Hitbox::LeftArm},
    {"DEF-hand.L", Hitbox::LeftArm},
    {"DEF-upper_arm.R", Hitbox::RightArm},
    {"DEF-forearm.R", Hitbox::RightArm},
    {"DEF-hand.R", Hitbox::RightArm},
    {"DEF-thigh.L", Hitbox::UpperLeg},
    {"DEF-shin.L", Hitbox::LowerLeg},
    {"DEF-foot.L", Hitbox::LowerLeg},
    {"DEF-thigh.R", Hitbox::UpperLeg},
    {"DEF-shin.R", Hitbox::LowerLeg},
    {"DEF-foot.R", Hitbox::LowerLeg},
}};

// One zero-radius sphere per bone of kHitBones found under the root, in
// table order; missing bones are skipped. Logs the count.
std::vector<HitPrimitive> build_hit_primitives(const quarn::Graph& graph, NodeHandle root);

// Whether the ray meets the rig's broad capsule around the vertical axis
// through `root_position` (from 0.2 m below to 2.2 m above, radius 1.2 m),
// regardless of distance. A ray starting inside it counts.
bool crosses_broad_capsule(glm::vec3 root_position, glm::vec3 origin, glm::vec3 direction);

// Whether the ray from the origin along the unit direction enters, at some
// t >= 0, the upright cylinder of the radius around `base`, from `bottom`
// to `top` above it. Cheap and never false for a ray that meets a shape
// inside the cylinder.
bool meets_upright_cylinder(glm::vec3 base, float bottom, float top, float radius, glm::vec3 origin,
                            glm::vec3 direction);

// Whether the ray may pass crosses_broad_capsule for a root at
// `root_position`: tested with a margin, so that a root the rounding of a
// graph update moved by a hair still counts. Never false where the capsule
// test is true.
bool may_cross_broad_capsule(glm::vec3 root_position, glm::vec3 origin, glm::vec3 direction);

struct PlayerHit {
    PlayerId player;
    Hitbox hitbox = Hitbox::Chest;
    float distance = 0.0f;
    bool operator==(const PlayerHit&) const = default;
};

// Every rig but the excluded player's that the ray hits, one entry each,
// nearest first; equal distances keep the map's visiting order.
std::vector<PlayerHit> raycast_all_sorted(const CharacterMap& characters, const quarn::Graph& graph,
                                          PlayerId excluded, WorldPos origin, WorldVec direction,
                                          float max_distance, MeshScope scope = MeshScope::Everything);

// The nearest hit over the rigs whose players are not in `excluded`; of
// equal distances the first visited wins.
std::optional<PlayerHit> raycast_hitboxes_excluding(const CharacterMap& characters, const quarn::Graph& graph,
                                                    const std::unordered_set<PlayerId>& excluded, WorldPos origin,
                                                    WorldVec direction, float max_distance,
                                                    MeshScope scope = MeshScope::Everything);

}  // namespace game::character::hitbox
