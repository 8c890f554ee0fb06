#pragma once
// The buy menu with the first-person weapon, and deaths staged for the
// spectator HUD.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::ui {

TestScenario buy_weapons();
TestScenario buy_rifle_fire();
TestScenario spec_hud_follow_victim();
TestScenario spec_hud_follow_ally();
TestScenario spec_hud_freeroam_victim();

}  // namespace client::test_scenarios::ui
