#pragma once
// Planting, defusing, the plant-zone markers, the stand-still lock and a
// round that ends on the last kill with the bomb planted.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::bomb {

TestScenario bomb_plant();
TestScenario bomb_plant_walking();
TestScenario bomb_plant_smoked();
TestScenario bomb_defuse();
TestScenario bomb_defuse_walking();
TestScenario bomb_idle();
TestScenario bomb_zone_marker();
TestScenario bomb_kill_after_plant_attacker();
TestScenario bomb_kill_after_plant_target();

}  // namespace client::test_scenarios::bomb
