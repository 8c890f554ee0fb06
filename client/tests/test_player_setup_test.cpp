// The scripted test player built from a scenario at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "client/core/test_player_setup.hpp"
#include "stats/wall_clock.hpp"

namespace test_player_setup_test {

using namespace client::test_player_setup;
using client::TestScenario;
namespace ti = client::test_input;

// Checks how a scenario and a wall clock become a test player, working upward from the parts.
// Seeded trait rolls come first, then the bot brain scaled from them, then the clock reading that
// supplies the seed, and last the assembled player with the text it prints. The clock here returns
// one fixed instant, so a seed can be stated exactly. Scripted scenarios must last at least 1920
// ticks, while a bot scenario passes without any frames.
class FixedWallClock final : public stats::WallClock {
public:
    explicit FixedWallClock(std::chrono::system_clock::time_point t) : t_(t) {}
    std::chrono::system_clock::time_point now() override { return t_; }

private:
    std::chrono::system_clock::time_point t_;
};

// Builds a scripted, non-bot scenario whose two frames add up to exactly the given ticks.
TestScenario scripted(std::uint32_t ticks) {
    TestScenario s;
    s.name = "walk_short";
    s.description = "walks";
    s.map = "maps/x.glb";
    // Split over frames so that the sum is what counts.
    s.frames.resize(2);
    s.frames[0].duration_ticks = ticks / 2;
    // Taking the remainder keeps odd totals exact: 1919 gives 959 + 960.
    s.frames[1].duration_ticks = ticks - ticks / 2;
    return s;
}

TEST(TestPlayerSetup, TraitRollsOfSeedZero) {
    struct Case {
        std::uint64_t constant;
        double expected;
    };
    const Case cases[] = {
        {0xC4A963D990927FA9ull, 0.447647}, {0x14057B7EF767814Full, 0.791153}, {0x754D4C3429BD7E03ull, 0.788712},
        {0xCD9F40617652FD30ull, 0.155182}, {0x25F1348EC2E87C5Dull, 0.005219},
    };
    // The expected values are rounded to six decimals, hence the tolerance. It still tells
    // neighbouring rolls apart, as the exact ones in the next test lie on steps of 1/65536, about
    // 0.000015.
    for (const Case& c : cases) EXPECT_NEAR(c.expected, trait_roll(0, c.constant), 1e-6) << std::hex << c.constant;
    // The multiply and add wrap.
    const float r = trait_roll(std::numeric_limits<std::uint64_t>::max(), 0xC4A963D990927FA9ull);
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}

TEST(TestPlayerSetup, BotBrainOfSeedZero) {
    const client::BotBrain b = make_bot_brain(0);
    // The roll of the first constant above, 29337/65536, which a float holds exactly. Skill,
    // reaction and trigger times all derive from this one roll, so a higher skill shortens both
    // times.
    const float a = 0.4476470947265625f;
    EXPECT_EQ(0u, b.personality_seed);
    EXPECT_FLOAT_EQ(a, b.skill);
    EXPECT_FLOAT_EQ(0.55f - 0.25f * a, b.reaction_base);
    EXPECT_FLOAT_EQ(b.reaction_base, b.reaction_timer);
    EXPECT_FLOAT_EQ(0.22f - 0.12f * a, b.trigger_pull_base);
    EXPECT_FLOAT_EQ(0.7911529541015625f, b.aggression);
    // Centred on zero: a roll in [0, 1) maps to [-0.6, 0.6), here about 0.346.
    EXPECT_FLOAT_EQ((0.7887115478515625f - 0.5f) * 1.2f, b.flank_bias);
    // Same centring with a width of 5, so x and z stay within 2.5 of zero; here x is about -1.72
    // and z about -2.47.
    EXPECT_FLOAT_EQ((0.155181884765625f - 0.5f) * 5.0f, b.grenade_target_offset.x);
    EXPECT_EQ(0.0f, b.grenade_target_offset.y);
    EXPECT_FLOAT_EQ((0.005218505859375f - 0.5f) * 5.0f, b.grenade_target_offset.z);
    EXPECT_EQ(1.25f, b.aim_height_offset);
    EXPECT_EQ(1.5f, b.stuck_check_timer);
    EXPECT_EQ(3.0f, b.stuck_orbit_timer);
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), b.spawn_anchor_life);
    const auto* moving = std::get_if<client::strafe_phase::Moving>(&b.strafe_phase);
    // Must be an ASSERT: get_if gives null for any other phase, and the lines below dereference
    // it.
    ASSERT_NE(nullptr, moving);
    EXPECT_EQ(30u, moving->ticks_remaining);
    EXPECT_FALSE(moving->go_right);
    EXPECT_TRUE(b.damage_sources.empty());
    EXPECT_GE(b.damage_sources.capacity(), 4u);
}

