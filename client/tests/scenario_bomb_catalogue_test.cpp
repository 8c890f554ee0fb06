// The bomb family: each row as its table builds it, and when each plant or
// defuse is held.
#include <gtest/gtest.h>

#include "client/test_scenarios/bomb.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_bomb_catalogue_test {

namespace bomb = client::test_scenarios::bomb;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

// Checks the bomb scenarios as whole rows, then works out from the frame durations when the fire
// key is first held, which is how these runs plant and defuse. Planter and defuser are separate
// scenarios that share no clock, so their fixed ticks are what makes one follow the other.
constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";

TEST(BombCatalogue, EveryRowBuildsItsTable) {
    const CatalogueRow rows[] = {
        {153, "bomb_plant", DETERMINISTIC, TestRole::Shooter, 3892, 0x403f257345b53f88ull, false},
        {154, "bomb_plant_walking", DETERMINISTIC, TestRole::Shooter, 3590, 0x3ae6114efcde942full, false},
        {155, "bomb_defuse", DETERMINISTIC, TestRole::Target, 4527, 0xda05badd6b2b3046ull, false},
        {156, "bomb_defuse_walking", DETERMINISTIC, TestRole::Target, 4137, 0xaaac326037b7aaa1ull, false},
        {157, "bomb_idle", DETERMINISTIC, std::nullopt, 9024, 0x6fb14ea8bc8642acull, false},
        {158, "bomb_zone_marker", DETERMINISTIC, std::nullopt, 2304, 0x59e12bdb484742bcull, false},
        {159, "bomb_kill_after_plant_attacker", DETERMINISTIC, TestRole::Shooter, 4996, 0xfce5ad85b5470320ull, false},
        {160, "bomb_kill_after_plant_target", DETERMINISTIC, TestRole::Target, 6720, 0x5aeb19f0414d822aull, false},
        {284, "bomb_plant_smoked", DETERMINISTIC, TestRole::Shooter, 7581, 0x86229449a5be1c13ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// Ticks counted from the run's own first tick (after a zero-length wait).
TEST(BombCatalogue, PlantsAndDefusesAreHeldWhenThePairExpects) {
    struct Case {
        client::TestScenario (*make)();
        std::uint32_t first_tick;
        std::uint32_t last_tick;
        bool with_forward;
    };
    // Plants are held for 672 ticks and defuses for 1152, or 3.5 s and 6 s at 192 ticks a second.
    // The standing defuse starts at 3183, after the standing plant's last tick, 2739; the walking
    // pair keeps the same order with 2793 after 2437.
    const Case cases[] = {
        {&bomb::bomb_plant, 2068, 2739, false},
        {&bomb::bomb_plant_walking, 1766, 2437, true},
        {&bomb::bomb_defuse, 3183, 4334, false},
        {&bomb::bomb_defuse_walking, 2793, 3944, true},
        {&bomb::bomb_kill_after_plant_attacker, 2011, 2682, false},
        {&bomb::bomb_plant_smoked, 3837, 4508, false},
    };
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        std::uint32_t tick = 0;
        std::size_t i = 0;
        // Stops at the first frame with fire, leaving its index in i and its start in tick.
        // Zero-length frames add nothing.
        for (; i < s.frames.size() && !s.frames[i].input.fire; ++i) tick += s.frames[i].duration_ticks;
        // With no such frame, i equals the size and the reads below would run past the end.
        ASSERT_LT(i, s.frames.size()) << s.name;
        EXPECT_EQ(tick, c.first_tick) << s.name;
        // The last tick is inclusive: 2068 + 672 - 1 = 2739. A press split over two frames would
        // come out too short.
        EXPECT_EQ(tick + s.frames[i].duration_ticks - 1, c.last_tick) << s.name;
        EXPECT_EQ(s.frames[i].input.forward, c.with_forward) << s.name;
    }
}

}  // namespace scenario_bomb_catalogue_test
