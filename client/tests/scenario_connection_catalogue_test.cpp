// The connection, network and economy family: each row as its table builds
// it, the weave of the lossy bunny-hop run and the three-round economy pair.
#include <gtest/gtest.h>

#include "client/test_scenarios/misc.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_connection_catalogue_test {

namespace misc = client::test_scenarios::misc;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

// Checks the connection, network and economy scenarios as whole rows, then looks closely at two
// kinds of run whose timing matters. One is the bunny hop, read as a repeating group of three
// frames; the other is the economy pair, which must keep its pace by frame durations alone. The
// tick totals asserted in those tests repeat the fifth column of the row table, so the two must be
// changed together.
constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view EXAMPLE = "data/maps/_tests/example_map/map_baked.glb";

TEST(ConnectionCatalogue, EveryRowBuildsItsTable) {
    const CatalogueRow rows[] = {
        {82, "connect_disconnect", DETERMINISTIC, std::nullopt, 1920, 0x64d4226f1d60530aull, false},
        {197, "time_limit_winner", DETERMINISTIC, TestRole::Shooter, 2068, 0x4f649878af84a887ull, false},
        {198, "time_limit_loser", DETERMINISTIC, TestRole::Target, 2419, 0xa67611ae6e7ba2dfull, false},
        {203, "loss_bonus_recipient", DETERMINISTIC, TestRole::Target, 8736, 0x202ba9e6ccc8a5abull, false},
        {204, "loss_bonus_winner", DETERMINISTIC, TestRole::Shooter, 7683, 0x9c83daa17a0f7e95ull, false},
        {218, "faultnet_drop_20", DETERMINISTIC, std::nullopt, 1976, 0x028facc21af517c5ull, false},
        {227, "test_network_stutter", EXAMPLE, std::nullopt, 3168, 0xdc472b3c9bfaa39eull, false},
        {229, "multi_join_observer", DETERMINISTIC, std::nullopt, 1920, 0xc7434f6cb509d394ull, false},
        {230, "disconnect_short", DETERMINISTIC, std::nullopt, 2304, 0x844509bc8f092a9eull, false},
        {231, "rejoin_observer", DETERMINISTIC, std::nullopt, 8640, 0x192d000c66634c27ull, false},
        {232, "four_player_join_observer", DETERMINISTIC, std::nullopt, 1920, 0xdf31b33aaedc565bull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// The turn flips sign every cycle, starting positive, 106.4 units each, and
// jump stays held across the two 9-tick frames between cycles.
TEST(ConnectionCatalogue, TheLossyBunnyHopWeaves) {
    const client::TestScenario s = misc::faultnet_drop_20();
    // Frames are indexed without bounds checks below, up to frame 25.
    ASSERT_EQ(s.frames.size(), 27u);
    EXPECT_EQ(s.duration_ticks(), 1976u);
    for (std::size_t cycle = 0; cycle < 8; ++cycle) {
        // Two frames lead in, then each cycle takes three: hop, turn, hop. Cycle 0 is frames 2 to
        // 4 with the turn in 3; cycle 7 is frames 23 to 25, leaving one frame at the end.
        const auto& turn = s.frames[2 + 3 * cycle + 1];
        SCOPED_TRACE(cycle);
        EXPECT_TRUE(turn.input.forward);
        EXPECT_FALSE(turn.input.jump);
        // Four turns go each way, so over the eight cycles they cancel out. The tolerance covers
        // the rounding of the per-tick delta.
        EXPECT_NEAR(turn.input.mouse_delta.x * static_cast<float>(turn.duration_ticks), cycle % 2 == 0 ? 106.4f : -106.4f,
                    1e-3f);
        // The last hop of one cycle and the first of the next are neighbours, such as frames 4 and
        // 5, which makes one 18-tick press.
        for (const std::size_t hop : {2 + 3 * cycle, 2 + 3 * cycle + 2}) {
            EXPECT_TRUE(s.frames[hop].input.jump && s.frames[hop].input.forward);
            EXPECT_EQ(s.frames[hop].duration_ticks, 9u);
        }
    }
}

// No wait for play: the rounds are paced by idle frames alone.
TEST(ConnectionCatalogue, TheEconomyPairPlaysThreeRoundsWithoutWaiting) {
    const client::TestScenario winner = misc::loss_bonus_winner();
    EXPECT_EQ(winner.frames.size(), 99u);
    EXPECT_EQ(winner.duration_ticks(), 7683u);
    int presses = 0;
    // Adds a bool per frame, so this counts frames with fire held; two such frames in a row count
    // twice.
    for (const auto& f : winner.frames) presses += f.input.fire;
    EXPECT_EQ(presses, 45);
    // The list holds copies of both scenarios, which live until the loop ends.
    for (const auto& s : {winner, misc::loss_bonus_recipient()}) {
        // Both sides open with the same 384 ticks, 2 s at 192 ticks a second; a change to one
        // alone would shift it against the other.
        ASSERT_EQ(s.frames.front().duration_ticks, 384u) << s.name;
        for (const auto& f : s.frames) EXPECT_FALSE(f.wait_for_playing_phase || f.wait_for_buy_phase) << s.name;
    }
}

}  // namespace scenario_connection_catalogue_test
