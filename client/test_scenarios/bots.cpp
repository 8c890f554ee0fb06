/*
 * Builds the scenarios in which a bot plays instead of a recorded input script. Each public
 * function hands its texts, map, role and checks to bot(), which marks the scenario as bot-driven
 * and leaves its input script unset. The assertions therefore judge where the bot got to or what
 * it did with the bomb.
 */
#include "client/test_scenarios/bots.hpp"

namespace client::test_scenarios::bots {
namespace {

namespace ta = test_input::assertion;
using test_input::TestRole;
using test_input::Waypoint;

constexpr const char* DETERMINISTIC_MAP = "data/maps/_tests/test_deterministic/map_baked.glb";

TestScenario bot(std::string name, std::string description, std::string map, std::optional<TestRole> role,
                 std::vector<test_input::TestAssertion> assertions) {
    TestScenario s;
    s.name = std::move(name);
    s.description = std::move(description);
    s.map = std::move(map);
    s.role = role;
    s.assertions = std::move(assertions);
    s.is_bot = true;
    return s;
}

}  // namespace

// The waypoints follow the course in order, and their heights climb from 0 to 1.26 to 2.2. Moving
// the map's stairs or platform means moving these points too.
TestScenario nav_gauntlet() {
    return bot("nav_gauntlet",
               "A lone bot finds its way along a corridor, through a doorway, up stairs and onto a box, then plants on "
               "the high platform",
               "data/maps/_tests/nav_gauntlet/map_baked.glb", TestRole::Shooter,
               {ta::Connected{}, ta::TraversedWaypoints{{Waypoint{"through_doorway", {8.0f, 0.0f, 0.4f}, 1.5f},
                                                         Waypoint{"stair_top", {18.0f, 1.26f, 0.4f}, 1.6f},
                                                         Waypoint{"high_platform", {22.5f, 2.2f, 0.0f}, 1.8f}}}});
}

TestScenario bot_plant_bomb() {
    return bot("bot_plant_bomb", "A Red bot carrying the bomb goes to bomb_zone_blue and plants", DETERMINISTIC_MAP,
               TestRole::Shooter, {ta::Connected{}, ta::BombPlanted{}});
}

// A defuse needs a planted bomb, so a Red partner has to plant on the same map, as bot_plant_bomb
// does.
TestScenario bot_defuse_bomb() {
    return bot("bot_defuse_bomb", "A Blue bot goes to the planted bomb and defuses it", DETERMINISTIC_MAP,
               TestRole::Target, {ta::Connected{}, ta::BombDefused{}});
}

// With no role and an empty assertion list, it fixes neither a side nor an outcome.
TestScenario bot_ai() { return bot("bot_ai", "AI-controlled bot player", DETERMINISTIC_MAP, std::nullopt, {}); }

}  // namespace client::test_scenarios::bots