TEST(TestPlayerSetup, SeedFromTheWallClock) {
    using namespace std::chrono;
    // The seed is the full nanosecond count since 1970, with no rounding to seconds.
    FixedWallClock later(system_clock::time_point(nanoseconds(1'700'000'000'123'456'789LL)));
    EXPECT_EQ(1'700'000'000'123'456'789ull, personality_seed(later));
    // One nanosecond before the epoch has no unsigned count, so the seed falls back to 42 instead
    // of wrapping to a huge number.
    FixedWallClock before_1970(system_clock::time_point(nanoseconds(-1)));
    EXPECT_EQ(42u, personality_seed(before_1970));
}

TEST(TestPlayerSetup, ScriptedScenarioOfTheMinimumLength) {
    FixedWallClock wall(std::chrono::system_clock::time_point{});
    // Exactly on the floor: 1920 ticks at 192 per second is 10.0 s, and is accepted.
    TestScenario s = scripted(1920);
    // The repeated kinds differ in size, so the counts below show which was used: the first ones
    // give 1 waypoint and 2 poses, the later ones would give 3 and 1, and merging 4 and 3.
    s.assertions = {
        ti::assertion::TraversedWaypoints{{ti::Waypoint{"a", {1, 2, 3}, 0.5f}}},
        ti::assertion::PoseMatrixCovered{{ti::ExpectedPose{}, ti::ExpectedPose{}}},
        ti::assertion::TraversedWaypoints{{ti::Waypoint{}, ti::Waypoint{}, ti::Waypoint{}}},
        ti::assertion::PoseMatrixCovered{{ti::ExpectedPose{}}},
    };
    // Capture has to begin before the player is made, since the lines are printed during that
    // call.
    testing::internal::CaptureStdout();
    const client::TestInputPlayer p = make_test_player(s, wall);
    EXPECT_EQ(
        "[TEST] Loading scenario: walk_short\n[TEST] Description: walks\n[TEST] Map: maps/x.glb\n"
        "[TEST] Duration: 10.0s (1920 ticks)\n",
        testing::internal::GetCapturedStdout());
    EXPECT_FALSE(p.bot_brain);
    EXPECT_EQ("walk_short", p.scenario->name);
    // Only the first assertion of each kind.
    ASSERT_EQ(1u, p.waypoints.size());
    EXPECT_EQ(glm::vec3(1, 2, 3), p.waypoints[0].pos);
    EXPECT_EQ(2u, p.pose_capture_expected.size());
    EXPECT_TRUE(p.keeps_pose_series) << "the pose check reads every tick's pose";
    EXPECT_GE(p.frame_times.capacity(), 8192u);
    EXPECT_FALSE(p.last_frame_instant);
    EXPECT_EQ(game::Team::Spectator, p.local_team);
}

TEST(TestPlayerSetup, BotScenarioTakesItsPersonalityFromTheClock) {
    FixedWallClock wall(std::chrono::system_clock::time_point(std::chrono::nanoseconds(77)));
    TestScenario s;
    s.name = "bot_ai";
    s.description = "AI-controlled bot player";
    s.is_bot = true;
    testing::internal::CaptureStdout();
    const client::TestInputPlayer p = make_test_player(s, wall);
    EXPECT_EQ(
        "[TEST] Loading scenario: bot_ai\n[TEST] Description: AI-controlled bot player\n[TEST] Map: \n"
        "[TEST] Mode: BOT AI (reactive input)\n",
        testing::internal::GetCapturedStdout());
    ASSERT_TRUE(p.bot_brain);
    EXPECT_EQ(77u, p.bot_brain->personality_seed);
    EXPECT_TRUE(p.waypoints.empty());
    EXPECT_TRUE(p.pose_capture_expected.empty());
    EXPECT_FALSE(p.keeps_pose_series);
}

TEST(TestPlayerSetupDeathTest, ShortScriptedScenarioIsRefused) {
    // This style runs the test binary anew for the child process instead of only forking, which
    // matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FixedWallClock wall(std::chrono::system_clock::time_point{});
    // One tick under the floor. 1919 ticks is 9.995 s and prints as 10.0s, so only the tick count
    // in the message shows the shortfall. The pattern is matched against the child's stderr.
    EXPECT_EXIT((void)make_test_player(scripted(1919), wall), testing::ExitedWithCode(REFUSED_EXIT_STATUS),
                "^scenario 'walk_short' declares only 10\\.0s \\(1919 ticks\\) — under the 10\\.0s minimum\\. Extend "
                "its frames \\(e\\.g\\. trailing idle\\) so the declared duration hits the floor; tests are not "
                "allowed to run shorter than the minimum\\.\n$");
}

}  // namespace test_player_setup_test
