#pragma once
// Every test scenario by name, in registration order.
#include <span>
#include <string_view>

#include "client/test_input/test_scenario.hpp"

namespace client {

struct ScenarioEntry {
    std::string_view name;
    TestScenario (*make)();
};

extern const std::span<const ScenarioEntry> SCENARIO_REGISTRY;

}  // namespace client
