#pragma once
// Every test scenario by name, in registration order.
#include <span>
#include <string_view>
#include <vector>

#include "client/test_input/test_scenario.hpp"

namespace client {

struct ScenarioEntry {
    std::string_view name;
    // Absent while the row's scenario is not built yet: start-up refuses it.
    TestScenario (*make)();
};

extern const std::span<const ScenarioEntry> SCENARIO_REGISTRY;

namespace test_scenarios {

// The registry's names in order.
std::vector<std::string_view> list_scenarios();
// Exact, case-sensitive; the first equal entry.
const ScenarioEntry* find_scenario(std::string_view name);

}  // namespace test_scenarios

}  // namespace client
