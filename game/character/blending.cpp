// Per-frame blending of a rig: movement and state become the weights of the
// two-layer machine, the directional clips share one phase, and the weapon
// turns with the firing kick.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/graph/graph.hpp"
#include "game/character/animation.hpp"
#include "game/character/bone_math.hpp"
#include "game/character/blending.hpp"
#include "game/character/character_instance.hpp"

namespace game::character {
namespace blending {
namespace {

// With dt 0.016 a weight covers a fifth of the way left to its target; from dt 0.08 on it arrives
// at once.
constexpr float kEaseTime = 0.08f;
constexpr float kDeadZone = 0.05f;
constexpr float kSector = std::numbers::pi_v<float> / 4.0f;
constexpr float kNormalisationFloor = 0.000001f;
constexpr float kHitRise = 0.05f;
constexpr float kHitFall = 0.2f;
constexpr float kHitWeight = 0.4f;
constexpr float kPitchRange = 1.5f;
constexpr float kKickDecay = 9.0f;
constexpr float kGunTurn = std::numbers::pi_v<float> / 2.0f - 0.18f;

// These indices repeat the order of kLocoClips and must change with it. Both bases start a run of
// nine, idle and then eight directions: 0 to 8 standing, 11 to 19 crouched.
constexpr std::size_t kJogBase = 0;
constexpr std::size_t kCrouchBase = 11;
constexpr std::size_t kWalkIndex = 9;
constexpr std::size_t kSprintIndex = 10;
constexpr std::size_t kJumpStartIndex = 20;
constexpr std::size_t kJumpLoopIndex = 21;
constexpr std::size_t kJumpLandIndex = 22;
constexpr std::size_t kKneelIndex = 24;

// `reference_speed` is the speed at which a cycle takes one second. The rate stays between 0.5 /
// length and top / length cycles per second: about 0.54 to 1.50 standing, 0.25 to 2.5 crouched.
struct Cycle {
    float length;
    float top;
    float reference_speed;
};
constexpr Cycle kStandingCycle{0.933f, 1.4f, 4.665f};
constexpr Cycle kCrouchedCycle{2.0f, 5.0f, 0.88f};

bool is_crouched_state(AnimationState s) {
    return s == AnimationState::CrouchIdle || s == AnimationState::CrouchWalking;
}

bool uses_direction_blend(AnimationState s) {
    switch (s) {
        case AnimationState::Idle:
        case AnimationState::Walking:
        case AnimationState::Running:
        case AnimationState::Shooting:
        case AnimationState::Reloading:
        case AnimationState::Throwing:
        case AnimationState::KnifeAttacking:
        case AnimationState::CrouchIdle:
        case AnimationState::CrouchWalking: return true;
        default: return false;
    }
}

quarn::Machine* machine_of(quarn::Graph& graph, NodeHandle absm) {
    quarn::Node* node = graph.try_get(absm);
    auto* m = node ? node->cast<quarn::AnimationBlendingStateMachine>() : nullptr;
    return m ? &m->machine.get_mut_silent() : nullptr;
}

// `target` must be at least as long as `current`.
void ease(std::span<float> current, std::span<const float> target, float alpha) {
    for (std::size_t i = 0; i < current.size(); ++i) current[i] += alpha * (target[i] - current[i]);
}

void advance_phase(CharacterInstance& rig, float dt) {
    const bool crouched = is_crouched_state(rig.current_animation) || rig.is_crouching;
    const Cycle& c = crouched ? kCrouchedCycle : kStandingCycle;
    // The lower limit keeps the phase running at a standstill. At speed 9 a standing rig would
    // need 1.93 cycles per second and gets 1.50.
    const float rate = std::clamp(rig.world_horizontal_speed / c.reference_speed, 0.5f / c.length, c.top / c.length);
    const float next = rig.loco_phase + rate * dt;
    // 1.05 wraps to 0.05. For a value just below zero rounding can give exactly 1, which the next
    // line folds back so that the phase stays in [0, 1).
    rig.loco_phase = next - std::floor(next);
    if (rig.loco_phase >= 1.0f) rig.loco_phase = 0.0f;
}

void set_phase_times(quarn::Graph& graph, const CharacterInstance& rig) {
    quarn::Node* node = graph.try_get(rig.animation_player);
    quarn::AnimationPlayer* player = node ? node->cast<quarn::AnimationPlayer>() : nullptr;
    if (!player) return;
    quarn::AnimationContainer& animations = player->animations.get_mut_silent();
    for (const auto& [clip, duration] : rig.ring_clip_durations) {
        quarn::AnimationClip* playing = animations.try_get(clip);
        if (!playing) continue;
        // One phase scaled by the clip's own length keeps the strides aligned while clips mix: at
        // 0.5 a 0.933 s clip stands at 0.4665 s, a 2 s clip at 1 s. Speed 0 stops the player from
        // advancing them itself.
        playing->set_time_position(rig.loco_phase * duration);
        playing->set_speed(0.0f);
    }
}

}  // namespace

std::array<float, kLocoClipCount> locomotion_targets(AnimationState state, float move_x, float move_y, float speed,
                                                     bool is_crouching) {
    std::array<float, kLocoClipCount> t{};
    switch (state) {
        case AnimationState::Jumping: t[kJumpStartIndex] = 1.0f; return t;
        case AnimationState::Falling: t[kJumpLoopIndex] = 1.0f; return t;
        case AnimationState::Landing: t[kJumpLandIndex] = 1.0f; return t;
        case AnimationState::Planting:
        case AnimationState::Defusing: t[kKneelIndex] = 1.0f; return t;
        default: break;
    }
    if (!uses_direction_blend(state)) return t;

    // Idle, then the eight directions from forward turning right.
    std::array<float, 9> slots{1.0f};
    const float m = std::min(std::hypot(move_x, move_y), 1.0f);
    if (m >= kDeadZone) {
        slots[0] = std::max(0.0f, 1.0f - m);
        const float w = 1.0f - slots[0];
        // Sectors count from forward towards the right: (0, 1) gives 0 and (1, 0) gives 2, while
        // adding 8 lifts the left side's negative angles. The two nearest directions share the
        // weight: (0.6, 0.8) gives s = 0.82, so forward gets 0.18 and forward-right 0.82. The
        // modulo below lets sector 7 share with forward.
        float s = std::fmod(std::atan2(move_x, move_y) / kSector + 8.0f, 8.0f);
        if (s >= 8.0f) s = 0.0f;
        const int k = static_cast<int>(std::floor(s));
        const float f = s - static_cast<float>(k);
        slots[1 + k] += w * (1.0f - f);
        slots[1 + (k + 1) % 8] += w * f;
    }
    const bool crouched = is_crouched_state(state) || is_crouching;
    const std::size_t base = crouched ? kCrouchBase : kJogBase;
    for (std::size_t i = 0; i < slots.size(); ++i) t[base + i] = slots[i];
    // Speed splits the forward share alone: walk up to 3, jog from 5 to 6, sprint from 9. At 4
    // walk and jog get half each, at 7.5 jog and sprint do. Walk and sprint don't overlap, so the
    // parts add up to `forward`.
    const float forward = t[1];
    if (!crouched && forward > 0.0f) {
        const float walk = 1.0f - std::min(1.0f, std::max(0.0f, (speed - 3.0f) * 0.5f));
        const float sprint = std::min(1.0f, std::max(0.0f, (speed - 6.0f) / 3.0f));
        t[1] = forward * std::max(0.0f, 1.0f - walk - sprint);
        t[kWalkIndex] = forward * walk;
        t[kSprintIndex] = forward * sprint;
    }
    return t;
}

std::array<float, kUpperBodyClipCount> upper_body_targets(AnimationState state, std::optional<WeaponType> weapon,
                                                          float aim_pitch) {
    // The slots follow the first eight entries of kUpperBodyClips. These states win over the
    // weapon held, so a knife's idle gives way to them.
    switch (state) {
        case AnimationState::Shooting: return {0, 0, 0, 0, 0, 1, 0, 0};
        case AnimationState::Reloading: return {0, 0, 0, 0, 1, 0, 0, 0};
        case AnimationState::Throwing: return {0, 0, 0, 0, 0, 0, 1, 0};
        case AnimationState::KnifeAttacking: return {0, 0, 0, 0, 0, 0, 0, 1};
        case AnimationState::Planting:
        case AnimationState::Defusing: return {};
        default: break;
    }
    if (weapon == WeaponType::Knife) return {0, 0, 0, 1, 0, 0, 0, 0};
    // Positive pitch aims down. Neutral stays at 1 beside either direction: a pitch of -0.75 gives
    // p = -0.5 and so 0.5 for up.
    const float p = std::clamp(aim_pitch, -kPitchRange, kPitchRange) / kPitchRange;
    return {1, std::max(0.0f, -p), std::max(0.0f, p), 0, 0, 0, 0, 0};
}

// Divides by the sum so far, not by the total. Mixed in one after another with these factors, the
// poses end up with their true shares: {1, 1, 2} gives 1, 0.5, 0.5, which leaves 0.25, 0.25 and
// 0.5 of the three. The weights must therefore be in blend order. Leading zeros give 0 instead of
// a division by zero.
std::array<float, kLocoClipCount> normalised(std::span<const float> weights) {
    std::array<float, kLocoClipCount> out{};
    float sum = 0.0f;
    for (std::size_t i = 0; i < out.size() && i < weights.size(); ++i) {
        sum += weights[i];
        out[i] = sum > kNormalisationFloor ? weights[i] / sum : 0.0f;
    }
    return out;
}

// Radians at full recoil and jitter 1. For a kind that gives none, update_animation leaves the
// weapon's rotation alone; the knife's 0 still sets it.
std::optional<float> kick_scale(WeaponType kind) {
    switch (kind) {
        case WeaponType::Knife: return 0.0f;
        case WeaponType::Pistol: return 0.05f;
        case WeaponType::BigPistol: return 0.09f;
        case WeaponType::SMG: return 0.03f;
        case WeaponType::Shotgun: return 0.15f;
        case WeaponType::Rifle: return 0.08f;
        case WeaponType::Sniper: return 0.18f;
        default: return std::nullopt;
    }
}

}  // namespace blending

void CharacterInstance::update_animation(quarn::Graph& graph, float dt) {
    // Comes first so that the targets below belong to the new state.
    if (target_animation != current_animation) apply_state_to_absm(graph, target_animation);
    const float alpha = std::clamp(dt / blending::kEaseTime, 0.0f, 1.0f);

    // Death freezes the locomotion weights, while the upper-body weights and the hit reaction
    // below go on easing.
    if (absm.is_some() && current_animation != AnimationState::Dead) {
        const auto targets = blending::locomotion_targets(current_animation, move_x_local, move_y_local,
                                                          world_horizontal_speed, is_crouching);
        blending::ease(current_loco_weights, targets, alpha);
    }

    if (absm.is_some()) {
        const float goal = hit_react_active ? 1.0f : 0.0f;
        const float tau = hit_react_active ? blending::kHitRise : blending::kHitFall;
        // Closes dt / tau of the gap: with dt 0.016 that is 0.32 while a hit is active and 0.08
        // while it fades.
        hit_react_progress += std::min(1.0f, std::max(0.0f, dt / tau)) * (goal - hit_react_progress);
        const auto targets = blending::upper_body_targets(current_animation, current_weapon_type, aim_pitch);
        blending::ease(current_l1_weights, targets, alpha);
    }

    if (!ring_clip_durations.empty() && animation_player.is_some() && current_animation != AnimationState::Dead)
        blending::advance_phase(*this, dt);

    // A held machine reads them when it runs.
    if (!held_pose) write_machine_inputs(graph);

    // From 1 the recoil runs out in a ninth of a second.
    if (recoil_progress > 0.0f) recoil_progress = std::max(0.0f, recoil_progress - blending::kKickDecay * dt);

    if (!current_weapon_type || !graph.is_valid_handle(weapon)) return;
    const auto scale = blending::kick_scale(*current_weapon_type);
    if (!scale) return;
    const float base = *current_weapon_type == WeaponType::Knife ? 0.0f : blending::kGunTurn;
    // A rifle at full recoil and jitter 1 stands at 1.391 + 0.08 = 1.471 rad. The angle is
    // computed afresh from the base, so kicks don't pile up over frames.
    const float angle = base + *scale * recoil_progress * recoil_jitter;
    set_local_rotation(graph, weapon, glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f)));
}

