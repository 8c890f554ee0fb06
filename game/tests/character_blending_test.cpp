/*
 * Checks how movement, weapon and state become animation weights. The target and normalising
 * functions are called directly with tables of inputs; the remaining tests spawn a soldier, set
 * fields on its rig, call update_animation and read back machine parameters, clip times and the
 * weapon's rotation. One update eases the stored weights towards their targets and hands the
 * normalised result to the machine. Weights, phase and recoil carry over between updates, so each
 * table case starts from a new rig.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/graph/graph.hpp"
#include "game/character/animation.hpp"
#include "game/character/blending.hpp"
#include "game/tests/rig_fixture.hpp"

namespace character_blending_test {

using game::character::AnimationState;
using game::character::CharacterInstance;
using game::weapon::WeaponType;
namespace blending = game::character::blending;
namespace animation = game::character::animation;

constexpr float kPi = 3.14159265f;

// One row of input with the weights it should give. In x and y, positive x is right and positive y
// is forward; nonzero lists pairs of input index and weight, and the indices left out must be 0.
struct LocoCase {
    const char* what;
    AnimationState state;
    float x, y, speed;
    bool crouching;
    std::vector<std::pair<std::size_t, float>> nonzero;
};

TEST(CharacterBlending, LocomotionTargetsSplitByDirectionAndSpeed) {
    // 22.5 degrees lies halfway between forward and the diagonal at 45 degrees, so those two
    // inputs get half each.
    const float d22 = 22.5f * kPi / 180.0f;
    // Inputs 1 to 8 are directions in steps of 45 degrees clockwise from forward, so back-left at
    // 225 degrees is 1 + 5 = 6. Straight forward is also split by speed: all on 9 at 2 m/s, all on
    // 1 at 5 m/s, and shared between 1 and 10 at 7.5 m/s. Input shorter than full length leaves
    // the rest on idle: length 0.5 gives 0.5 to input 0. Crouching uses 11 and 12 in the same way.
    const LocoCase cases[] = {
        {"standing still", AnimationState::Idle, 0.03f, 0.03f, 0, false, {{0, 1}}},
        {"forward at 4 m/s", AnimationState::Running, 0, 1, 4, false, {{1, 0.5f}, {9, 0.5f}}},
        {"forward at 7.5 m/s", AnimationState::Running, 0, 1, 7.5f, false, {{1, 0.5f}, {10, 0.5f}}},
        {"forward at 2 m/s", AnimationState::Walking, 0, 1, 2, false, {{9, 1}}},
        {"exactly right", AnimationState::Running, 1, 0, 5, false, {{3, 1}}},
        {"22.5 degrees right", AnimationState::Running, std::sin(d22), std::cos(d22), 5, false, {{1, 0.5f}, {2, 0.5f}}},
        {"half speed back-left while shooting", AnimationState::Shooting, -0.5f * std::sin(kPi / 4), -0.5f * std::cos(kPi / 4), 3, false, {{0, 0.5f}, {6, 0.5f}}},
        {"diagonals are never split by speed", AnimationState::Running, std::sin(kPi / 4), std::cos(kPi / 4), 8, false, {{2, 1}}},
        {"standing state while crouched", AnimationState::Idle, 0, 1, 8, true, {{12, 1}}},
        {"crouch-walking at half input", AnimationState::CrouchWalking, 0, 0.5f, 1, false, {{11, 0.5f}, {12, 0.5f}}},
        {"movement is capped at full input", AnimationState::Running, 0, 3, 5, false, {{1, 1}}},
        {"jumping", AnimationState::Jumping, 0, 1, 5, false, {{20, 1}}},
        {"falling", AnimationState::Falling, 0, 1, 5, false, {{21, 1}}},
        {"landing", AnimationState::Landing, 0, 1, 5, false, {{22, 1}}},
        {"planting", AnimationState::Planting, 0, 0, 0, false, {{24, 1}}},
        {"defusing", AnimationState::Defusing, 0, 0, 0, true, {{24, 1}}},
        {"dead targets nothing", AnimationState::Dead, 0, 0, 0, false, {}},
    };
    for (const LocoCase& c : cases) {
        std::array<float, 25> expected{};
        for (const auto& [i, w] : c.nonzero) expected[i] = w;
        const auto got = blending::locomotion_targets(c.state, c.x, c.y, c.speed, c.crouching);
        // The tolerance covers the rounding of the sine, the cosine and the shortened pi in the
        // inputs.
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], got[i], 1e-5f) << c.what << " " << i;
    }
}

TEST(CharacterBlending, UpperBodyTargetsFollowStateWeaponAndPitch) {
    using T = std::array<float, 8>;
    // Positive pitch looks down. Weight 1 (up) and weight 2 (down) are added beside the neutral
    // aim at index 0 and grow with pitch up to 1.5, so -0.75 gives 0.5 up and 1.6 is capped at 1.
    // A knife in hand or an action such as reloading sets one other weight and ignores pitch.
    // Planting leaves all eight at 0.
    const struct {
        const char* what;
        AnimationState state;
        std::optional<WeaponType> weapon;
        float pitch;
        T expected;
    } cases[] = {
        {"rifle level", AnimationState::Idle, WeaponType::Rifle, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"rifle looking down", AnimationState::Walking, WeaponType::Rifle, 1.6f, {1, 0, 1, 0, 0, 0, 0, 0}},
        {"rifle looking up", AnimationState::Idle, WeaponType::Rifle, -1.5f, {1, 1, 0, 0, 0, 0, 0, 0}},
        {"empty hands half up", AnimationState::CrouchIdle, std::nullopt, -0.75f, {1, 0.5f, 0, 0, 0, 0, 0, 0}},
        {"knife", AnimationState::Running, WeaponType::Knife, 1.0f, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"dead aims like idle", AnimationState::Dead, WeaponType::Pistol, 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"shooting", AnimationState::Shooting, WeaponType::Knife, 1, {0, 0, 0, 0, 0, 1, 0, 0}},
        {"reloading", AnimationState::Reloading, WeaponType::SMG, 1, {0, 0, 0, 0, 1, 0, 0, 0}},
        {"throwing", AnimationState::Throwing, WeaponType::HE, 1, {0, 0, 0, 0, 0, 0, 1, 0}},
        {"knife attack", AnimationState::KnifeAttacking, WeaponType::Knife, 1, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"planting", AnimationState::Planting, WeaponType::Bomb, 1, {}},
    };
    for (const auto& c : cases) {
        const auto got = blending::upper_body_targets(c.state, c.weapon, c.pitch);
        // Eight targets are compared although the upper-body layer has nine inputs; the hit
        // reaction is the ninth and follows hit_react_progress instead.
        for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(c.expected[i], got[i], 1e-6f) << c.what << " " << i;
    }
}

TEST(CharacterBlending, WeightsAreNormalisedByTheirRunningSum) {
    // Each weight is divided by the sum of the weights up to and including itself: 0.5 and 0.5
    // become 0.5 / 0.5 = 1 and 0.5 / 1 = 0.5. Mixing poses one after another with these factors
    // gives each its original share. A running sum close to zero, as with 0.0000005, yields 0 and
    // not 1, which also avoids dividing by zero.
    const struct {
        std::vector<float> weights;
        std::vector<float> expected;
    } cases[] = {
        {{0.5f, 0.5f}, {1, 0.5f}},
        {{0, 0.25f, 0.75f}, {0, 1, 0.75f}},
        {{0.0000005f, 1}, {0, 1}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<float> w = c.weights;
        // Padded to the 25 locomotion inputs; the trailing zeros must stay 0 although the running
        // sum before them is not.
        w.resize(25, 0.0f);
        const auto got = blending::normalised(w);
        for (std::size_t i = 0; i < 25; ++i)
            EXPECT_NEAR(i < c.expected.size() ? c.expected[i] : 0.0f, got[i], 1e-6f) << i;
    }
}

// A spawned soldier whose machine parameters and clips are read back.
struct Rig {
    // Must stay above rig, whose initialiser spawns into this scene.
    quarn::Scene scene = quarn::Scene::create();
    CharacterInstance rig = rig_fixture::spawn_soldier(scene);
    quarn::Graph& graph() { return scene.graph; }
    float param(std::string_view name) {
        return graph()[rig.absm].cast<quarn::AnimationBlendingStateMachine>()->machine->parameters().weight(name).value();
    }
    const quarn::AnimationClip& clip(game::character::ClipHandle h) {
        return graph()[rig.animation_player].cast<quarn::AnimationPlayer>()->animations->get(h);
    }
    // The angle of a unit quaternion is twice the arc cosine of w. The absolute value treats q and
    // -q as the same turn, and the cap at 1 keeps rounding from producing NaN. The axis is not
    // part of the result.
    float weapon_turn() { return 2.0f * std::acos(std::min(1.0f, std::abs(graph()[rig.weapon].base().local_transform().rotation()->w))); }
};

TEST(CharacterBlending, WeightsEaseOverEightyMillisecondsAndReachTheMachine) {
    // Weights move in a straight line by dt / 0.08: after 0.04 s idle has fallen from 1 to 0.5 and
    // forward has risen to 0.5. A longer step stops at the target, and a step of 0 changes
    // nothing.
    const struct {
        float dt;
        float idle, forward;
    } cases[] = {{0.04f, 0.5f, 0.5f}, {0.08f, 0, 1}, {0.5f, 0, 1}, {0.0f, 1, 0}};
    for (const auto& c : cases) {
        Rig r;
        r.rig.move_y_local = 1.0f;
        r.rig.world_horizontal_speed = 5.0f;
        r.rig.update_animation(r.graph(), c.dt);
        EXPECT_NEAR(c.idle, r.rig.current_loco_weights[0], 1e-6f) << c.dt;
        EXPECT_NEAR(c.forward, r.rig.current_loco_weights[1], 1e-6f) << c.dt;
        // The machine gets the weights divided by their running sum, not the eased ones. At 0.04 s
        // idle is 0.5 / 0.5 = 1 and forward is 0.5 / (0.5 + 0.5) = 0.5. The conditions cover
        // weights of 0, which stay 0.
        EXPECT_NEAR(c.idle > 0 ? 1.0f : 0.0f, r.param("LocoGroundIdleW"), 1e-6f) << c.dt;
        EXPECT_NEAR(c.forward > 0 ? c.forward / (c.idle + c.forward) : 0.0f, r.param("LocoGroundFwdW"), 1e-6f) << c.dt;
    }

    // Standing still settles on idle alone.
    Rig r;
    // 0.3 s is well past the 80 ms ease, so the weights have landed on their targets and can be
    // compared exactly.
    for (int i = 0; i < 3; ++i) r.rig.update_animation(r.graph(), 0.1f);
    EXPECT_EQ(1.0f, r.param("LocoGroundIdleW"));
    for (std::size_t i = 1; i < 25; ++i) EXPECT_EQ(0.0f, r.param(animation::kLocoClips[i].parameter)) << i;
    EXPECT_EQ(1.0f, r.param("AimNeutralW"));
}

TEST(CharacterBlending, HitReactionRisesFastAndFallsSlowly) {
    Rig r;
    // The rise takes 0.05 s, so 0.025 s gives 0.5; the fall takes 0.2 s, so 0.1 s goes from 1 to
    // 0.5. The parameter is 0.2 at half progress both ways, so it depends on the progress and not
    // on its direction.
    r.rig.hit_react_active = true;
    r.rig.update_animation(r.graph(), 0.025f);
    EXPECT_NEAR(0.5f, r.rig.hit_react_progress, 1e-6f);
    EXPECT_NEAR(0.2f, r.param("HitReactW"), 1e-6f);
    // This step alone is worth a full rise, so progress would reach 1.5 if it were not held at 1.
    r.rig.update_animation(r.graph(), 0.05f);
    EXPECT_NEAR(1.0f, r.rig.hit_react_progress, 1e-6f);
    r.rig.hit_react_active = false;
    r.rig.update_animation(r.graph(), 0.1f);
    EXPECT_NEAR(0.5f, r.rig.hit_react_progress, 1e-6f);
    EXPECT_NEAR(0.2f, r.param("HitReactW"), 1e-6f);
}

TEST(CharacterBlending, DirectionalClipsShareOnePhaseThatAdvancesWithSpeed) {
    const struct {
        const char* what;
        AnimationState state;
        bool crouching;
        float speed;
        // The rate follows speed between two bounds. Upright they are 0.5 / 0.933, about 0.54, and
        // 1.4 / 0.933, about 1.5. Crouching has a lower bound of 0.25, and either the crouched
        // state or the flag selects it.
        float rate;  // cycles per second
    } cases[] = {
        {"crouch-walking slowly: lower bound", AnimationState::CrouchWalking, false, 0.1f, 0.25f},
        {"crouch-walking at 0.44 m/s", AnimationState::CrouchWalking, false, 0.44f, 0.5f},
        {"crouched flag in a standing state", AnimationState::Walking, true, 0.44f, 0.5f},
        {"running at 9.33 m/s: capped", AnimationState::Running, false, 9.33f, 1.4f / 0.933f},
        {"standing still: lower bound", AnimationState::Idle, false, 0, 0.5f / 0.933f},
        {"dead: no phase", AnimationState::Dead, false, 5, 0},
    };
    for (const auto& c : cases) {
        Rig r;
        // The current and the target state are both set beforehand, so the update measured below
        // does not enter a new state.
        r.rig.apply_state_to_absm(r.graph(), c.state);
        r.rig.target_animation = c.state;
        r.rig.is_crouching = c.crouching;
        r.rig.world_horizontal_speed = c.speed;
        r.rig.loco_phase = 0.9f;
        r.rig.update_animation(r.graph(), 0.4f);
        // The phase wraps at 1: from 0.9, 0.5 cycles per second for 0.4 s gives 1.1, which becomes
        // 0.1. A rate of 0 leaves 0.9.
        const float phase = std::fmod(0.9f + c.rate * 0.4f, 1.0f);
        EXPECT_NEAR(phase, r.rig.loco_phase, 1e-5f) << c.what;
        if (c.state == AnimationState::Dead) continue;
        for (const auto& [h, duration] : r.rig.ring_clip_durations) {
            const auto& clip = r.clip(h);
            // The clips do not advance by themselves. Each is placed at the same fraction of its
            // own duration, measured from the start of its slice, so clips of different lengths
            // stay in step while they are blended.
            EXPECT_EQ(0.0f, clip.speed()) << c.what;
            EXPECT_NEAR(clip.time_slice().start + phase * duration, clip.time_position(), 1e-4f) << c.what;
        }
    }
}

TEST(CharacterBlending, ADeadRigKeepsItsLocomotionButEasesItsUpperBody) {
    Rig r;
    r.rig.move_y_local = 1.0f;
    // Half of the 80 ms ease leaves idle and forward at 0.5 each. Stopping midway matters: weights
    // already at their targets would look unchanged even if death did not freeze them.
    r.rig.update_animation(r.graph(), 0.04f);
    const std::vector<float> before = r.rig.current_loco_weights;
    r.rig.target_animation = AnimationState::Dead;
    r.rig.current_weapon_type = WeaponType::Knife;
    r.rig.update_animation(r.graph(), 0.04f);
    EXPECT_EQ(AnimationState::Dead, r.rig.current_animation);
    EXPECT_EQ(before, r.rig.current_loco_weights);
    // The upper body goes on easing towards the knife pose at index 3: half the ease time takes
    // neutral from 1 to 0.5 and the knife from 0 to 0.5.
    EXPECT_NEAR(0.5f, r.rig.current_l1_weights[0], 1e-6f);
    EXPECT_NEAR(0.5f, r.rig.current_l1_weights[3], 1e-6f);
}

TEST(CharacterBlending, TheWeaponTurnsWithTheFiringKick) {
    // The turn of the weapon at rest. A full sniper kick adds 0.18 and brings it to exactly a
    // quarter turn.
    const float base = kPi / 2 - 0.18f;
    const struct {
        const char* what;
        std::optional<WeaponType> weapon;
        float progress, jitter, dt;
        float turn;
        float progress_after;
    } cases[] = {
        {"sniper shot", WeaponType::Sniper, 1, 1, 0, kPi / 2, 1},
        {"sniper half decayed", WeaponType::Sniper, 1, 1, 1.0f / 18.0f, base + 0.09f, 0.5f},
        {"decayed within 1/9 s", WeaponType::Sniper, 1, 1, 0.12f, base, 0},
        {"rifle with jitter", WeaponType::Rifle, 0.5f, 2, 0, base + 0.08f, 0.5f},
        {"knife stands upright", WeaponType::Knife, 1, 1, 0, 0, 1},
    };
    // The kick is strength times progress times jitter: 0.08 * 0.5 * 2 = 0.08 for the rifle.
    // Progress falls by 9 per second and stops at 0, and it falls before the turn is computed:
    // after 1/18 s it is 0.5, and the sniper row already expects 0.18 * 0.5 = 0.09.
    for (const auto& c : cases) {
        Rig r;
        r.rig.current_weapon_type = c.weapon;
        r.rig.recoil_progress = c.progress;
        r.rig.recoil_jitter = c.jitter;
        r.rig.update_animation(r.graph(), c.dt);
        EXPECT_NEAR(c.turn, r.weapon_turn(), 1e-5f) << c.what;
        EXPECT_NEAR(c.progress_after, r.rig.recoil_progress, 1e-6f) << c.what;
    }
    // Grenades and no weapon leave the node alone.
    for (const std::optional<WeaponType> kind : {std::optional(WeaponType::HE), std::optional<WeaponType>()}) {
        Rig r;
        r.rig.current_weapon_type = kind;
        // A full kick is pending, so a turn of 0 shows that the weapon node was not rotated at
        // all, not merely that there was no recoil to apply.
        r.rig.recoil_progress = 1;
        r.rig.update_animation(r.graph(), 0);
        EXPECT_EQ(0.0f, r.weapon_turn());
    }
}

}  // namespace character_blending_test
