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

constexpr std::string_view DET = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view NETCODE = "data/maps/_tests/test_netcode/map.glb";
constexpr std::string_view STAIRS = "data/maps/_tests/stairs_climb/map_baked.glb";
constexpr std::string_view STEP = "data/maps/_tests/test_step_0375/map.glb";
constexpr std::optional<TestRole> NO_ROLE;
constexpr bool REFUSED = true;
constexpr bool RUNS = false;

const CatalogueRow kRows[] = {
    {0, "step_up_0375", STEP, NO_ROLE, 2016, 0x2d72f1b6b43ac0e9, RUNS},
    {1, "stairs_climb", STAIRS, NO_ROLE, 2304, 0xb1c01f3a5a606d08, RUNS},
    {2, "walk_forward", DET, NO_ROLE, 585, 0x9fccee4586f089fd, REFUSED},
    {3, "walk_backward", DET, NO_ROLE, 585, 0xd8f56c91cfe6abcf, REFUSED},
    {4, "strafe_left", DET, NO_ROLE, 585, 0x4f4a850041396909, REFUSED},
    {5, "strafe_right", DET, NO_ROLE, 585, 0xfe82105dc814e563, REFUSED},
    {6, "diagonal_no_speedboost", DET, NO_ROLE, 585, 0x4fdecca631948c05, REFUSED},
    {7, "wall_graze_speed", DET, NO_ROLE, 3457, 0x541c67e14480a4e3, RUNS},
    {8, "friction_deceleration", DET, NO_ROLE, 864, 0x4b8fabeeb0214c9f, REFUSED},
    {9, "crouch_speed_limit", DET, NO_ROLE, 585, 0x8415121de28afefa, REFUSED},
    {10, "basic_jump", DET, NO_ROLE, 504, 0x24227781f68fa2ce, REFUSED},
    {11, "jump_preserves_momentum", DET, NO_ROLE, 504, 0xf7bbdcb590f24dc2, REFUSED},
    {12, "jump_requires_release", DET, NO_ROLE, 1094, 0x41da3c8ffd8adf59, REFUSED},
    {13, "bhop_forward", DET, NO_ROLE, 1928, 0x5f6ca89dcdd24dea, RUNS},
    {15, "bhop_into_wall", DET, NO_ROLE, 2058, 0xb3350dbf4ba80ef5, RUNS},
    {16, "bhop_speed_cap", DET, NO_ROLE, 3033, 0x24290faa15eaab20, RUNS},
    {17, "bhop_chain_reset", DET, NO_ROLE, 892, 0xc8a946c2a72cb5d6, REFUSED},
    {18, "weight_walk_slowdown", DET, NO_ROLE, 2013, 0x4979a3c5ab2f612c, RUNS},
    {19, "weight_bhop_window_shrinks", DET, NO_ROLE, 2112, 0x1c8292686656afb4, RUNS},
    {42, "gravity_fall", DET, NO_ROLE, 504, 0x24227781f68fa2ce, REFUSED},
    {69, "corner_wedge", DET, NO_ROLE, 2112, 0x4d4bb5bf81385bff, RUNS},
    {70, "corner_turn_jitter", DET, NO_ROLE, 2162, 0x7b686f7588667268, RUNS},
    {71, "boost_walker", NETCODE, TestRole::Shooter, 1940, 0xbd0c2263d56ae52f, RUNS},
    {72, "boost_pedestal", NETCODE, TestRole::Target, 2131, 0x9d605047d16cbc30, RUNS},
    {73, "movement_basic", DET, NO_ROLE, 480, 0x52798a96d3381492, REFUSED},
    {74, "strafe_air", DET, NO_ROLE, 528, 0x4d9e77423404bb40, REFUSED},
    {83, "walk_speed_cap", DET, NO_ROLE, 403, 0x6cfd69dee099ce58, REFUSED},
    {84, "duck_down_responsive", DET, NO_ROLE, 47, 0x1996c1825a2c21fb, REFUSED},
    {85, "duck_commit_holds", DET, NO_ROLE, 114, 0x10cbc322d5b2c7af, REFUSED},
    {86, "duck_fully_uncrouches", DET, NO_ROLE, 1996, 0x63d011226b68d589, RUNS},
    {87, "duck_spam_cant_pop_up", DET, NO_ROLE, 206, 0xc386d8eb91528936, REFUSED},
    {92, "surf_ramp", DET, NO_ROLE, 432, 0x5ab39392fc51eaf2, REFUSED},
    {161, "crouch_jump", DET, NO_ROLE, 1958, 0x4189091b6a585c71, RUNS},
    {162, "bhop_direction_change", DET, NO_ROLE, 1765, 0x1fd4fcb0b2e8a516, REFUSED},
    {163, "player_collision_fast", DET, TestRole::Shooter, 2380, 0x2e163393fcf10d4d, RUNS},
    {164, "player_collision_slow", DET, TestRole::Target, 1920, 0xec89cf2aef599da6, RUNS},
    {193, "coyote_jump_success", DET, NO_ROLE, 572, 0x6b48b59239812f8c, REFUSED},
    {194, "coyote_jump_expired", DET, NO_ROLE, 864, 0xae545e21a0e0fc42, REFUSED},
    {195, "jump_prebuffer_success", DET, NO_ROLE, 942, 0x51b9eb41fa680a1f, REFUSED},
    {196, "jump_prebuffer_too_early", DET, NO_ROLE, 585, 0x67dbcaf46da67a90, REFUSED},
    {233, "four_player_join_walker", DET, NO_ROLE, 1536, 0x1f7ec641a2c80637, REFUSED},
    {239, "ceiling_collision", DET, NO_ROLE, 1146, 0xb64b8c78b1989b7e, REFUSED},
};

TEST(MovementScenarioCatalogue, EveryRowBuildsAsRegistered) {
    for (const CatalogueRow& r : kRows) scenario_catalogue::expect_row(r);
}

// The frame builders that other families' scenarios open with.
TEST(MovementScenarioCatalogue, SharedFrameBuilders) {
    struct Row {
        const char* what;
        std::vector<InputFrame> frames;
        std::size_t count;
        std::uint32_t ticks;
        std::uint64_t digest;
    };
    const Row rows[] = {
        {"heavy_loadout_buy_frames", movement::heavy_loadout_buy_frames(), 12, 305, 0xfa494174b706f20c},
        {"ramp_setup_frames(7)", movement::ramp_setup_frames(7), 7, 440, 0xe192d828784c9f1d},
        {"ramp_setup_frames(8)", movement::ramp_setup_frames(8), 7, 440, 0x7d5ce9dc584bc994},
        {"ramp_setup_frames(9)", movement::ramp_setup_frames(9), 7, 440, 0x7b85f6432c0fbaab},
        {"ramp_setup_frames(10)", movement::ramp_setup_frames(10), 7, 440, 0xe784df237d350799},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.frames.size(), r.count);
        std::uint32_t ticks = 0;
        for (const InputFrame& f : r.frames) ticks += f.duration_ticks;
        EXPECT_EQ(ticks, r.ticks);
        EXPECT_EQ(scenario_catalogue::frames_digest(r.frames), r.digest)
            << std::hex << "0x" << scenario_catalogue::frames_digest(r.frames);
    }
}

}  // namespace scenario_movement_catalogue_test
