/*
 * Corrects single bones of a posed rig: works out the world rotation a bone should have and stores
 * it as a local rotation against its parent's. The twist takes world rotations from the rig's
 * placed chain where it can, look-at hands a turned rotation on to the next bone, and the kick
 * reads the nodes' globals. Local rotations are what gets written, so the globals of turned bones
 * need a walk afterwards.
 */
#include "game/character/aim_twist.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/scene/graph/graph.hpp"
#include "game/character/bone_math.hpp"

namespace game::character {
namespace {

constexpr float kTwistLimit = 1.134464f;  // 65 degrees
constexpr float kLowerSpineShare = 0.4f;
constexpr float kUpperSpineShare = 0.6f;
// Radians, about 60 degrees, and 70 for the yaw; both limit the whole look before it is split
// among the bones.
constexpr float kPitchLimit = 1.047f;
constexpr float kYawLimit = 1.222f;

// The bone's and its parent's world rotations; none when either is stale.
std::optional<std::pair<glm::quat, glm::quat>> bone_and_parent(const quarn::Graph& graph, NodeHandle bone) {
    const quarn::Node* b = graph.try_get(bone);
    if (!b) return std::nullopt;
    const quarn::Node* p = graph.try_get(b->base().parent());
    if (!p) return std::nullopt;
    return std::pair{foot_ik::world_rot_from(b->base().global_transform()),
                     foot_ik::world_rot_from(p->base().global_transform())};
}

}  // namespace

namespace aim_twist {

// Multiplies the local rotations from the top down, so `r` leads from the bone's frame to the
// ancestor's and its inverse brings the vertical back. The ancestor's own rotation is left out. A
// single bone pitched by +90 degrees about X gives (0, 0, -1).
glm::vec3 rest_up_local_axis(const quarn::Graph& graph, NodeHandle ancestor, NodeHandle bone) {
    std::vector<NodeHandle> chain;
    for (NodeHandle h = bone; h != ancestor;) {
        const quarn::Node* n = graph.try_get(h);
        if (!n) break;
        chain.push_back(h);
        h = n->base().parent();
    }
    glm::quat r(1.0f, 0.0f, 0.0f, 0.0f);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) r = r * *graph[*it].base().local_transform().rotation();
    return glm::normalize(glm::inverse(r) * glm::vec3(0.0f, 1.0f, 0.0f));
}

namespace {

using PlacedChain = std::span<const std::pair<NodeHandle, glm::mat4>>;

// A node's global as the twist reads it: from the chain placed at the rig's
// move, when there is one.
const glm::mat4* global_of(const quarn::Graph& graph, PlacedChain placed, NodeHandle h) {
    // The pointer leads into the chain or the node, so it holds only while both stay put. It is
    // null for a stale handle the chain doesn't list.
    for (const auto& [node, global] : placed)
        if (node == h) return &global;
    const quarn::Node* n = graph.try_get(h);
    return n ? &n->base().global_transform() : nullptr;
}

// The twist with the bone's world rotation already known.
void twist_bone(quarn::Graph& graph, PlacedChain placed, NodeHandle bone, const quarn::Node& node,
                const glm::quat& r_bone, glm::vec3 local_axis, float angle) {
    if (angle == 0.0f) return;
    // global_of's result is dereferenced at once below, so the parent has to exist.
    if (!graph.try_get(node.base().parent())) return;
    const glm::quat r_parent = foot_ik::world_rot_from(*global_of(graph, placed, node.base().parent()));
    const float s = std::sin(angle * 0.5f);
    const glm::quat q(std::cos(angle * 0.5f), local_axis.x * s, local_axis.y * s, local_axis.z * s);
    // On the right, q turns about the bone's own axis, which must have unit length. Bone and
    // parent rotation have to come from the same walk, or the difference between two walks would
    // end up in the local rotation.
    set_local_rotation(graph, bone, glm::inverse(r_parent) * (r_bone * q));
}

void twist_placed(quarn::Graph& graph, PlacedChain placed, NodeHandle bone, glm::vec3 local_axis, float angle) {
    if (angle == 0.0f) return;
    const quarn::Node* node = graph.try_get(bone);
    if (!node) return;
    twist_bone(graph, placed, bone, *node, foot_ik::world_rot_from(*global_of(graph, placed, bone)), local_axis,
               angle);
}

}  // namespace

void apply_twist_to_bone(quarn::Graph& graph, NodeHandle bone, glm::vec3 local_axis, float angle) {
    twist_placed(graph, {}, bone, local_axis, angle);
}

void apply_to_rig(quarn::Graph& graph, const CharacterInstance& rig) {
    if (!rig.aim_twist_chain || rig.current_animation == AnimationState::Dead) return;
    const AimTwistChain& chain = *rig.aim_twist_chain;
    const quarn::Node* spine = graph.try_get(chain.spine_001);
    if (!spine) return;
    // A root moved again since the chain was placed was walked by the scene
    // update: the nodes then hold what the chain would.
    const quarn::Node* root = graph.try_get(rig.root);
    // The comparison is exact, so even a tiny move of the root discards the chain.
    const bool current = root && root->base().local_transform().matrix() == rig.placed_root_local;
    const PlacedChain placed = current ? PlacedChain(rig.placed_chain) : PlacedChain();
    // The extraction iterates; the lower spine's rotation serves its twist
    // as well as the heading.
    const glm::quat r_spine = foot_ik::world_rot_from(*global_of(graph, placed, chain.spine_001));
    const float heading = heading_of(r_spine);
    // A difference of 1.5 rad is cut to 1.134464, of which the lower spine gets 0.454 and the
    // upper 0.681.
    const float twist =
        std::clamp(wrap_angle(rig.aim_yaw + chain.aim_base_heading - heading), -kTwistLimit, kTwistLimit);
    twist_bone(graph, placed, chain.spine_001, *spine, r_spine, chain.spine_001_axis, kLowerSpineShare * twist);
    twist_placed(graph, placed, chain.spine_003, chain.spine_003_axis, kUpperSpineShare * twist);
}

}  // namespace aim_twist

