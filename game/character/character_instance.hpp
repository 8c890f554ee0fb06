#pragma once
// The third-person rig of one player in one scene: handles of the
// instantiated soldier's nodes, its animation machine and clips, the hit
// primitives, the procedural chains and the per-frame presentation values.
// The record owns no nodes; they live in the scene graph.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "game/axis.hpp"
#include "game/character/pose_sample.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class AnimationClip;
class Graph;
class Node;
class ResourceHub;
class Scene;
}  // namespace quarn

namespace game::character {

struct CharacterAssets;

using NodeHandle = quarn::PoolHandle<quarn::Node>;
using ClipHandle = quarn::PoolHandle<quarn::AnimationClip>;
using protocol::messages::Hitbox;
using weapon::WeaponType;
using axis::WorldPos;
using axis::WorldVec;

enum class AnimationState : std::uint8_t {
    Idle,
    Walking,
    Running,
    Jumping,
    Falling,
    Landing,
    CrouchIdle,
    CrouchWalking,
    Shooting,
    Reloading,
    Throwing,
    KnifeAttacking,
    Planting,
    Defusing,
    Dead,
};
inline constexpr std::size_t kAnimationStateCount = 15;
std::string_view to_string(AnimationState state);

struct HitSphere {
    NodeHandle bone;
    float radius = 0.0f;
    Hitbox hitbox = Hitbox::Chest;
};
struct HitCapsule {
    NodeHandle bone_a;
    NodeHandle bone_b;
    float radius = 0.0f;
    Hitbox hitbox = Hitbox::Chest;
};
// Only spheres are built; the capsule form belongs to the type but carries
// no behaviour.
using HitPrimitive = std::variant<HitSphere, HitCapsule>;

struct BoneSnapshot {
    std::vector<NodeHandle> bones;
    std::vector<glm::vec3> prev_pos;
    std::vector<glm::quat> prev_rot;
    std::vector<glm::vec3> prev_scale;
    std::vector<glm::vec3> curr_pos;
    std::vector<glm::quat> curr_rot;
    std::vector<glm::vec3> curr_scale;
    std::optional<std::chrono::steady_clock::time_point> prev_time;
    std::optional<std::chrono::steady_clock::time_point> curr_time;

    // Every list to the length of `bones`; new entries at the rest values.
    void resize_samples();

    // Every node under the root (not the root), depth first, last child
    // first; stale children are listed but not entered. Pose capture lists
    // a rig's nodes the same way.
    static std::vector<NodeHandle> enumerate_descendants(const quarn::Graph& graph, NodeHandle root);
};

struct FootIkChain {
    NodeHandle thigh;
    NodeHandle shin;
    NodeHandle foot;
    float thigh_length = 0.0f;
    float shin_length = 0.0f;
    float ankle_height = 0.0f;
    glm::vec3 foot_local_up{0.0f, 1.0f, 0.0f};

