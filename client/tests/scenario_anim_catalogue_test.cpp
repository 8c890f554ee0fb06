// The animation and pose family: each row as its table builds it, and the
// pose matrix that the walker scripts and the observer checks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <variant>

#include "client/test_scenarios/anim.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_anim_catalogue_test {

namespace anim = client::test_scenarios::anim;
using client::PitchBucket;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

// Checks the animation scenarios against figures written out here. Whole rows go to expect_row,
// while the other tests call the scenario factories and read frames and assertions directly. The
// walker's input and the observer's expected poses are both compared with one local pose table, so
// a change to either side alone fails. Mouse deltas are per tick: a frame's turn is its delta
// times its duration, and the half-turn test fixes the horizontal scale at 0.002 radians a unit.
constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view NETCODE = "data/maps/_tests/test_netcode/map.glb";

TEST(AnimCatalogue, EveryRowBuildsItsTable) {
    // Values are filled in by position, so a new row must keep the column order. A run without a
    // role has nullopt; the paired runs stand next to each other, Shooter first and Target second.
    const CatalogueRow rows[] = {
        {14, "spread_ring_showcase", DETERMINISTIC, std::nullopt, 2269, 0x633d08467d8caad3ull, false},
        {169, "material_showcase", DETERMINISTIC, std::nullopt, 27456, 0xe39310fb58b39cceull, false},
        {221, "anim_showcase_walker", NETCODE, TestRole::Shooter, 2263, 0xfe8d26ab66b4c756ull, false},
        {222, "anim_showcase_observer", NETCODE, TestRole::Target, 2611, 0x3fcacdff48c10500ull, false},
        {223, "backpedal_spin_probe_walker", NETCODE, TestRole::Shooter, 2167, 0x986aa57672ed3206ull, false},
        {224, "backpedal_spin_probe_observer", NETCODE, TestRole::Target, 2228, 0x5532919165bff8a8ull, false},
        {225, "pose_matrix_walker", NETCODE, TestRole::Shooter, 4448, 0x0bf31a40044e1387ull, false},
        {226, "pose_matrix_observer", NETCODE, TestRole::Target, 5779, 0x4d33f1df3a98af79ull, false},
    };
    // Only the row is passed, with no factory, so the scenario must be found from the row's own
    // values. The next test goes to the factories themselves.
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

TEST(AnimCatalogue, FrameCountsMatchTheTables) {
    struct Case {
        client::TestScenario (*make)();
        std::size_t frames;
    };
    // Adding or splitting a frame in a scenario means changing its count here, even if the total
    // time stays the same.
    const Case cases[] = {
        {&anim::spread_ring_showcase, 24},        {&anim::material_showcase, 43},
        {&anim::anim_showcase_walker, 26},        {&anim::anim_showcase_observer, 3},
        {&anim::backpedal_spin_probe_walker, 9},  {&anim::backpedal_spin_probe_observer, 4},
        {&anim::pose_matrix_walker, 32},          {&anim::pose_matrix_observer, 2},
    };
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        EXPECT_EQ(s.frames.size(), c.frames) << s.name;
    }
}

// One expected pose, seen from both sides. The yaw offset is an absolute heading in degrees,
// whereas the look values are steps relative to the row before.
struct Pose {
    const char* label;
    bool crouch;
    PitchBucket pitch;
    float yaw_off;
    float yaw_tol;
    // The walker's one-tick turn into it, rounded as the table gives it.
    float look_x;
    // Negative looks up: -500 goes with Up, and 1000 then carries the view from Up to Down.
    float look_y;
};

// Row order matters, because a look starts where the row above ended. At 0.002 radians a unit, 45
// degrees left is 392.699; from there to 45 degrees right is -90 degrees, or -785.398; on to -160
// is -115 degrees, or -1003.564; and back to the front is 160 degrees, or 1396.263. The -500 in
// the turn_left45 rows brings the pitch back from Down to Level.
constexpr Pose POSES[11] = {
    {"stand_idle_front", false, PitchBucket::Level, 0, 18, 0, 0},
    {"stand_look_up", false, PitchBucket::Up, 0, 18, 0, -500},
    {"stand_look_down", false, PitchBucket::Down, 0, 18, 0, 1000},
    {"stand_turn_left45", false, PitchBucket::Level, 45, 20, 392.699f, -500},
    {"stand_turn_right45", false, PitchBucket::Level, -45, 20, -785.398f, 0},
    {"stand_turn_around", false, PitchBucket::Level, -160, 45, -1003.564f, 0},
    {"crouch_idle_front", true, PitchBucket::Level, 0, 18, 1396.263f, 0},
    {"crouch_look_up", true, PitchBucket::Up, 0, 18, 0, -500},
    {"crouch_look_down", true, PitchBucket::Down, 0, 18, 0, 1000},
    {"crouch_turn_left45", true, PitchBucket::Level, 45, 20, 392.699f, -500},
    {"crouch_turn_right45", true, PitchBucket::Level, -45, 20, -785.398f, 0},
};