namespace look_at {

namespace {

// `world` goes on to the next bone even when nothing was written; `written` is what
// set_local_rotation reported.
struct Turn {
    std::optional<glm::quat> world;
    bool written = false;
};

Turn turn_one(quarn::Graph& graph, NodeHandle bone, float weight, float yaw, float pitch, glm::vec3 world_pitch_axis,
              std::optional<glm::quat> parent_world_rotation) {
    const quarn::Node* b = graph.try_get(bone);
    if (!b) return {};
    glm::quat P;
    if (parent_world_rotation) {
        P = *parent_world_rotation;
    } else {
        const quarn::Node* parent = graph.try_get(b->base().parent());
        if (!parent) return {};
        P = foot_ik::world_rot_from(parent->base().global_transform());
    }
    // Pitch applies first, then yaw about the vertical. At body yaw 0 apply_to_rig passes the axis
    // (-1, 0, 0), so with the minus a positive pitch tips +Z downward.
    const glm::quat Q = glm::angleAxis(yaw * weight, glm::vec3(0.0f, 1.0f, 0.0f)) *
                        glm::angleAxis(-pitch * weight, world_pitch_axis);
    // Built from P and not from the bone's own global, so a turn already contained in P is carried
    // along.
    const glm::quat W = P * *b->base().local_transform().rotation();
    const glm::quat turned = Q * W;
    const bool written = set_local_rotation(graph, bone, glm::inverse(P) * turned);
    return {turned, written};
}

}  // namespace

std::optional<glm::quat> apply_one(quarn::Graph& graph, NodeHandle bone, float weight, float yaw, float pitch,
                                   glm::vec3 world_pitch_axis, std::optional<glm::quat> parent_world_rotation) {
    return turn_one(graph, bone, weight, yaw, pitch, world_pitch_axis, parent_world_rotation).world;
}

bool apply_to_rig(quarn::Graph& graph, const CharacterInstance& rig) {
    if (!rig.look_at_chain || rig.current_animation == AnimationState::Dead) return false;
    constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
    const float pitch = std::clamp(rig.aim_pitch, -kPitchLimit, kPitchLimit);
    // fmod keeps the sign, so one step of a full turn is enough to reach the short way round: aim
    // 3.0 and body -3.0 differ by 6.0, which becomes -0.283.
    float yaw = std::fmod(rig.aim_yaw - rig.body_yaw, two_pi);
    if (yaw > std::numbers::pi_v<float>) yaw -= two_pi;
    if (yaw < -std::numbers::pi_v<float>) yaw += two_pi;
    yaw = std::clamp(yaw, -kYawLimit, kYawLimit);
    if (std::abs(pitch) < 1e-4f && std::abs(yaw) < 1e-4f) return false;

    const glm::vec3 raw(-std::cos(rig.body_yaw), 0.0f, std::sin(rig.body_yaw));
    const float len = glm::length(raw);
    const glm::vec3 axis = len > 1e-5f ? raw / len : glm::vec3(1.0f, 0.0f, 0.0f);
    const LookAtChain& chain = *rig.look_at_chain;
    // The order matters, as the turns build on each other: for a yaw of 1.0 the spine turns by
    // 0.2, the neck by 0.5 in all and the head by 1.0. After a bone that gives no rotation, the
    // next falls back to its parent's global.
    const Turn spine = turn_one(graph, chain.spine_002, 0.2f, yaw, pitch, axis, std::nullopt);
    const Turn neck = turn_one(graph, chain.neck, 0.3f, yaw, pitch, axis, spine.world);
    const Turn head = turn_one(graph, chain.head, 0.5f, yaw, pitch, axis, neck.world);
    return spine.written || neck.written || head.written;
}

}  // namespace look_at

namespace hit_react {

void apply_bone_kick(quarn::Graph& graph, NodeHandle bone, glm::vec3 world_axis, float angle) {
    if (std::abs(angle) < 1e-5f) return;
    const auto rotations = bone_and_parent(graph, bone);
    if (!rotations) return;
    const auto [r_bone, r_parent] = *rotations;
    const glm::quat q = glm::angleAxis(angle, glm::normalize(world_axis));
    // On the left, q turns about a world axis, where twist_bone has it on the right.
    set_local_rotation(graph, bone, glm::inverse(r_parent) * (q * r_bone));
}

void advance_kick(quarn::Graph& graph, CharacterInstance& rig, glm::vec3 world_axis, float dt) {
    if (rig.current_animation == AnimationState::Dead) return;
    float& progress = rig.hit_react_state.progress;
    // Falls even on a rig without kick bones, as that test comes later. From 0.2 a dt of 0.016
    // leaves 0.184, which turns the head by 0.0044 rad.
    if (progress > 0.001f) progress = std::max(0.0f, progress - dt);
    if (!rig.hit_react_bones) return;
    const HitReactBones& bones = *rig.hit_react_bones;
    apply_bone_kick(graph, bones.spine_001, world_axis, progress * 0.012f);
    apply_bone_kick(graph, bones.spine_002, world_axis, progress * 0.012f);
    apply_bone_kick(graph, bones.head, world_axis, progress * 0.024f);
}

}  // namespace hit_react
}  // namespace game::character
