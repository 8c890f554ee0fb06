// The movement family as registered: every row's constructor against its
// catalogue entry, and the shared frame builders other families open with.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/test_scenarios/movement.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_movement_catalogue_test {

using client::TestRole;
using client::test_input::InputFrame;
using scenario_catalogue::CatalogueRow;
namespace movement = client::test_scenarios::movement;

// These are views over string literals, whose storage lasts for the whole program, so the rows can
// copy them without owning any text.
constexpr std::string_view DET = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view NETCODE = "data/maps/_tests/test_netcode/map.glb";
constexpr std::string_view STAIRS = "data/maps/_tests/stairs_climb/map_baked.glb";
constexpr std::string_view STEP = "data/maps/_tests/test_step_0375/map.glb";
// Default construction leaves the optional empty, which is how a row states that its scenario has
// no role; rows 71, 72, 163 and 164 name one.
constexpr std::optional<TestRole> NO_ROLE;
constexpr bool RUNS = false;

// The leading number is written out and is not the array position: it jumps from 13 to 15 and from
// 19 to 42, so a row can be added without renumbering the rest. Rows 10 and 42 expect one digest
// under two names, so the name does not enter it. A digest with fifteen hex digits, as in row 3,
// has a leading zero left out and is complete.
const CatalogueRow kRows[] = {
    {0, "step_up_0375", STEP, NO_ROLE, 2016, 0x2d72f1b6b43ac0e9, RUNS},
    {1, "stairs_climb", STAIRS, NO_ROLE, 2304, 0xb1c01f3a5a606d08, RUNS},
    {2, "walk_forward", DET, NO_ROLE, 1920, 0xe1fe1650427ea608, RUNS},
    {3, "walk_backward", DET, NO_ROLE, 1920, 0x69886b30c78a982, RUNS},
    {4, "strafe_left", DET, NO_ROLE, 1920, 0x96b1e8b0b094df44, RUNS},
    {5, "strafe_right", DET, NO_ROLE, 1920, 0xe6f455a9b80d3836, RUNS},
    {6, "diagonal_no_speedboost", DET, NO_ROLE, 1920, 0x466e9320b2fb7872, RUNS},
    {7, "wall_graze_speed", DET, NO_ROLE, 3457, 0x541c67e14480a4e3, RUNS},
    {8, "friction_deceleration", DET, NO_ROLE, 1920, 0xf3941bb18e9e5b02, RUNS},
    {9, "crouch_speed_limit", DET, NO_ROLE, 1920, 0x1287d588ce0ca08b, RUNS},
    {10, "basic_jump", DET, NO_ROLE, 1920, 0x4c3a76123d48e77, RUNS},
    {11, "jump_preserves_momentum", DET, NO_ROLE, 1920, 0x7e53651d84d51d0d, RUNS},
    {12, "jump_requires_release", DET, NO_ROLE, 1920, 0x9df96e6c76982d28, RUNS},
    {13, "bhop_forward", DET, NO_ROLE, 1928, 0x5f6ca89dcdd24dea, RUNS},
    {15, "bhop_into_wall", DET, NO_ROLE, 2058, 0xb3350dbf4ba80ef5, RUNS},
    {16, "bhop_speed_cap", DET, NO_ROLE, 3033, 0x24290faa15eaab20, RUNS},
    {17, "bhop_chain_reset", DET, NO_ROLE, 1920, 0x57cf9a7790e45228, RUNS},
    {18, "weight_walk_slowdown", DET, NO_ROLE, 2013, 0x4979a3c5ab2f612c, RUNS},
    {19, "weight_bhop_window_shrinks", DET, NO_ROLE, 2112, 0x1c8292686656afb4, RUNS},
    {42, "gravity_fall", DET, NO_ROLE, 1920, 0x4c3a76123d48e77, RUNS},
    {69, "corner_wedge", DET, NO_ROLE, 2112, 0x4d4bb5bf81385bff, RUNS},
    {70, "corner_turn_jitter", DET, NO_ROLE, 2162, 0x7b686f7588667268, RUNS},
    {71, "boost_walker", NETCODE, TestRole::Shooter, 1940, 0xbd0c2263d56ae52f, RUNS},
    {72, "boost_pedestal", NETCODE, TestRole::Target, 2131, 0x9d605047d16cbc30, RUNS},
    {73, "movement_basic", DET, NO_ROLE, 1920, 0x33a0228938ec2ee, RUNS},
    {74, "strafe_air", DET, NO_ROLE, 1920, 0xb5ea8f4a91c9427a, RUNS},
    {83, "walk_speed_cap", DET, NO_ROLE, 1920, 0xda00daa1b1fc3546, RUNS},
    {84, "duck_down_responsive", DET, NO_ROLE, 1920, 0x62d33ba332943115, RUNS},
    {85, "duck_commit_holds", DET, NO_ROLE, 1920, 0xe2887052d3c451dd, RUNS},
    {86, "duck_fully_uncrouches", DET, NO_ROLE, 1996, 0x63d011226b68d589, RUNS},
    {87, "duck_spam_cant_pop_up", DET, NO_ROLE, 1920, 0x7729cf76e3e26822, RUNS},
    {92, "surf_ramp", DET, NO_ROLE, 1920, 0xfd9fb335cb0418a6, RUNS},
    {161, "crouch_jump", DET, NO_ROLE, 1958, 0x4189091b6a585c71, RUNS},
    {162, "bhop_direction_change", DET, NO_ROLE, 1920, 0xe759cc79194d7e88, RUNS},
    {163, "player_collision_fast", DET, TestRole::Shooter, 2380, 0x2e163393fcf10d4d, RUNS},
    {164, "player_collision_slow", DET, TestRole::Target, 1920, 0xec89cf2aef599da6, RUNS},
    {193, "coyote_jump_success", DET, NO_ROLE, 1920, 0xd518bb3effa0e32d, RUNS},
    {194, "coyote_jump_expired", DET, NO_ROLE, 1920, 0x33850e0b4adbd66d, RUNS},
    {195, "jump_prebuffer_success", DET, NO_ROLE, 1920, 0x31be5b5e2cbb1b60, RUNS},
    {196, "jump_prebuffer_too_early", DET, NO_ROLE, 1920, 0xf2d6cff889e58ca3, RUNS},
    {233, "four_player_join_walker", DET, NO_ROLE, 1920, 0x6d8d2bb6d430cbd3, RUNS},
    {239, "ceiling_collision", DET, NO_ROLE, 1920, 0x50366f40e845e157, RUNS},
};

