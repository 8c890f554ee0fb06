/*
 * Feeds hand-picked ticks, poses and inputs straight to the statistics hooks and checks the aim
 * counters that come out. The tests add their players, call go_live, drive the hooks through gs()
 * and read results back through aim(), round() or the recorder's own maps. The hooks take no time
 * argument, so game_state.tick has to be set before a call whose result depends on time. Ticks
 * convert at 192 per second.
 */
#include <gtest/gtest.h>

#include "game/weapon/weapon_def.hpp"
#include "server/tests/support/stats_fixture.hpp"

namespace aim_telemetry_test {

using game::Team;
using game::protocol::messages::Hitbox;
using game::protocol::messages::KillType;
using game::weapon::WeaponType;
using server::PlayerId;
using server_test_support::StatsTest;

class NetAimTelemetry : public StatsTest {
protected:
    // The tick is written before the shot is counted and stays there, so a damage call that
    // follows falls on the tick of that shot.
    void shot_at(PlayerId shooter, std::uint64_t tick, WeaponType kind = WeaponType::Rifle, float speed = 0.0f) {
        gs().game_state.tick = tick;
        gs().stats_count_shot(shooter, game::weapon::weapon_def(kind), speed);
    }
};

TEST_F(NetAimTelemetry, ConsecutiveShotsSprayFromTheFourthAndAPauseRestarts) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    go_live();
    const float rate = game::weapon::weapon_def(WeaponType::Rifle).fire_rate;
    // Rounded up to whole ticks, this is the longest pause that still continues a burst here; one
    // tick more starts a new one.
    const auto gap = static_cast<std::uint64_t>(std::ceil(288.0f / rate));
    std::uint64_t t = 1000;
    // The += runs before the call, so the shots fall on 1000 + gap to 1000 + 4 * gap.
    for (int i = 0; i < 4; ++i) shot_at(a, t += gap);
    gs().stats_count_enemy_damage(a, b, KillType::Weapon{5, false}, 30.0f, Hitbox::LeftLeg);
    // This shot opens a new burst, so the head hit after it adds nothing to hits_spray, while the
    // leg hit after the fourth shot did.
    shot_at(a, t += gap + 1);
    gs().stats_count_enemy_damage(a, b, KillType::Weapon{5, false}, 30.0f, Hitbox::Head);
    EXPECT_EQ(aim(a).shots_spray, 1u);
    EXPECT_EQ(aim(a).hits_spray, 1u);
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(round(a).weapon_fired, (game::stats::WeaponCounts{{5, 5}}));
    EXPECT_EQ(round(a).weapon_hits, (game::stats::WeaponCounts{{5, 2}}));
    EXPECT_EQ(round(a).weapon_damage.at(5), 60.0f);
    EXPECT_EQ(round(a).damage, 60.0f);
    EXPECT_EQ(aim(a).hits_head, 1u);
    EXPECT_EQ(aim(a).hits_limb, 1u);
    EXPECT_EQ(aim(a).hits_body, 0u);
}

TEST_F(NetAimTelemetry, ShotsStandingStillAreSetAndFastStopsFollowAFastSample) {
    const auto a = add(Team::Red, "a");
    go_live();
    // The fourth value is the speed. The newest sample already reads 0, so the recorder has to
    // look further back, to the 5.0 one, to see a fast stop.
    gs().stats_recorder.pose_history[a] = {{980, 0, 0, 5.0f}, {985, 0, 0, 0.0f}};
    shot_at(a, 1000, WeaponType::Rifle, 1.0f);
    shot_at(a, 1000, WeaponType::Rifle, 3.0f);
    gs().stats_recorder.pose_history[a] = {{980, 0, 0, 3.0f}};
    shot_at(a, 1000, WeaponType::Rifle, 1.0f);
    // The two shots at speed 1.0 are set, the one at 3.0 is not. The last shot's history holds
    // nothing faster than 3.0, so it is set without being a fast stop.
    EXPECT_EQ(aim(a).shots_set, 2u);
    EXPECT_EQ(aim(a).fast_stop_shots, 1u);
}

TEST_F(NetAimTelemetry, GrenadeDamageIsUtilityDamageAndFirstDamageAfterSightGivesAReactionTime) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    const auto c = add(Team::Blue, "c");
    go_live();
    gs().stats_count_enemy_damage(a, b, KillType::Grenade{10}, 40.0f, Hitbox::Chest);
    EXPECT_EQ(round(a).utility_damage, 40.0f);
    EXPECT_EQ(round(a).damage, 40.0f);
    EXPECT_TRUE(round(a).weapon_hits.empty());

    auto& e = gs().stats_recorder.engagements;
    // Engagements are keyed by shooter and victim. From 904 to 1000 is 96 ticks, or 500 ms, and
    // 250000 squared. The second hit on b adds no sample because its first damage is already
    // recorded. An exposed_tick of 0 yields no sample for c, yet the hit still marks that
    // engagement as damaged.
    e[{a, b}] = server::EngageState{.exposed_tick = 904, .offangle_deg = 10.0f, .visible = true};
    e[{a, c}] = server::EngageState{.exposed_tick = 0, .offangle_deg = 1.0f, .visible = true};
    gs().game_state.tick = 1000;
    gs().stats_count_enemy_damage(a, b, KillType::Weapon{5, false}, 20.0f, Hitbox::Chest);
    gs().stats_count_enemy_damage(a, b, KillType::Weapon{5, false}, 20.0f, Hitbox::Chest);
    gs().stats_count_enemy_damage(a, c, KillType::Weapon{5, false}, 20.0f, Hitbox::Chest);
    EXPECT_EQ(aim(a).ttd_samples, 1u);
    EXPECT_DOUBLE_EQ(aim(a).ttd_ms_sum, 500.0);
    EXPECT_DOUBLE_EQ(aim(a).ttd_ms_sumsq, 250000.0);
    EXPECT_EQ(aim(a).ttd_offangle_samples, 1u);
    EXPECT_EQ((e[{a, b}].first_damage_tick), 1000u);
    EXPECT_TRUE((e[{a, c}].damaged));
    // Four chest hits were reported, but the grenade's does not count towards the hit zones.
    EXPECT_EQ(aim(a).hits_body, 3u);
}

