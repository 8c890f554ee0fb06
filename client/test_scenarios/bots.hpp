#pragma once
// Scenarios whose player the bot brain drives.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::bots {

TestScenario nav_gauntlet();
TestScenario bot_plant_bomb();
TestScenario bot_defuse_bomb();
TestScenario bot_ai();

}  // namespace client::test_scenarios::bots