    // Measures the leg as it stands now (global transforms current); none
    // when a bone is missing.
    static std::optional<FootIkChain> build(const quarn::Graph& graph, NodeHandle root, std::string_view thigh,
                                            std::string_view shin, std::string_view foot, float ground_height);
};

struct FootPlant {
    float min_y = 0.0f;
    float max_y = 0.0f;
    bool initialized = false;
    std::optional<glm::vec3> world_lock;
};

struct AimTwistChain {
    NodeHandle spine_001;
    NodeHandle spine_003;
    float aim_base_heading = 0.0f;
    glm::vec3 spine_001_axis{0.0f, 1.0f, 0.0f};
    glm::vec3 spine_003_axis{0.0f, 1.0f, 0.0f};
    NodeHandle hips;
    float hips_rest_heading = 0.0f;
    float chest_rest_heading = 0.0f;
};

struct LookAtChain {
    NodeHandle head;
    NodeHandle neck;
    NodeHandle spine_002;
    glm::vec3 head_rest_local_forward{0.0f, 0.0f, 1.0f};
};

struct HitReactBones {
    NodeHandle spine_001;
    NodeHandle spine_002;
    NodeHandle head;
};

struct GripIkChain {
    NodeHandle upper_arm;
    NodeHandle forearm;
    NodeHandle hand;
    float upper_arm_length = 0.0f;
    float forearm_length = 0.0f;
};

struct HitReactState {
    float progress = 0.0f;
    glm::vec3 world_dir{1.0f, 0.0f, 0.0f};
};

// The nearest zone of a ray that met a rig's meshes; distance is the ray
// parameter of the hit.
struct RigHit {
    Hitbox hitbox = Hitbox::Chest;
    float distance = 0.0f;
    bool operator==(const RigHit&) const = default;
};

// A rig nobody sees waits for a frame to be posed: its machine is off and
// counts the seconds it missed, its root stays where it was last put.
struct HeldPose {
    float seconds = 0.0f;
    // Where the root is to stand and face; none while it stands where it
    // was put.
    std::optional<std::pair<WorldPos, float>> placement;
};

// Which meshes under a rig a hit test counts.
enum class MeshScope : std::uint8_t {
    Everything,
    // Server rigs: the weapon's placeholder box is no body part.
    SkipWeapon,
};

inline constexpr std::size_t kLocoClipCount = 25;
inline constexpr std::size_t kUpperBodyClipCount = 8;

// Field order and initial values are those a fresh spawn stores, apart from
// the handles spawn fills in.
struct CharacterInstance {
    NodeHandle root;
    NodeHandle weapon;
    NodeHandle muzzle_marker;
    NodeHandle weapon_l;
    NodeHandle muzzle_marker_l;
    std::optional<WeaponType> current_offhand_type;
    NodeHandle arm_bone;
    NodeHandle arm_bone_l;
    float recoil_progress = 0.0f;
    float recoil_jitter = 1.0f;
    NodeHandle hand_bone;
    NodeHandle hand_bone_l;
    NodeHandle back_bomb;
    NodeHandle back_bomb_bone;
    NodeHandle animation_player;
    NodeHandle absm;
    float aim_pitch = 0.0f;
    float aim_yaw = 0.0f;
    float body_yaw = 0.0f;
    float weapon_pullback = 0.0f;
    AnimationState current_animation = AnimationState::Idle;
    AnimationState target_animation = AnimationState::Idle;
    bool is_crouching = false;
    float move_x_local = 0.0f;
    float move_y_local = 0.0f;
    float world_horizontal_speed = 0.0f;
    std::vector<std::pair<ClipHandle, float>> ring_clip_durations;
    float loco_phase = 0.0f;
    std::vector<float> current_loco_weights = initial_loco_weights();
    std::array<float, kUpperBodyClipCount> current_l1_weights{1.0f};
    ClipHandle reload_clip;
    ClipHandle throw_clip;
    ClipHandle knife_attack_clip;
    ClipHandle jump_start_clip;
    ClipHandle jump_land_clip;
    ClipHandle hit_chest_clip;
    std::vector<NodeHandle> pose_bones;
    bool is_red_team = false;
    std::optional<WeaponType> current_weapon_type;
    std::vector<HitPrimitive> hit_primitives;
    NodeHandle collider_body;
    NodeHandle collider;
    BoneSnapshot bone_snapshot;
    std::optional<FootIkChain> foot_ik_l;
    std::optional<FootIkChain> foot_ik_r;
    FootPlant plant_l;
    FootPlant plant_r;
    bool hit_react_active = false;
    float hit_react_progress = 0.0f;
    std::optional<LookAtChain> look_at_chain;
    std::optional<GripIkChain> grip_ik_chain;
    std::optional<AimTwistChain> aim_twist_chain;
    // The twist chain, root first, as the scene update's walk after the
    // rig's move would have left it, where the aim pass follows every scene
    // update; the aim twist reads it instead of the nodes, and the aim pass
    // drops it.
    std::vector<std::pair<NodeHandle, glm::mat4>> placed_chain;
    // The root's local matrix the chain was placed from: a later move makes
    // the chain stale.
    glm::mat4 placed_root_local{1.0f};
    std::optional<HitReactBones> hit_react_bones;
    HitReactState hit_react_state;
    // The colour every tinted material under the rig holds since the last
    // tint walk; none once a mesh or material may have come under the rig
    // since (attachments, outline shells), so the next tint walks again.
    std::optional<quarn::Color> shown_tint;
    // Engaged while the rig is held (animation.cpp).
    std::optional<HeldPose> held_pose;

    static std::vector<float> initial_loco_weights() {
        std::vector<float> w(kLocoClipCount, 0.0f);
        w[0] = 1.0f;
        return w;
    }