TEST_F(NetAimTelemetry, TheInputWatchCountsStrafeFlipsBhopsAndRepeatedTurns) {
    struct Frame {
        bool left;
        bool right;
        bool jump;
        bool grounded;
        float yaw;
    };
    struct Case {
        std::string what;
        std::vector<Frame> frames;
        server::InputWatch want;
    };
    const auto counts = [](std::uint32_t flips, std::uint32_t perfect_flips, std::uint32_t jumps,
                           std::uint32_t perfect_jumps, std::uint32_t moves, std::uint32_t repeats) {
        server::InputWatch w;
        w.strafe_flips = flips;
        w.perfect_strafe_flips = perfect_flips;
        w.bhop_jumps = jumps;
        w.perfect_bhop_jumps = perfect_jumps;
        w.yaw_move_frames = moves;
        w.yaw_repeat_frames = repeats;
        return w;
    };
    // In the first case, right directly after left is a perfect flip, left after an idle frame is
    // a plain one, and both keys together add none. In the second, the held jump is not a new
    // press. In the third, the yaw steps are 0.25, 0.25, 0 and 0.5: three moves and one repeat.
    // These fractions are exact in binary, so equal turns compare equal.
    const Case cases[] = {
        {"flip at once, then after a pause",
         {{true, false, false, true, 0}, {false, true, false, true, 0}, {false, false, false, true, 0},
          {true, false, false, true, 0}, {true, true, false, true, 0}},
         counts(2, 1, 0, 0, 0, 0)},
        {"jump on landing, jump later, held jump",
         {{false, false, false, false, 0}, {false, false, true, true, 0}, {false, false, false, true, 0},
          {false, false, true, true, 0}, {false, false, true, true, 0}},
         counts(0, 0, 2, 1, 0, 0)},
        {"even turning",
         {{false, false, false, true, 0.0f}, {false, false, false, true, 0.25f}, {false, false, false, true, 0.5f},
          {false, false, false, true, 0.5f}, {false, false, false, true, 1.0f}},
         counts(0, 0, 0, 0, 3, 1)},
    };
    for (const Case& k : cases) {
        SetUp();
        const auto a = add(Team::Red, "a");
        go_live();
        for (const Frame& f : k.frames) {
            game::PlayerInput input;
            input.left = f.left;
            input.right = f.right;
            input.jump = f.jump;
            gs().stats_watch_input(a, input, f.grounded, f.yaw);
        }
        const server::InputWatch& got = gs().stats_recorder.input_watch.at(a);
        SCOPED_TRACE(k.what);
        EXPECT_EQ(got.strafe_flips, k.want.strafe_flips);
        EXPECT_EQ(got.perfect_strafe_flips, k.want.perfect_strafe_flips);
        EXPECT_EQ(got.bhop_jumps, k.want.bhop_jumps);
        EXPECT_EQ(got.perfect_bhop_jumps, k.want.perfect_bhop_jumps);
        EXPECT_EQ(got.yaw_move_frames, k.want.yaw_move_frames);
        EXPECT_EQ(got.yaw_repeat_frames, k.want.yaw_repeat_frames);
        server().forget_participants();
    }
}

TEST_F(NetAimTelemetry, TheAimTickKeepsSixteenViewSamplesAndTheSpeeds) {
    const auto a = add(Team::Red, "a");
    add(Team::Blue, "b", {0, 0, 30});
    go_live();
    auto& state = gs().server_players.at(a).state;
    for (int i = 0; i < 20; ++i) {
        gs().game_state.tick = 1000 + 4 * i;
        // The 7.5 sample at i = 3 is later pushed out of the history, yet peak_speed keeps it. The
        // vertical 9.0 is larger and must not show up, as the speed is horizontal.
        state.velocity = game::WorldVec(i == 3 ? 7.5f : 5.0f, 9.0f, 0.0f);
        state.yaw = 0.01f * i;
        gs().stats_aim_tick();
    }
    const auto& history = gs().stats_recorder.pose_history.at(a);
    // Of 20 samples the four oldest are dropped, so the front is i = 4, at 1000 + 16.
    ASSERT_EQ(history.size(), 16u);
    EXPECT_EQ(history.front().tick, 1016u);
    EXPECT_EQ(history.back().tick, 1076u);
    EXPECT_FLOAT_EQ(history.back().yaw, 0.19f);
    EXPECT_EQ(aim(a).peak_speed, 7.5f);
    EXPECT_EQ(aim(a).speedy_ticks, 1u);
    // The enemy is either seen once or behind a wall at every sample.
    const auto& s = aim(a);
    EXPECT_TRUE((s.exposures == 1 && s.crosshair_samples == 1 && s.occluded_ticks == 0) || s.occluded_ticks == 20u)
        << s.exposures << " " << s.occluded_ticks;
}

}  // namespace aim_telemetry_test