TEST(AnimCatalogue, TheWalkerTurnsIntoEachPoseInOneTickAndHoldsIt) {
    const client::TestScenario s = anim::pose_matrix_walker();
    // Stops the test before the unchecked indexing below, which reaches frame 23.
    ASSERT_EQ(s.frames.size(), 32u);
    // Two frames come before the poses, then a turn and a hold for each: pose 0 uses frames 2 and
    // 3, pose 10 uses frames 22 and 23.
    for (std::size_t i = 0; i < 11; ++i) {
        const auto& turn = s.frames[2 + 2 * i];
        const auto& hold = s.frames[3 + 2 * i];
        SCOPED_TRACE(POSES[i].label);
        EXPECT_EQ(turn.duration_ticks, 1u);
        EXPECT_NEAR(turn.input.mouse_delta.x, POSES[i].look_x, 1e-3f);
        EXPECT_NEAR(turn.input.mouse_delta.y, POSES[i].look_y, 1e-3f);
        EXPECT_EQ(hold.duration_ticks, 345u);
        // The delta applies on every tick, so anything but zero here would turn the walker 345
        // times over.
        EXPECT_EQ(hold.input.mouse_delta, glm::vec2(0.0f));
        EXPECT_EQ(turn.input.crouch, POSES[i].crouch);
        EXPECT_EQ(hold.input.crouch, POSES[i].crouch);
    }
}

// One table for both sides: the observer checks exactly what the walker plays.
TEST(AnimCatalogue, TheObserverChecksTheWalkersPoses) {
    const client::TestScenario s = anim::pose_matrix_observer();
    // The pose list must stay the fourth assertion. get_if gives null if another kind stands
    // there, and the ASSERT then ends the test before the dereference.
    const auto* covered = std::get_if<client::test_input::assertion::PoseMatrixCovered>(&s.assertions.at(3));
    ASSERT_NE(covered, nullptr);
    ASSERT_EQ(covered->value.size(), 11u);
    for (std::size_t i = 0; i < 11; ++i) {
        const client::ExpectedPose& p = covered->value[i];
        SCOPED_TRACE(POSES[i].label);
        EXPECT_EQ(p.label, POSES[i].label);
        EXPECT_EQ(p.crouch, POSES[i].crouch);
        EXPECT_EQ(p.pitch, POSES[i].pitch);
        EXPECT_EQ(p.yaw_off_deg, POSES[i].yaw_off);
        EXPECT_EQ(p.yaw_tol_deg, POSES[i].yaw_tol);
        // Compares the text of the whole pose with the shared table, beyond the fields checked one
        // by one above.
        EXPECT_EQ(client::debug_text(p, false), client::debug_text(anim::pose_matrix()[i], false));
    }
}

// Half turns are pi in one tick; each air strafe of the ladder is 106.4 units.
TEST(AnimCatalogue, HalfTurnsAndStrafeTurnsAreTheirStatedAngles) {
    for (auto make : {&anim::anim_showcase_walker, &anim::backpedal_spin_probe_walker,
                      &anim::backpedal_spin_probe_observer}) {
        const client::TestScenario s = make();
        int half_turns = 0;
        for (const auto& f : s.frames) {
            // A half turn is pi / 0.002, about 1570.8 units, so the 1000 cut-off passes over
            // smaller aiming moves.
            if (std::abs(f.input.mouse_delta.x) < 1000.0f) continue;
            ++half_turns;
            EXPECT_EQ(f.duration_ticks, 1u) << s.name;
            EXPECT_NEAR(std::abs(f.input.mouse_delta.x) * 0.002, std::numbers::pi, 1e-6) << s.name;
        }
        EXPECT_EQ(half_turns, s.name == "anim_showcase_walker" ? 2 : 1) << s.name;
    }
    float sign = 1.0f;
    int strafes = 0;
    // The factory returns by value; naming its frames member directly keeps the whole temporary
    // alive for the loop.
    for (const auto& f : anim::spread_ring_showcase().frames) {
        if (f.input.mouse_delta.x == 0.0f) continue;
        ++strafes;
        // The per-tick delta is a rounded quotient, hence the tolerance. The expected sign flips
        // only after a turning frame, so idle frames between strafes don't disturb it.
        EXPECT_NEAR(f.input.mouse_delta.x * static_cast<float>(f.duration_ticks), sign * 106.4f, 1e-3f);
        sign = -sign;
    }
    EXPECT_EQ(strafes, 6);
}

}  // namespace scenario_anim_catalogue_test
