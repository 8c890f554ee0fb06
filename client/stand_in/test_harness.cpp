// Until the scenarios exist: the bot scenario alone.
#include "client/test_scenarios/registry.hpp"

namespace client {
namespace {

TestScenario bot_ai() {
    TestScenario s;
    s.name = "bot_ai";
    s.description = "AI-controlled bot player";
    s.is_bot = true;
    return s;
}

constexpr ScenarioEntry kEntries[] = {
    {"bot_ai", &bot_ai},
};

}  // namespace

const std::span<const ScenarioEntry> SCENARIO_REGISTRY{kEntries};

}  // namespace client
