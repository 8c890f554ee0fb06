/*
 * Lays procedural corrections over each character's machine pose after a step, then records the
 * result for drawing. Game::post_update walks the rigs, and for each one that is not held it runs
 * the layers in a fixed order and then stores the local bone transforms in the rig's snapshot.
 * Several layers solve in world space, so they depend on global transforms being refreshed at the
 * right points between local writes. The snapshot keeps the last two poses with their times, and
 * the before-rendering step blends between them.
 */
#include "client/core/animation_pass.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/scene.hpp"
#include "game/character/aim_twist.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/foot_ik.hpp"

namespace client::animation_pass {

using game::character::AnimationState;
using game::character::BoneSnapshot;
using game::character::CharacterInstance;
using game::character::NodeHandle;
using game::weapon::WeaponType;

// No weapon gives none, while an unlisted type gives a pair of zeros. Both end without a kick,
// because apply_recoil drops angles below 0.0001.
std::optional<std::pair<float, float>> recoil_factors(std::optional<WeaponType> weapon) {
    if (!weapon) return std::nullopt;
    switch (*weapon) {
        case WeaponType::Pistol: return std::pair(0.18f, 0.10f);
        case WeaponType::BigPistol: return std::pair(0.30f, 0.21f);
        case WeaponType::SMG: return std::pair(0.09f, 0.09f);
        case WeaponType::Shotgun: return std::pair(0.34f, 0.34f);
        case WeaponType::Rifle: return std::pair(0.26f, 0.26f);
        case WeaponType::Sniper: return std::pair(0.40f, 0.40f);
        default: return std::pair(0.0f, 0.0f);
    }
}

// Types that are not listed give none, which makes apply_fore_grip leave the arm as the animation
// posed it.
std::optional<float> grip_distance(std::optional<WeaponType> weapon) {
    if (!weapon) return std::nullopt;
    switch (*weapon) {
        case WeaponType::SMG: return 0.18f;
        case WeaponType::Shotgun: return 0.40f;
        case WeaponType::Rifle: return 0.30f;
        case WeaponType::Sniper: return 0.42f;
        default: return std::nullopt;
    }
}

// Finds the shoulder angle by the law of cosines, then steps along the target direction and
// sideways toward the current bend. With both lengths 0.3 and the target 0.3 away, cos_a is 0.09 /
// 0.18 = 0.5, so the angle is 60 degrees and the elbow lies 0.15 along and about 0.26 to the side.
std::optional<GripElbow> solve_grip_elbow(glm::vec3 shoulder, glm::vec3 elbow, glm::vec3 target, float l1, float l2) {
    // The small margins keep the triangle from folding flat or stretching fully straight. Lengths
    // 0.30 and 0.25 allow a reach from about 0.05005 to 0.54945.
    const float lo = std::abs(l1 - l2) * 1.001f;
    const float hi = (l1 + l2) * 0.999f;
    const glm::vec3 d = target - shoulder;
    const float dist = std::clamp(glm::length(d), lo, hi);
    const float cos_a = std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2.0f * l1 * dist), -1.0f, 1.0f);
    const float a = std::acos(cos_a);
    // Equal lengths make lo zero, so a target on the shoulder arrives here with a reach near zero.
    // The angle worked out above is then meaningless and is thrown away before dir would divide by
    // that reach.
    if (dist <= 0.00001f) return std::nullopt;
    const glm::vec3 dir = d / dist;
    const glm::vec3 p = elbow - shoulder;
    // What remains of the elbow's offset after removing its part along the target direction.
    // Building on it keeps the arm bending to the side it already bends to.
    const glm::vec3 perp = p - dir * glm::dot(p, dir);
    const float perp_len = glm::length(perp);
    // An elbow on the line to the target shows no side to bend to, and normalising so short a
    // vector would only amplify rounding noise.
    if (perp_len < 0.0001f) return std::nullopt;
    const glm::vec3 n = perp / perp_len;
    return GripElbow{dir, n, shoulder + dir * (l1 * std::cos(a)) + n * (l1 * std::sin(a))};
}

