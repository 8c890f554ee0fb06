#pragma once
// The snapshot and prediction pipeline: how another moving player is shown,
// how often the own prediction is corrected, hits between moving players.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::netcode {

TestScenario netcode_look_a();
TestScenario netcode_look_b();
TestScenario netcode_ctap_strafer();
TestScenario netcode_ctap_observer();
TestScenario netcode_strafe_duel_red();
TestScenario netcode_strafe_duel_blue();
TestScenario netcode_idle_reconcile();

}  // namespace client::test_scenarios::netcode
