/*
 * Builds a rig's blend machine and steers it on state changes, holds and crouching. build_absm
 * turns the two clip tables into layers weighted by named parameters, which write_machine_inputs
 * fills later. On held frames hold_pose keeps the machine off and sums up the time; pose_held then
 * runs it once for that sum. Death and holds use the same enabled flag of the machine, so a change
 * to one has to respect the other.
 */
#include "game/character/animation.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/physics/collider.hpp"
#include "foundation/animation/machine.hpp"
#include "foundation/log/log.hpp"
#include "game/character/placement.hpp"

namespace game::character {
namespace animation {
namespace {

constexpr std::string_view LOG_ANIMATION = "game::character::animation";

// The bones the upper-body layer leaves to locomotion.
constexpr std::array<std::string_view, 2> kMaskedSubtrees = {"DEF-thigh.L", "DEF-thigh.R"};
// Unlike the subtrees above, these are masked singly: their children stay with the upper-body
// layer unless listed too.
constexpr std::array<std::string_view, 3> kMaskedBones = {"DEF-hips", "DEF-spine", "DEF-spine.001"};

// One state shows one blend node over the table's clips. It is given no transitions, so what the
// layer shows depends on the parameters.
template <std::size_t N>
quarn::MachineLayer blend_layer(std::string name, std::string state_name, const std::array<ClipParameter, N>& table,
                                const ClipMap& clips, ClipHandle idle) {
    quarn::MachineLayer layer(std::move(name));
    layer.set_weight(1.0f);
    std::vector<quarn::BlendPose> inputs;
    inputs.reserve(N);
    for (const ClipParameter& entry : table) {
        const auto found = clips.find(std::string(entry.clip));
        // A clip the model lacks is replaced by idle and keeps its place, so inputs and table
        // indices stay in step. Without "Jump_Land", LocoLandingW brings up the idle pose.
        const ClipHandle clip = found != clips.end() ? found->second : idle;
        inputs.push_back({quarn::ParameterWeight{std::string(entry.parameter)},
                          layer.add_pose_node(quarn::PoseNode::play(clip))});
    }
    const auto blend = layer.add_pose_node(quarn::PoseNode::blend(std::move(inputs)));
    const auto state = layer.add_state(quarn::State{std::move(state_name), blend});
    layer.set_entry_state(state);
    layer.set_active_state(state);
    return layer;
}

quarn::LayerMask upper_body_mask(const quarn::Graph& graph, NodeHandle root) {
    std::vector<quarn::ErasedPoolHandle> excluded;
    for (const std::string_view name : kMaskedSubtrees) {
        const auto top = CharacterInstance::find_bone(graph, root, name);
        if (!top) continue;
        // Collects the top bone and its descendants with an explicit stack. The mask holds their
        // handles, so a bone linked under a thigh later is not covered.
        std::vector<NodeHandle> stack{*top};
        while (!stack.empty()) {
            const NodeHandle h = stack.back();
            stack.pop_back();
            const quarn::Node* node = graph.try_get(h);
            if (!node) continue;
            excluded.push_back(h.erased());
            const auto& children = node->base().children();
            stack.insert(stack.end(), children.begin(), children.end());
        }
    }
    for (const std::string_view name : kMaskedBones)
        if (const auto bone = CharacterInstance::find_bone(graph, root, name)) excluded.push_back(bone->erased());
    return quarn::LayerMask(std::move(excluded));
}

// Sets the node's own flag. pose_held, which runs the machine straight away, follows it with
// update_enabled_flag_recursively.
void set_enabled(quarn::Graph& graph, NodeHandle h, bool enabled) {
    if (quarn::Node* node = graph.try_get(h)) node->base_mut().set_enabled(enabled);
}

}  // namespace

ClipMap clip_map(const quarn::Graph& graph, NodeHandle animation_player) {
    ClipMap out;
    const quarn::Node* node = graph.try_get(animation_player);
    const quarn::AnimationPlayer* player = node ? node->cast<quarn::AnimationPlayer>() : nullptr;
    if (!player) return out;
    for (const auto& [h, clip] : player->animations->pairs()) out.emplace(clip.name(), h);
    return out;
}

std::optional<NodeHandle> build_absm(quarn::Graph& graph, NodeHandle root, NodeHandle animation_player,
                                     const ClipMap& clips) {
    const quarn::Node* player = graph.try_get(animation_player);
    if (!player || !player->cast<quarn::AnimationPlayer>()) return std::nullopt;
    const auto idle = clips.find(std::string(kIdleClip));
    // Idle can't be missing, because blend_layer puts it in place of other missing clips.
    if (idle == clips.end()) {
        quarn::log::warn(LOG_ANIMATION, "Character ABSM: soldier.glb missing Idle_Loop — skipping ABSM build");
        return std::nullopt;
    }
    quarn::Machine machine;
    quarn::MachineLayer locomotion = blend_layer("Locomotion", "LocoBlend", kLocoClips, clips, idle->second);
    quarn::MachineLayer upper = blend_layer("UpperBody", "AimHold", kUpperBodyClips, clips, idle->second);
    upper.set_mask(upper_body_mask(graph, root));
    machine.add_layer(std::move(locomotion));
    machine.add_layer(std::move(upper));
    // Idle and neutral aim start at 1 and the rest at 0, which holds until write_machine_inputs
    // sets other weights.
    for (std::size_t i = 0; i < kLocoClips.size(); ++i)
        machine.parameters_mut().set_weight(kLocoClips[i].parameter, i == 0 ? 1.0f : 0.0f);
    for (std::size_t i = 0; i < kUpperBodyClips.size(); ++i)
        machine.parameters_mut().set_weight(kUpperBodyClips[i].parameter, i == 0 ? 1.0f : 0.0f);

    const NodeHandle node = quarn::AnimationBlendingStateMachineBuilder(quarn::BaseBuilder().with_name(kMachineName))
                                .with_machine(std::move(machine))
                                .with_animation_player(animation_player)
                                .build(graph);
    graph.link_nodes(node, root);
    return node;
}

}  // namespace animation

void CharacterInstance::apply_state_to_absm(quarn::Graph& graph, AnimationState state) {
    const AnimationState previous = current_animation;
    // Recorded before the early returns, even without a machine; otherwise update_animation would
    // find it different from the target and call again on the next frame.
    current_animation = state;
    if (absm.is_none()) return;
    if (state == AnimationState::Dead) {
        animation::set_enabled(graph, absm, false);
        animation::set_enabled(graph, animation_player, false);
        return;
    }
    if (previous == AnimationState::Dead) {
        animation::set_enabled(graph, absm, true);
        animation::set_enabled(graph, animation_player, true);
    }
    // Setting the same state again must not restart its clip, or a reload would be stuck at its
    // beginning.
    if (state == previous) return;
    ClipHandle restart;
    // Clips run on at weight 0, so a one-shot could be anywhere in its course when its state
    // begins. The other states keep their clips' time.
    switch (state) {
        case AnimationState::Jumping: restart = jump_start_clip; break;
        case AnimationState::Landing: restart = jump_land_clip; break;
        case AnimationState::Reloading: restart = reload_clip; break;
        case AnimationState::Throwing: restart = throw_clip; break;
        case AnimationState::KnifeAttacking: restart = knife_attack_clip; break;
        default: return;
    }
    if (restart.is_some()) rewind_clip(graph, animation_player, restart);
}

void CharacterInstance::rewind_clip(quarn::Graph& graph, NodeHandle player, ClipHandle clip) {
    if (player.is_none() || clip.is_none()) return;
    quarn::Node* node = graph.try_get(player);
    quarn::AnimationPlayer* p = node ? node->cast<quarn::AnimationPlayer>() : nullptr;
    if (!p) return;
    // A clip the player doesn't hold is passed over silently.
    if (quarn::AnimationClip* c = p->animations.get_mut_silent().try_get(clip)) c->set_time_position(0.0f);
}

void CharacterInstance::hold_pose(quarn::Graph& graph, float dt) {
    if (!held_pose) held_pose.emplace();
    // Three held frames of 0.016 s add 0.048 s, which the machine later gets in one step.
    held_pose->seconds += dt;
    // Tested on each held frame, since apply_state_to_absm turns the machine on again after death.
    if (const quarn::Node* node = graph.try_get(absm); node && node->base().is_enabled())
        animation::set_enabled(graph, absm, false);
}

void CharacterInstance::pose_held(quarn::Graph& graph, bool keep_holding) {
    if (!held_pose) return;
    // Emptied first, so the rig no longer counts as held while it is placed and posed.
    const HeldPose held = std::exchange(held_pose, std::nullopt).value();
    // The body is there already.
    if (held.placement) update_transform(graph, held.placement->first, held.placement->second);
    // A dead rig's machine stays off, as its state left it.
    if (current_animation != AnimationState::Dead && graph.try_get(absm)) {
        // update_animation doesn't write these during a hold, so the machine would run with the
        // weights and clip times from before it.
        write_machine_inputs(graph);
        animation::set_enabled(graph, absm, true);
        graph.update_enabled_flag_recursively(absm);
        graph.update_node(absm, glm::vec2(1.0f), held.seconds, false);
        if (keep_holding) {
            animation::set_enabled(graph, absm, false);
            graph.update_enabled_flag_recursively(absm);
        }
    }
    // Follows the machine so that the globals include the new pose. A dead rig needs it too, as
    // the placement may have moved it.
    if (graph.is_valid_handle(root)) graph.update_global_transform_recursively(root);
    if (keep_holding) {
        held_pose.emplace();
    } else {
        // The poses recorded before the hold are no step's neighbours.
        bone_snapshot.prev_time.reset();
        bone_snapshot.curr_time.reset();
    }
}

void CharacterInstance::set_crouching(quarn::Graph& graph, bool crouching) {
    if (crouching == is_crouching) return;
    // Kept even when there is no capsule to change, as the blending reads it too.
    is_crouching = crouching;
    quarn::Node* node = graph.try_get(collider);
    quarn::Collider* c = node ? node->cast<quarn::Collider>() : nullptr;
    if (!c) return;
    const float top = crouching ? placement::kCrouchingCapsuleTop : placement::kStandingCapsuleTop;
    // The lower end stays at the collider's origin and the upper one moves, so crouching doesn't
    // lift the feet.
    c->set_shape(quarn::CapsuleShape{glm::vec3(0.0f), glm::vec3(0.0f, top, 0.0f), placement::kCapsuleRadius});
}

}  // namespace game::character