// Copies the rig's weights and phase into the machine and the player without changing the rig, so
// pose_held can call it after a hold with what update_animation has eased meanwhile.
void CharacterInstance::write_machine_inputs(quarn::Graph& graph) const {
    quarn::Machine* machine = blending::machine_of(graph, absm);
    if (machine && current_animation != AnimationState::Dead) {
        const auto params = blending::normalised(current_loco_weights);
        for (std::size_t i = 0; i < params.size(); ++i)
            machine->parameters_mut().set_weight(animation::kLocoClips[i].parameter, params[i]);
    }
    // Upper-body weights are written without normalising, and for a dead rig too.
    if (machine) {
        for (std::size_t i = 0; i < kUpperBodyClipCount; ++i)
            machine->parameters_mut().set_weight(animation::kUpperBodyClips[i].parameter, current_l1_weights[i]);
        // The count serves as the index of the ninth entry, HitReactW, which reaches 0.4 at full
        // progress.
        machine->parameters_mut().set_weight(animation::kUpperBodyClips[kUpperBodyClipCount].parameter,
                                             blending::kHitWeight * hit_react_progress);
    }
    if (!ring_clip_durations.empty() && animation_player.is_some() && current_animation != AnimationState::Dead)
        blending::set_phase_times(graph, *this);
}

}  // namespace game::character
