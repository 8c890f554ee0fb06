#include "client/test_scenarios/bots.hpp"

namespace client::test_scenarios::bots {

TestScenario bot_ai() {
    TestScenario s;
    s.name = "bot_ai";
    s.description = "AI-controlled bot player";
    s.map = "data/maps/_tests/test_deterministic/map_baked.glb";
    s.is_bot = true;
    return s;
}

}  // namespace client::test_scenarios::bots
