// The HUD and buy-menu family: each row as its table builds it, and the
// frames its screenshots depend on.
#include <gtest/gtest.h>

#include <vector>

#include "client/test_scenarios/ui.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_ui_catalogue_test {

namespace ui = client::test_scenarios::ui;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";

TEST(UiCatalogue, EveryRowBuildsItsTable) {
    const CatalogueRow rows[] = {
        {131, "buy_weapons", DETERMINISTIC, std::nullopt, 1920, 0xdf171bf0ce136384ull, false},
        {176, "buy_rifle_fire", DETERMINISTIC, std::nullopt, 1920, 0x8412eebb4856549aull, false},
        {279, "spec_hud_follow_victim", DETERMINISTIC, TestRole::Target, 2707, 0x8176a94364405d49ull, false},
        {280, "spec_hud_follow_ally", DETERMINISTIC, std::nullopt, 1977, 0x8d18f747f47e9f9bull, false},
        {282, "spec_hud_freeroam_victim", DETERMINISTIC, TestRole::Target, 2707, 0x8176a94364405d49ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// The menu opens before the purchase and closes after it, as two presses.
TEST(UiCatalogue, BuyWeaponsPressesTheMenuKeyTwiceAroundThePurchase) {
    const client::TestScenario s = ui::buy_weapons();
    std::vector<std::size_t> toggles, purchases;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        if (s.frames[i].input.toggle_buy_menu) toggles.push_back(i);
        if (s.frames[i].input.buy_weapon) purchases.push_back(i);
    }
    EXPECT_EQ(toggles, (std::vector<std::size_t>{1, 5}));
    ASSERT_EQ(purchases, (std::vector<std::size_t>{3}));
    EXPECT_EQ(s.frames[3].input.buy_weapon, 4);
    EXPECT_FALSE(s.frames[4].input.toggle_buy_menu);
}

// The ally aims down once, in a single one-tick frame.
TEST(UiCatalogue, TheAllyTurnsInOneTick) {
    const client::TestScenario s = ui::spec_hud_follow_ally();
    int turns = 0;
    for (const auto& f : s.frames) {
        if (f.input.mouse_delta == glm::vec2{0.0f}) continue;
        ++turns;
        EXPECT_EQ(f.duration_ticks, 1u);
        EXPECT_EQ(f.input.mouse_delta, glm::vec2(0.0f, 40.0f));
    }
    EXPECT_EQ(turns, 1);
}

}  // namespace scenario_ui_catalogue_test