// A fatal assertion inside a helper function leaves only that helper, so the loop still goes on to
// the rows after a failing one.
TEST(MovementScenarioCatalogue, EveryRowBuildsAsRegistered) {
    for (const CatalogueRow& r : kRows) scenario_catalogue::expect_row(r);
}

// The frame builders that other families' scenarios open with.
TEST(MovementScenarioCatalogue, SharedFrameBuilders) {
    // Each row holds its frames by value, built once when the array is initialised, and the three
    // expected figures describe that same vector.
    struct Row {
        const char* what;
        std::vector<InputFrame> frames;
        std::size_t count;
        // The sum of duration_ticks over the frames, not the number of frames.
        std::uint32_t ticks;
        std::uint64_t digest;
    };
    // The four ramp rows agree on 7 frames and 440 ticks but differ in digest, so the argument
    // changes what the frames hold and not how long they last. The 305 ticks of the heavy loadout
    // are also the offset the replay test adds to its take-off tick (305 + 97), so a change of
    // length has to be made in both places.
    const Row rows[] = {
        {"heavy_loadout_buy_frames", movement::heavy_loadout_buy_frames(), 12, 305, 0xfa494174b706f20c},
        {"ramp_setup_frames(7)", movement::ramp_setup_frames(7), 7, 440, 0xe192d828784c9f1d},
        {"ramp_setup_frames(8)", movement::ramp_setup_frames(8), 7, 440, 0x7d5ce9dc584bc994},
        {"ramp_setup_frames(9)", movement::ramp_setup_frames(9), 7, 440, 0x7b85f6432c0fbaab},
        {"ramp_setup_frames(10)", movement::ramp_setup_frames(10), 7, 440, 0xe784df237d350799},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The count and the tick sum narrow down a digest mismatch: if both still hold, the change
        // lies in the contents of the frames or in how the ticks are shared out among them.
        EXPECT_EQ(r.frames.size(), r.count);
        std::uint32_t ticks = 0;
        for (const InputFrame& f : r.frames) ticks += f.duration_ticks;
        EXPECT_EQ(ticks, r.ticks);
        // GoogleTest would print the two integers in decimal, so the message repeats the actual
        // digest in hex, the form the table uses. The streamed part is evaluated only when the
        // comparison fails.
        EXPECT_EQ(scenario_catalogue::frames_digest(r.frames), r.digest)
            << std::hex << "0x" << scenario_catalogue::frames_digest(r.frames);
    }
}

}  // namespace scenario_movement_catalogue_test
