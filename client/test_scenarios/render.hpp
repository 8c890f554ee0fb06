#pragma once
// Camera and first-person weapon held in fixed lighting, for screenshots.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::render {

TestScenario hdri_orientation_test();
TestScenario render_light_baseline();
TestScenario render_light_walk_under_redlight();
TestScenario render_light_redlight_5m_los();
TestScenario render_light_redlight_blocked();
TestScenario render_light_in_sun_shadow();
TestScenario render_light_floor_under_redlight();

}  // namespace client::test_scenarios::render
