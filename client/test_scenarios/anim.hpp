#pragma once
// What others see of a moving character, and two visual showcases.
#include <array>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::anim {

TestScenario spread_ring_showcase();
TestScenario material_showcase();
TestScenario anim_showcase_walker();
TestScenario anim_showcase_observer();
TestScenario backpedal_spin_probe_walker();
TestScenario backpedal_spin_probe_observer();
TestScenario pose_matrix_walker();
TestScenario pose_matrix_observer();

// The poses the walker scripts and the observer checks, in order.
const std::array<ExpectedPose, 11>& pose_matrix();

}  // namespace client::test_scenarios::anim