    // Depth first with an explicit stack from `root`: the last pushed child
    // is visited first, so of two equally named bones the one under the
    // later branch wins. Stale handles are skipped; the root itself may
    // match.
    static std::optional<NodeHandle> find_bone(const quarn::Graph& graph, NodeHandle root, std::string_view name);

    // Hit tests (hitbox.cpp): a broad capsule around the rig, then the ray
    // against every skinned triangle under `root` as posed now.
    std::optional<RigHit> raycast_hitboxes(const quarn::Graph& graph, WorldPos origin, WorldVec direction,
                                           float max_distance, MeshScope scope = MeshScope::Everything) const;
    // False only when raycast_hitboxes could hit nothing along any of the
    // unit directions, at any distance, with the rig posed as
    // CharacterManager::set_transform_for_lag_comp would pose it: worked out
    // from the pose without writing it, so that a shot poses only rigs it
    // may hit. True whenever the pose cannot be followed.
    bool may_hit_posed(const quarn::Graph& graph, WorldPos position, float yaw, std::span<const PoseBoneSample> pose,
                       glm::vec3 origin, std::span<const glm::vec3> directions,
                       MeshScope scope = MeshScope::Everything) const;

    // Placement, collision body and team tint (placement.cpp).
    void update_transform(quarn::Graph& graph, WorldPos position, float yaw) const;
    // The body follows at once; the root's move waits in the held pose.
    void hold_transform(quarn::Graph& graph, WorldPos position, float yaw);
    // The body first, then its capsule.
    static std::pair<NodeHandle, NodeHandle> create_player_collider(quarn::Graph& graph, WorldPos position);
    static void despawn(CharacterInstance rig, quarn::Graph& graph);
    // The walk and its material writes are skipped while the colour equals
    // `shown_tint`.
    void update_team_tint(const quarn::Graph& graph, WorldPos position, float saturation, float brightness);

    // Instantiates the soldier at `position` (no yaw) with everything the
    // record holds. A model without hand bones stops the program.
    static CharacterInstance spawn(quarn::Scene& scene, const CharacterAssets& assets, WorldPos position,
                                   bool is_red_team);

    // Attachments (weapon_attach.cpp). Kind bytes are weapon tags; 12 or
    // more is the knife in the main hand and nothing in the off hand. Each
    // does nothing unless the shown kind changes.
    void update_weapon(quarn::Scene& scene, std::uint8_t kind, quarn::ResourceHub& hub);
    void update_offhand_weapon(quarn::Scene& scene, std::uint8_t kind, quarn::ResourceHub& hub);
    // Needs a back bone; nothing without one.
    void update_back_bomb(quarn::Graph& graph, bool show);
    // The dark box shown for grenades, not linked anywhere.
    static NodeHandle create_weapon(quarn::Graph& graph);
    // Depth first, last child first: the first node whose lower-cased name
    // holds "muzzle".
    static std::optional<NodeHandle> find_muzzle_in_subtree(const quarn::Graph& graph, NodeHandle root);

    // One frame of blending (blending.cpp): locomotion and upper-body
    // weights eased and written to the machine, the shared locomotion phase,
    // the firing kick and the weapon turn.
    void update_animation(quarn::Graph& graph, float dt);
    // What the machine reads of those: the eased weights and the shared
    // phase's clip times. A held rig writes them only when its machine runs.
    void write_machine_inputs(quarn::Graph& graph) const;

    // Animation machine (animation.cpp).
    void apply_state_to_absm(quarn::Graph& graph, AnimationState state);
    static void rewind_clip(quarn::Graph& graph, NodeHandle player, ClipHandle clip);
    // One step of `dt` nobody sees: the machine stays off (again, should a
    // state change have turned it on) and the seconds add up.
    void hold_pose(quarn::Graph& graph, float dt);
    // The machine run once over the seconds held, the root put where it
    // waited to go and the rig's globals made current; the pose is held
    // again from here when `keep_holding`, else the rig is posed each step.
    void pose_held(quarn::Graph& graph, bool keep_holding);
    void set_crouching(quarn::Graph& graph, bool crouching);
};

using CharacterMap = std::unordered_map<player_id::PlayerId, CharacterInstance>;

}  // namespace game::character