// Full strength fades linearly over 0.15 seconds: from 1.0, a step of 0.03 leaves 0.8.
float run_down_hit(float progress, float dt) { return std::max(progress - dt / 0.15f, 0.0f); }

// With zero yaw and a direction of (0, 0, 1) the axis is (1, 0, 0), and a right-handed turn about
// it carries up toward +z, the way the hit travels. The length of the direction does not matter,
// since the horizontal part is normalised.
std::optional<glm::vec3> hit_kick_axis(glm::vec3 direction, float body_yaw) {
    const glm::quat to_body = glm::angleAxis(-body_yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 local = to_body * direction;
    const float h = std::sqrt(local.x * local.x + local.z * local.z);
    if (h <= 0.00001f) return std::nullopt;
    const glm::vec3 n(local.x / h, 0.0f, local.z / h);
    const glm::vec3 axis_body(n.z, 0.0f, -n.x);
    return glm::angleAxis(body_yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * axis_body;
}

void record_pose(const quarn::Graph& graph, NodeHandle root, BoneSnapshot& snapshot, quarn::Instant now) {
    // The sample arrays run parallel to the bone list, so they are sized together with it and
    // index i means the same bone in each.
    if (snapshot.bones.empty()) {
        snapshot.bones = BoneSnapshot::enumerate_descendants(graph, root);
        snapshot.resize_samples();
    }
    // The newer pose must move to the older slot before the loop below overwrites it. On the first
    // record there is nothing to move.
    if (snapshot.curr_time) {
        std::copy(snapshot.curr_pos.begin(), snapshot.curr_pos.end(), snapshot.prev_pos.begin());
        std::copy(snapshot.curr_rot.begin(), snapshot.curr_rot.end(), snapshot.prev_rot.begin());
        std::copy(snapshot.curr_scale.begin(), snapshot.curr_scale.end(), snapshot.prev_scale.begin());
        snapshot.prev_time = snapshot.curr_time;
    }
    for (std::size_t i = 0; i < snapshot.bones.size(); ++i) {
        const quarn::Node* node = graph.try_get(snapshot.bones[i]);
        // Skipping leaves the newer sample untouched, and the index still advances so the other
        // bones stay aligned.
        if (!node) continue;
        const quarn::Transform& local = node->base().local_transform();
        snapshot.curr_pos[i] = *local.position();
        snapshot.curr_rot[i] = *local.rotation();
        snapshot.curr_scale[i] = *local.scale();
    }
    snapshot.curr_time = now;
    // After the first record both slots hold the same pose, but prev_time stays empty. Drawing
    // therefore skips the snapshot until a second record supplies a real older pose.
    if (!snapshot.prev_time) {
        std::copy(snapshot.curr_pos.begin(), snapshot.curr_pos.end(), snapshot.prev_pos.begin());
        std::copy(snapshot.curr_rot.begin(), snapshot.curr_rot.end(), snapshot.prev_rot.begin());
        std::copy(snapshot.curr_scale.begin(), snapshot.curr_scale.end(), snapshot.prev_scale.begin());
    }
}

namespace {

// The helpers below index the graph directly, so their callers test each handle with this first.
bool live(const quarn::Graph& graph, NodeHandle h) { return !h.is_none() && graph.is_valid_handle(h); }

// The fourth column of the matrix is the translation. It is only as current as the last refresh of
// the globals.
glm::vec3 world_position(const quarn::Graph& graph, NodeHandle h) {
    return glm::vec3(graph[h].base().global_transform()[3]);
}
glm::quat world_rotation(const quarn::Graph& graph, NodeHandle h) {
    return game::character::foot_ik::world_rot_from(graph[h].base().global_transform());
}

// Multiplying on the right turns the bone about its own local z axis, on top of the rotation it
// already has.
void kick_arm(quarn::Graph& graph, NodeHandle bone, float angle) {
    const quarn::Node* node = graph.try_get(bone);
    if (!node) return;
    const glm::quat current = *node->base().local_transform().rotation();
    game::character::set_local_rotation(graph, bone, current * glm::angleAxis(angle, glm::vec3(0.0f, 0.0f, 1.0f)));
}

// The arms are kicked with opposite signs. A Pistol at progress 0.5 and jitter 1 turns arm_bone by
// -0.09 and arm_bone_l by 0.05.
void apply_recoil(quarn::Graph& graph, const CharacterInstance& rig) {
    if (rig.recoil_progress <= 0.0f) return;
    const auto factors = recoil_factors(rig.current_weapon_type);
    if (!factors) return;
    const float k = rig.recoil_progress * rig.recoil_jitter;
    const float a = factors->first * k;
    const float b = factors->second * k;
    if (std::abs(a) >= 0.0001f && live(graph, rig.arm_bone)) kick_arm(graph, rig.arm_bone, -a);
    if (std::abs(b) >= 0.0001f && live(graph, rig.arm_bone_l)) kick_arm(graph, rig.arm_bone_l, b);
}

void place_feet(quarn::Graph& graph, CharacterInstance& rig, float dt) {
    const AnimationState state = rig.current_animation;
    // Dropping both locks here means that a lock taken before a jump or fall cannot survive into
    // the next grounded step.
    if (state == AnimationState::Jumping || state == AnimationState::Falling || state == AnimationState::Dead) {
        rig.plant_l.world_lock.reset();
        rig.plant_r.world_lock.reset();
        return;
    }
    const bool still = state == AnimationState::Idle || state == AnimationState::CrouchIdle;
    const float root_y = live(graph, rig.root) ? world_position(graph, rig.root).y : 0.0f;
    if (rig.foot_ik_l) game::character::foot_ik::apply_chain(graph, *rig.foot_ik_l, rig.plant_l, root_y, dt, still);
    if (rig.foot_ik_r) game::character::foot_ik::apply_chain(graph, *rig.foot_ik_r, rig.plant_r, root_y, dt, still);
}

void refresh_subtree(quarn::Graph& graph, NodeHandle root) {
    graph.update_global_transform_recursively(root);
    graph.update_enabled_flag_recursively(root);
    graph.update_visibility_recursively(root);
}

// A direction, or the fallback when its length is at most 1e-5.
glm::vec3 unit_or(glm::vec3 v, glm::vec3 fallback) {
    const float len = glm::length(v);
    return len > 0.00001f ? v / len : fallback;
}

// Bends the two-bone chain so that its hand reaches a point on the weapon. The positions and
// rotations are all read before the first write, so the whole solution rests on one consistent
// pose.
void apply_fore_grip(quarn::Graph& graph, const CharacterInstance& rig) {
    switch (rig.current_animation) {
        case AnimationState::Jumping:
        case AnimationState::Falling:
        case AnimationState::Reloading:
        case AnimationState::Planting:
        case AnimationState::Defusing:
        case AnimationState::Dead: return;
        default: break;
    }
    // A second weapon in weapon_l also switches the grip off.
    if (!rig.grip_ik_chain || rig.weapon.is_none() || !rig.weapon_l.is_none()) return;
    const auto d = grip_distance(rig.current_weapon_type);
    if (!d || !live(graph, rig.weapon)) return;
    // The grip lies along the weapon's local -z: an unrotated Rifle at the origin puts the target
    // at (0, 0, -0.30).
    const glm::vec3 target = world_position(graph, rig.weapon) + world_rotation(graph, rig.weapon) * glm::vec3(0, 0, -*d);
    const game::character::GripIkChain& chain = *rig.grip_ik_chain;
    if (!live(graph, chain.upper_arm) || !live(graph, chain.forearm) || !live(graph, chain.hand)) return;
    const NodeHandle parent = graph[chain.upper_arm].base().parent();
    if (!live(graph, parent)) return;
    const glm::vec3 s = world_position(graph, chain.upper_arm);
    const glm::vec3 e0 = world_position(graph, chain.forearm);
    const glm::vec3 h0 = world_position(graph, chain.hand);
    const glm::quat w_u = world_rotation(graph, chain.upper_arm);
    const glm::quat w_p = world_rotation(graph, parent);
    const glm::quat w_f = world_rotation(graph, chain.forearm);
    const auto solved = solve_grip_elbow(s, e0, target, chain.upper_arm_length, chain.forearm_length);
    if (!solved) return;
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    const glm::vec3 u0 = unit_or(e0 - s, down);
    const glm::vec3 u1 = unit_or(solved->elbow - s, u0);
    const glm::vec3 f0 = unit_or(h0 - e0, down);
    const glm::vec3 f1 = unit_or(target - solved->elbow, f0);
    // The turn from old to new bone direction is in world space, so it goes on the left of the
    // world rotation.
    const glm::quat upper = game::character::rotation_between(u0, u1) * w_u;
    const glm::quat fore = game::character::rotation_between(f0, f1) * w_f;
    game::character::set_local_rotation(graph, chain.upper_arm, glm::inverse(w_p) * upper);
    // The forearm's local rotation is taken against the upper arm's new world rotation. Using the
    // old one, w_u, would apply the upper arm's turn to the forearm a second time.
    game::character::set_local_rotation(graph, chain.forearm, glm::inverse(upper) * fore);
}

// The strength is run down and stored before use, so the step that brings it to 0.001 or less
// stores that value and kicks nothing.
void apply_hit_reaction(quarn::Graph& graph, CharacterInstance& rig, float dt) {
    if (rig.current_animation == AnimationState::Dead || !rig.hit_react_bones) return;
    float p = rig.hit_react_state.progress;
    if (p <= 0.001f) return;
    p = run_down_hit(p, dt);
    rig.hit_react_state.progress = p;
    if (p <= 0.001f) return;
    const auto axis = hit_kick_axis(rig.hit_react_state.world_dir, rig.body_yaw);
    if (!axis) return;
    const game::character::HitReactBones& bones = *rig.hit_react_bones;
    // The head gets twice the kick of each spine bone: at p = 0.5 the amounts are 0.006, 0.006 and
    // 0.012.
    game::character::hit_react::apply_bone_kick(graph, bones.spine_001, *axis, p * 0.012f);
    game::character::hit_react::apply_bone_kick(graph, bones.spine_002, *axis, p * 0.012f);
    game::character::hit_react::apply_bone_kick(graph, bones.head, *axis, p * 0.024f);
}

}  // namespace

// The order matters. The first refresh lets look-at see the recoil, feet and twist, and the second
// gives the fore grip the weapon's place after look-at has moved the body. The last two layers
// need no refresh for record_pose, which reads local transforms.
void lay_procedural_layers(quarn::Graph& graph, CharacterInstance& rig, float dt) {
    apply_recoil(graph, rig);
    place_feet(graph, rig, dt);
    // Twist, refresh, look-at, refresh.
    game::character::aim_twist::apply_to_rig(graph, rig);
    rig.placed_chain.clear();
    refresh_subtree(graph, rig.root);
    game::character::look_at::apply_to_rig(graph, rig);
    refresh_subtree(graph, rig.root);
    apply_fore_grip(graph, rig);
    apply_hit_reaction(graph, rig, dt);
}

}  // namespace client::animation_pass

namespace client::game_struct {

quarn::GameResult Game::post_update(quarn::PluginContext& context) {
    using namespace animation_pass;
    // 1
    if (!initialized || scene.is_none()) return {};
    quarn::Graph& graph = context.scenes[scene].graph;
    if (!character_manager || character_manager->characters.empty()) return {};
    const float dt = context.dt;
    // Read once, so the rigs recorded in this pass share one timestamp.
    const quarn::Instant now = services.clock->now();
    // 2-10, rig by rig: each layer reads and writes only its own rig. A held
    // rig is posed when a frame asks for it.
    for (auto& [id, rig] : character_manager->characters) {
        if (rig.held_pose) continue;
        lay_procedural_layers(graph, rig, dt);
        record_pose(graph, rig.root, rig.bone_snapshot, now);
    }
    return {};
}

}  // namespace client::game_struct
