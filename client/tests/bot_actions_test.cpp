// The bot brain's aim, steering, grenades and action execution, and the
// repeatability of its choices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "client/tests/bot_test_support.hpp"

namespace bot_actions_test {

using namespace bot_test_support;
using client::AimSourceKind;
using client::BotAction;
using client::BotBrain;
namespace roll = client::bot_roll;

// Turns the view as the movement step would for the brain's mouse delta.
void apply_look(client::BotContext& ctx, glm::vec2 mouse) {
    // One mouse unit turns the view 0.002 rad. Moving right lowers yaw, so mouse.x = -10 raises it
    // by 0.02.
    ctx.yaw -= 0.002f * mouse.x;
    ctx.pitch += 0.002f * mouse.y;
}

TEST(BotAim, DampedChaseSettlesWithoutOvershoot) {
    for (const float goal_yaw : {0.3f, -1.2f, 3.0f}) {
        World w;
        BotBrain b = living_brain();
        b.current_action = BotAction::HoldAngle;  // no path drift
        // Yaw 0 looks along +Z, and the point lies 10 m away on the goal's bearing: a goal of 0.3
        // gives x = 2.96 and z = 9.55.
        const glm::vec3 point = glm::vec3(10.0f * std::sin(goal_yaw), 1.7f, 10.0f * std::cos(goal_yaw));
        float prev_error = std::abs(goal_yaw);
        for (int i = 0; i < 2000; ++i) {
            // Closes the loop: the turn asked for in this tick changes the yaw the brain sees in
            // the next.
            apply_look(w.ctx, b.compute_aim_toward(w.ctx, point));
            const float error = goal_yaw - w.ctx.yaw;
            // Multiplying by the goal makes one check serve both directions. For a goal of -1.2
            // and a yaw of -1.0 the error is -0.2 and the product 0.24; the product turns negative
            // once the view has passed the goal.
            EXPECT_GE(error * goal_yaw, -1e-6f) << "passed the goal at tick " << i;
            EXPECT_LE(std::abs(error), prev_error + 1e-6f);
            prev_error = std::abs(error);
        }
        EXPECT_NEAR(goal_yaw, w.ctx.yaw, 1e-3f);
    }
}

// The damped step chases a point at most the step limit away: errors at or
// beyond the limit give the same step, a smaller one a smaller step.
TEST(BotAim, StepLimitBySkillAndTrackingLag) {
    struct Case {
        float skill;
        bool lagging;
        float limit;
    };
    // The limits are in radians. At skill 0, tracking lag brings the limit down from 0.15 to
    // 0.067375; at skill 1 the lagging limit is 0.1225.
    for (const Case c : {Case{0.0f, true, 0.067375f}, Case{0.0f, false, 0.15f}, Case{1.0f, true, 0.1225f}}) {
        // Builds a fresh world and brain for each measurement, so no turning speed from an earlier
        // step gets into the damped result.
        const auto first_step = [&](float error) {
            World w;
            BotBrain b = living_brain();
            b.current_action = BotAction::HoldAngle;
            b.skill = c.skill;
            b.tracking_lag_timer = c.lagging ? 0.1f : 0.0f;
            const glm::vec3 point(10.0f * std::sin(error), 1.7f, 10.0f * std::cos(error));
            return b.compute_aim_toward(w.ctx, point).x;
        };
        EXPECT_NEAR(first_step(c.limit), first_step(1.0f), 1e-4f) << c.limit;
        EXPECT_NEAR(first_step(c.limit), first_step(2.5f), 1e-4f) << c.limit;
        // Shows that the limit is not set too high: an error 10 percent below it must already give
        // a visibly smaller step.
        EXPECT_GT(std::abs(first_step(c.limit)), std::abs(first_step(c.limit * 0.9f)) + 1e-4f) << c.limit;
    }
}

TEST(BotAim, MouseDeltaIsClampedInThink) {
    World w;
    w.add(2, Team::Blue, at_bearing(40.0f, 10.0f), true);
    BotBrain b = living_brain();
    // The view is never turned in this loop, so the aim error doesn't close and the clamp stays
    // under load. The bound of 3.9062498 units is 0.0078125 rad a tick, or 1.5 rad a second at 192
    // ticks.
    for (int i = 0; i < 200; ++i) {
        const game::PlayerInput in = b.think(w.ctx);
        EXPECT_LE(std::abs(in.mouse_delta.x), 3.9062498f);
        EXPECT_LE(std::abs(in.mouse_delta.y), 3.9062498f);
        // Once the brain has picked a target, the next tick reports that target as visible.
        w.ctx.target_visible = b.target_id.has_value();
    }
}

// Each level adds one source below the ones before; the highest present wins.
TEST(BotAim, AimSourcePriority) {
    struct Case {
        int level;
        std::optional<AimSourceKind> kind;
    };
    // DangerSpot and LastKnown appear twice because their rank depends on the data. Damage 10
    // ticks old beats a last known position, while damage 1000 ticks old ranks below a heard
    // sighting. A target that is merely set, with no remembered position, comes last.
    const Case cases[] = {
        {0, AimSourceKind::KillConfirm}, {1, AimSourceKind::VisibleTarget}, {2, AimSourceKind::DangerSpot},
        {3, AimSourceKind::LastKnown},   {4, AimSourceKind::HeardSighting}, {5, AimSourceKind::DangerSpot},
        {6, AimSourceKind::Opening},     {7, AimSourceKind::FlowAhead},     {8, AimSourceKind::Watch},
        {9, AimSourceKind::LastKnown},   {10, std::nullopt},
    };
    for (const Case& c : cases) {
        World w;
        BotBrain b = living_brain();
        const int l = c.level;
        // A case at level l sets up its own source and those ranked below it. Level 4, for
        // example, fills in 4, 5, 6, 7 and 9, and the sighting must win over the rest.
        const auto on = [&](int level) { return l <= level; };
        if (on(0)) {
            b.kill_confirm_timer_sec = 0.2f;
            b.kill_confirm_pos = glm::vec3(0, 1, 3);
        }
        if (on(9)) {
            // Levels 0 and 1 share this enemy with level 9; it is visible up to level 1 and hidden
            // after that, so level 1 has no block of its own.
            w.add(2, Team::Blue, glm::vec3(0, 0, 20), l <= 1);
            b.target_id = PlayerId{2};
            w.ctx.target_visible = l <= 1;
        }
        if (on(2)) b.damage_sources.push_back({glm::vec3(0, 0, -20), b.tick - 10});
        if (on(3)) {
            b.last_known_target_pos = glm::vec3(5, 1.5f, 5);
            b.los_lost_timer = 1.0f;
        }
        if (on(4))
            b.sightings[PlayerId{5}] = client::SightingEntry{{glm::vec3(-5, 0, 5), b.tick - 20}, client::SoundEventKind::Footstep};
        if (on(5)) b.damage_sources.push_back({glm::vec3(3, 0, 20), b.tick - 1000});
        if (on(6)) {
            // An opening is a far probe between near ones: 9 m ahead with 3 m on both sides. The
            // sixteen probes form a ring, so 15 is the other neighbour of 0.
            w.ctx.probe_distances[0] = 9.0f;
            w.ctx.probe_distances[1] = 3.0f;
            w.ctx.probe_distances[15] = 3.0f;
        } else if (l >= 9) {
            // Closes off every direction for levels 9 and 10. With the probes left open Watch
            // would apply, and it outranks the bare target of level 9.
            w.ctx.probe_distances.fill(2.0f);
        }
        if (on(7)) b.smoothed_flow_direction = glm::vec3(1, 0, 0);
        const auto src = b.effective_aim_source(w.ctx);
        ASSERT_EQ(c.kind.has_value(), src.has_value()) << l;
        if (src) {
            EXPECT_EQ(*c.kind, src->kind) << l;
        }
    }
}

TEST(BotSteering, AllProbesBlockedStandsStill) {
    World w;
    w.ctx.probe_distances.fill(1.0f);
    BotBrain b = living_brain();
    // A slot committed to earlier must be dropped when nothing is open, or the bot would keep to a
    // direction it can't walk in.
    b.plan_commit_slot = 3;
    game::PlayerInput in;
    in.forward = true;
    b.plan_movement(w.ctx, in);
    EXPECT_FALSE(in.forward || in.backward || in.left || in.right);
    EXPECT_FALSE(b.plan_commit_slot);
}

TEST(BotSteering, LedgesTheFlowLeadsOverDoNotBlock) {
    struct Case {
        float ledge_m;
        std::optional<client::FlowAction> action;
        bool forward_kept;
    };
    // The flow leads straight ahead, along probe 0. A 1.5 m ledge there is let through, a 1.0 m
    // one blocks, and the same 1.0 m is let through again when the flow asks for a jump.
    for (const Case c : {Case{1.5f, std::nullopt, true}, Case{1.0f, std::nullopt, false},
                         Case{1.0f, client::FlowAction::Jump, true}}) {
        World w;
        w.ctx.probe_distances[0] = c.ledge_m;
        w.ctx.goal_flow = glm::vec3(0, 0, 1);
        w.ctx.goal_flow_action = c.action;
        BotBrain b = living_brain();
        game::PlayerInput in;
        in.forward = true;
        b.plan_movement(w.ctx, in);
        // A blocked front turns the walk onto the best open probe.
        EXPECT_EQ(c.forward_kept, !b.plan_commit_slot.has_value()) << c.ledge_m;
        EXPECT_EQ(c.forward_kept, !in.right) << c.ledge_m;
    }
}

TEST(BotSteering, JumpFlowPressesJumpTwoTicksInFour) {
    World w;
    w.ctx.goal_flow = glm::vec3(0, 0, 1);
    w.ctx.goal_flow_action = client::FlowAction::Jump;
    BotBrain b = living_brain();
    for (std::uint64_t t = 100; t < 108; ++t) {
        // The press pattern comes from the tick number, and plan_movement is called here without
        // think, so the test sets the tick itself. Ticks 100 and 101 press, 102 and 103 release,
        // and 104 presses again.
        b.tick = t;
        game::PlayerInput in;
        in.forward = true;
        b.plan_movement(w.ctx, in);
        EXPECT_EQ((t & 2) == 0, in.jump) << t;
    }
}

TEST(BotSteering, WallOnOneSideStrafesTowardTheOpenSide) {
    World w;
    w.ctx.probe_distances[12] = 3.0f;  // wall on the left
    BotBrain b = living_brain();
    int right_ticks = 0;
    for (int i = 0; i < 100; ++i) {
        game::PlayerInput in;
        in.forward = true;
        b.plan_movement(w.ctx, in);
        EXPECT_FALSE(in.left);
        right_ticks += in.right ? 1 : 0;
    }
    // The strafe may pause on some ticks, so 70 of 100 are enough, but it may not go left on even
    // one.
    EXPECT_GE(right_ticks, 70);
}

TEST(BotSteering, SpawnSpreadSideFollowsTheSeedParity) {
    for (const std::uint64_t seed : {10u, 11u}) {
        World w;
        BotBrain b = brain(seed);
        b.tick = 100;
        // With both ticks equal the bot has spawned this very tick, when the spread applies. An
        // even seed goes right, an odd one left.
        b.life_started_tick = 100;
        game::PlayerInput in;
        b.apply_teammate_separation(w.ctx, in);
        EXPECT_EQ(seed % 2 == 0, in.right) << seed;
        EXPECT_EQ(seed % 2 == 1, in.left) << seed;
    }
}

TEST(BotSteering, StandingStillGetsStuckThenUnsticksLongerAtTheSameSpot) {
    World w;
    w.ctx.round_live = true;
    w.ctx.probe_distances[12] = 2.0f;  // the right is more open
    BotBrain b = living_brain();
    std::vector<std::pair<int, float>> events;  // tick index, unstick duration
    std::uint32_t count = 0;
    for (int i = 0; i < 1200; ++i) {
        const game::PlayerInput in = b.think(w.ctx);
        // A rise in stuck_count is the one sign of a new event, so the previous count is kept from
        // tick to tick.
        if (b.stuck_count > count) {
            events.emplace_back(i, b.unstick_timer);
            EXPECT_GT(b.unstick_yaw_delta, 0.0f);
        }
        count = b.stuck_count;
        // Leaves out the tick on which the event was noticed; from the next one on the bot must
        // back off for as long as the timer runs.
        if (b.unstick_timer > 0.0f && events.size() && i > events.back().first) {
            EXPECT_TRUE(in.backward);
            EXPECT_FALSE(in.forward);
        }
    }
    ASSERT_GE(events.size(), 2u);
    // The index starts at 0, so this is the 288th tick: 1.5 s of standing still at 192 ticks a
    // second.
    EXPECT_EQ(287, events[0].first);
    // Seen after the event's own tick of backing off.
    EXPECT_NEAR(1.5f - 1.0f / 192.0f, events[0].second, 1e-6f);
    // Getting stuck again at the same spot doubles the time from 1.5 s to 3 s.
    EXPECT_NEAR(3.0f - 1.0f / 192.0f, events[1].second, 1e-6f);
    // 288 ticks are 1.5 s. A turn of this size per tick, held that long, must add up to at least
    // 0.78 rad, just under 45 degrees.
    const float first_turn = 288.0f * std::abs(b.unstick_yaw_delta);
    EXPECT_GE(first_turn, 0.78f);
}

TEST(BotSteering, MovingOnIsNeverStuck) {
    World w;
    w.ctx.round_live = true;
    BotBrain b = living_brain();
    for (int i = 0; i < 1000; ++i) {
        b.think(w.ctx);
        // Moves the bot by hand, whatever keys the brain presses: 0.02 m a tick is 3.84 m/s. The
        // 1000 ticks are more than three times the 288 that standing still needs to count as
        // stuck.
        w.ctx.position.x += 0.02f;
    }
    EXPECT_EQ(0u, b.stuck_count);
}

TEST(BotGrenades, ThrowPressesAtFiftyEightAndIdlesAfterAHundred) {
    struct Case {
        float target_m;
        bool short_throw;
    };
    // The distance picks the button: 8 m is a short throw on secondary fire, 20 m a full one on
    // fire.
    for (const Case c : {Case{8.0f, true}, Case{20.0f, false}}) {
        World w;
        BotBrain b = living_brain();
        // Takes the personal scatter out of the throw, so the distance to the target is exactly
        // target_m.
        b.grenade_target_offset = glm::vec3(0.0f);
        b.kill_confirm_timer_sec = 100.0f;  // an aim source that stays put
        b.kill_confirm_pos = glm::vec3(0, 0, c.target_m);
        b.current_action = BotAction::ThrowFlash;
        // Both timers outlast the run of at most 121 ticks, about 0.63 s, so neither the aim
        // source nor the action changes in the middle of a throw.
        b.action_commitment_timer = 10.0f;
        const std::uint64_t start = b.tick;
        const game::PlayerInput first = b.think(w.ctx);
        EXPECT_EQ(std::optional<std::uint8_t>(5), first.weapon_slot);
        std::vector<std::uint64_t> presses;
        std::optional<std::uint64_t> idle_after;
        for (int i = 0; i < 120; ++i) {
            // Read before think, which moves the tick on, so that a press is booked on the tick
            // that made it.
            const std::uint64_t t = b.tick;
            const game::PlayerInput in = b.think(w.ctx);
            if (in.fire || in.secondary_fire) {
                presses.push_back(t);
                EXPECT_EQ(c.short_throw, in.secondary_fire);
                EXPECT_EQ(!c.short_throw, in.fire);
            }
            if (!idle_after && std::holds_alternative<client::grenade_phase::Idle>(b.grenade_phase)) idle_after = t;
            if (idle_after) break;
        }
        // Comparing the whole list also demands that the button goes down on one tick only.
        EXPECT_EQ(std::vector<std::uint64_t>{start + 58}, presses);
        EXPECT_EQ(std::optional<std::uint64_t>(start + 100), idle_after);
        EXPECT_EQ(std::optional<std::uint64_t>(start + 58), b.last_grenade_tick);
    }
}

TEST(BotGrenades, WithoutAimSourceTheThrowGoesTenMetresAlongZ) {
    World w;
    // Walls at 2 m all round leave the brain without an opening or a watch direction to aim at.
    w.ctx.probe_distances.fill(2.0f);
    BotBrain b = living_brain();
    // A switch with a count of 1 ends in the next think, so a single call reaches the aiming
    // phase.
    b.grenade_phase = client::grenade_phase::Switching{7, 1};
    b.think(w.ctx);
    const auto* aiming = std::get_if<client::grenade_phase::Aiming>(&b.grenade_phase);
    ASSERT_TRUE(aiming);
    EXPECT_EQ(glm::vec3(0, 2, 10), aiming->target_pos);
    EXPECT_TRUE(aiming->short_throw);
}

TEST(BotGrenades, PlannedPointsBySlot) {
    struct Case {
        std::uint8_t slot;
        glm::vec3 expected;
    };
    // The aim point is (0, 0, 30). Slot 6 goes half way there, to z = 15; slot 5 goes 2.5 m above
    // it and slot 8 1 m below it. Slot 7 ignores it and takes the enemy centroid lowered by 0.5 m,
    // from 1.55 to 1.05.
    for (const Case c : {Case{6, glm::vec3(0, 0, 15)}, Case{5, glm::vec3(0, 2.5f, 30)}, Case{8, glm::vec3(0, -1, 30)},
                         Case{7, glm::vec3(4, 1.05f, 4)}}) {
        World w;
        BotBrain b = living_brain();
        b.grenade_target_offset = glm::vec3(0.0f);
        b.enemy_centroid = glm::vec3(4, 1.55f, 4);
        b.kill_confirm_timer_sec = 100.0f;
        b.kill_confirm_pos = glm::vec3(0, 0, 30);
        b.grenade_phase = client::grenade_phase::Switching{c.slot, 1};
        b.think(w.ctx);
        const auto* aiming = std::get_if<client::grenade_phase::Aiming>(&b.grenade_phase);
        ASSERT_TRUE(aiming);
        EXPECT_NEAR(0.0f, glm::distance(c.expected, aiming->target_pos), 1e-5f) << int(c.slot);
    }
}

// An engaged bot facing a visible enemy 10 m ahead (or 4 m).
struct Fight {
    World w;
    BotBrain b = living_brain();
    // Puts the brain straight into the middle of a fight: the enemy is already its target and
    // already seen, and the reaction timer has run out, so the tick counts in the tests start at
    // the first call of tick.
    Fight(float dist, client::StrafePhase phase, float enemy_facing_yaw = 0.0f) {
        w.add(2, Team::Blue, glm::vec3(0, 0, dist), true, enemy_facing_yaw);
        w.ctx.target_visible = true;
        w.ctx.round_live = true;
        b.target_id = PlayerId{2};
        b.seen_enemies.insert(PlayerId{2});
        b.current_action = BotAction::Engage;
        b.strafe_phase = phase;
        b.reaction_timer = 0.0f;
    }
    game::PlayerInput tick() {
        const game::PlayerInput in = b.think(w.ctx);
        // Cleared after each think, so that from the second tick on the context reports no weapon
        // switch in progress.
        w.ctx.switching = false;
        return in;
    }
};

TEST(BotEngage, FireButtonAtMostEveryFourTicksAndNotWhileStrafingFar) {
    struct Case {
        float dist;
        client::StrafePhase phase;
        bool fires;
    };
    // The phases last 1000 ticks, longer than the 300 played, so each case stays in its phase.
    // Moving holds fire at 10 m but not at 4 m.
    const Case cases[] = {
        {10.0f, client::strafe_phase::Standing{1000, false}, true},
        {10.0f, client::strafe_phase::Moving{1000, true}, false},
        {4.0f, client::strafe_phase::Moving{1000, true}, true},
    };
    for (const Case& c : cases) {
        Fight f(c.dist, c.phase);
        std::vector<int> presses;
        for (int i = 0; i < 300; ++i)
            if (f.tick().fire) presses.push_back(i);
        EXPECT_EQ(c.fires, !presses.empty()) << c.dist;
        for (std::size_t i = 1; i < presses.size(); ++i) EXPECT_GE(presses[i] - presses[i - 1], 4) << c.dist;
    }
}

TEST(BotEngage, JinksAfterTwentyEightStandingTicksWhenAimedAt) {
    struct Case {
        float enemy_facing_yaw;
        std::optional<int> jink_tick;
    };
    // 3.1415927 turns the enemy toward the bot; 0.2 rad off is outside the cone.
    for (const Case c : {Case{3.1415927f, 27}, Case{3.1415927f - 0.2f, std::nullopt}}) {
        Fight f(10.0f, client::strafe_phase::Standing{1000, false}, c.enemy_facing_yaw);
        f.b.standing_elapsed_ticks = 0;
        std::optional<int> jinked;
        for (int i = 0; i < 100 && !jinked; ++i) {
            f.tick();
            if (std::holds_alternative<client::strafe_phase::Moving>(f.b.strafe_phase)) jinked = i;
        }
        EXPECT_EQ(c.jink_tick, jinked);
        if (jinked) {
            // The loop stops on the tick of the jink, so the cooldown is still at its full 192
            // ticks, one second.
            EXPECT_EQ(192u, f.b.reactive_jink_cooldown_ticks);
        }
    }
}

TEST(BotEngage, StrafingKeepsDistanceByWeaponBands) {
    struct Case {
        float dist;
        bool forward;
        bool backward;
    };
    // At 40 m the bot closes in, at 4 m it backs away, and at 15 m it just strafes.
    for (const Case c : {Case{40.0f, true, false}, Case{4.0f, false, true}, Case{15.0f, false, false}}) {
        Fight f(c.dist, client::strafe_phase::Moving{1000, true});
        // Lowers the enemy by the brain's own aim height offset, so the two cancel out.
        f.w.remotes[PlayerId{2}].position.y = -f.b.aim_height_offset;
        const game::PlayerInput in = f.tick();
        EXPECT_EQ(c.forward, in.forward) << c.dist;
        EXPECT_EQ(c.backward, in.backward) << c.dist;
        EXPECT_TRUE(in.right);
        EXPECT_TRUE(in.walk);
    }
}

TEST(BotActions, PlantingInTheZoneAsksForTheBombAndHoldsStill) {
    World w;
    w.ctx.round_live = true;
    w.ctx.carrying_bomb = true;
    w.ctx.in_bomb_zone = true;
    w.ctx.plant_targets = {glm::vec3(0.0f)};
    BotBrain b = living_brain();
    b.current_action = BotAction::Plant;
    b.action_commitment_timer = 4.0f;
    // A single think must already ask for slot 4 and hold fire and crouch together, with neither
    // the view nor the feet moving.
    const game::PlayerInput in = b.think(w.ctx);
    EXPECT_EQ(std::optional<std::uint8_t>(4), in.weapon_slot);
    EXPECT_TRUE(in.fire);
    EXPECT_TRUE(in.crouch);
    EXPECT_EQ(glm::vec2(0.0f), in.mouse_delta);
    EXPECT_FALSE(in.forward);
}

TEST(BotActions, ReloadingBacksOffFromANearTarget) {
    for (const float dist : {10.0f, 20.0f}) {
        World w;
        w.add(2, Team::Blue, glm::vec3(0, 0, dist), false);
        BotBrain b = living_brain();
        b.target_id = PlayerId{2};
        b.seen_enemies.insert(PlayerId{2});
        b.current_action = BotAction::Reload;
        b.action_commitment_timer = 1.0f;
        const game::PlayerInput in = b.think(w.ctx);
        EXPECT_TRUE(in.reload);
        // The line lies between the two cases: backing off starts below 15 m, so 10 m does and 20
        // m does not.
        EXPECT_EQ(dist < 15.0f, in.backward) << dist;
    }
}

TEST(BotActions, HoldingWithoutThreatsScansAroundTheAnchor) {
    World w;
    BotBrain b = living_brain();
    b.current_action = BotAction::HoldAngle;
    // Longer than the 1536 ticks, or 8 s, of the loop, so the bot goes on holding throughout.
    b.action_commitment_timer = 100.0f;
    // Anchor and starting view agree, so the movement seen is the scan itself and not a turn
    // towards the anchor.
    b.hold_anchor_yaw = 1.0f;
    w.ctx.yaw = 1.0f;
    for (int i = 0; i < 192 * 8; ++i) {
        const game::PlayerInput in = b.think(w.ctx);
        apply_look(w.ctx, in.mouse_delta);
        EXPECT_LE(std::abs(b.hold_scan_current_offset), 0.35f);
        EXPECT_FALSE(in.forward || in.backward || in.left || in.right);
    }
    // The scan offset stays within 0.35 rad of the anchor, and the damped view may trail it by up
    // to 0.1 rad.
    EXPECT_NEAR(1.0f + b.hold_scan_current_offset, w.ctx.yaw, 0.1f);
}

// Contexts recorded from one run give equal inputs in two fresh brains of the
// same personality, whatever the hashing of their player tables.
TEST(BotDeterminism, RecordedContextsReplayToEqualInputs) {
    // The context refers to its player table by pointer, so the table is stored next to it and the
    // replay points the context at a copy.
    struct Frame {
        client::BotContext ctx;
        client::HashMap<PlayerId, NetworkPlayer> remotes;
    };
    std::vector<Frame> recorded;
    World w;
    w.ctx.round_live = true;
    w.add(2, Team::Blue, glm::vec3(3, 0, 25), false, 3.14f);
    w.add(3, Team::Blue, glm::vec3(-6, 0, 30), true);
    w.add(4, Team::Red, glm::vec3(1, 0, 2), true);
    BotBrain live = brain(12345);
    for (int i = 0; i < 1500; ++i) {
        const float t = float(i) / 192.0f;
        w.remotes[PlayerId{2}].position = game::WorldPos(glm::vec3(3 + 4 * std::sin(t), 0, 25 - 2 * t));
        // The enemy is hidden for ticks 0 to 149, visible for 150 to 299, and so on in turn.
        w.ctx.visible_players[PlayerId{2}] = (i / 150) % 2 == 1;
        w.ctx.target_visible = live.target_id && w.ctx.visible_players[*live.target_id];
        // Changes one probe a tick, moving to the next every 40 ticks and running through 1 to 7
        // m, so that steering has to keep choosing.
        w.ctx.probe_distances[std::size_t(i / 40 % 16)] = 1.0f + float(i % 7);
        if (i == 600) w.ctx.heard_sounds.push_back({PlayerId{3}, glm::vec3(-6, 0, 30), 0.2f, client::SoundEventKind::Gunshot});
        if (i == 700) live.record_damage(PlayerId{3}, glm::vec3(-6, 0, 30));
        // Recorded before think and before the bot moves, so a replayed brain gets just what the
        // live one was given.
        Frame f{w.ctx, w.remotes};
        recorded.push_back(std::move(f));
        const game::PlayerInput in = live.think(w.ctx);
        apply_look(w.ctx, in.mouse_delta);
        const glm::vec2 fwd(std::sin(w.ctx.yaw), std::cos(w.ctx.yaw));
        const float step = (in.forward ? 0.02f : 0.0f) - (in.backward ? 0.02f : 0.0f);
        w.ctx.position += glm::vec3(fwd.x * step, 0.0f, fwd.y * step);
    }
    const auto replay = [&] {
        BotBrain b = brain(12345);
        std::vector<game::PlayerInput> out;
        for (std::size_t i = 0; i < recorded.size(); ++i) {
            client::HashMap<PlayerId, NetworkPlayer> copy;
            // Inserts the players one by one into a new table, whose iteration order may differ; a
            // choice that leaned on that order could then come out differently.
            for (const auto& [id, p] : recorded[i].remotes) copy.emplace(id, p);
            client::BotContext ctx = recorded[i].ctx;
            ctx.remote_players = &copy;
            // Damage reaches the brain by a call, not through the context, so the replay has to
            // repeat it before the same tick.
            if (i == 700) b.record_damage(PlayerId{3}, glm::vec3(-6, 0, 30));
            out.push_back(b.think(ctx));
        }
        return out;
    };
    const auto first = replay();
    const auto second = replay();
    ASSERT_EQ(first.size(), second.size());
    // Stops at the first unequal tick, since everything after it would follow from that
    // difference.
    for (std::size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(same_input(first[i], second[i])) << "tick " << i;
}

}  // namespace bot_actions_test
