// The scenario registry: its names in order, exact lookup, and rows whose
// constructors build what the row names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/core/test_player_setup.hpp"
#include "client/test_scenarios/movement.hpp"
#include "client/test_scenarios/registry.hpp"
#include "client/tests/client_test_support.hpp"

namespace scenario_registry_test {

using client::test_scenarios::find_scenario;
using client::test_scenarios::list_scenarios;

TEST(ScenarioRegistry, TheListingIsEveryNameInOrderOnce) {
    // Rebuilt by hand with one leading space and one newline per name, then compared whole with
    // the stored text. Adding, renaming or reordering a scenario therefore means updating that
    // text too.
    std::string listing = "Available test scenarios:\n";
    std::set<std::string_view> unique;
    for (const std::string_view name : list_scenarios()) {
        listing += " " + std::string(name) + "\n";
        // The second member of the insert result is false when the name was already in the set.
        EXPECT_TRUE(unique.insert(name).second) << name;
    }
    EXPECT_EQ(listing,
              client_test_support::read_text(std::filesystem::path(CLIENT_TEST_DATA) / "scenario_listing.txt"));
}

TEST(ScenarioRegistry, LookupIsExactAndByteForByte) {
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {{"walk_forward", true}, {"Walk_Forward", false}, {"walk_forward ", false},
                          {"bot_ai", true},       {"", false},            {"spec_hud_freeroam_killer", true}};
    for (const Case& c : cases) {
        const client::ScenarioEntry* e = find_scenario(c.name);
        EXPECT_EQ(e != nullptr, c.found) << c.name;
        // Checks the row as well as the hit, so a lookup that lands on a neighbouring row fails.
        if (e) { EXPECT_EQ(e->name, c.name); }
    }
}

// A built row's constructor names the same scenario, on a test map, and a
// bot scenario has no steps.
TEST(ScenarioRegistry, BuiltRowsBuildTheScenarioTheyName) {
    // Counts the rows really built, so the loop cannot pass by skipping them all.
    std::size_t built = 0;
    for (const client::ScenarioEntry& e : client::SCENARIO_REGISTRY) {
        // A row may carry a name without a constructor; such rows are still listed and found.
        if (!e.make) continue;
        ++built;
        const client::TestScenario s = e.make();
        EXPECT_EQ(s.name, e.name);
        EXPECT_TRUE(s.map.starts_with("data/maps/_tests/")) << e.name << ": " << s.map;
        if (s.is_bot) { EXPECT_TRUE(s.frames.empty()) << e.name; }
    }
    EXPECT_GE(built, 1u) << "bot_ai is always built";
    ASSERT_NE(find_scenario("bot_ai")->make, nullptr);
}

// Start-up refuses a script under the minimum, so the registry hands out none:
// a short one keeps its own steps and idles out the rest.
TEST(ScenarioRegistry, EveryScriptReachesTheMinimum) {
    for (const client::ScenarioEntry& e : client::SCENARIO_REGISTRY) {
        if (!e.make) continue;
        const client::TestScenario s = e.make();
        // Bot scenarios are exempt: they have no steps, and the duration is the sum of the steps.
        if (!s.is_bot) { EXPECT_GE(s.duration_ticks(), client::test_player_setup::MIN_SCENARIO_TICKS) << e.name; }
    }
    struct Case {
        const char* name;
        client::TestScenario (*family)();
    };
    const Case cases[] = {{"walk_forward", &client::test_scenarios::movement::walk_forward},
                          {"stairs_climb", &client::test_scenarios::movement::stairs_climb}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const client::TestScenario as_written = c.family();
        const client::TestScenario s = find_scenario(c.name)->make();
        // Worked out from the script itself, so the checks below hold whether or not a listed
        // scenario needs filling up.
        const bool short_script = as_written.duration_ticks() < client::test_player_setup::MIN_SCENARIO_TICKS;
        ASSERT_EQ(s.frames.size(), as_written.frames.size() + (short_script ? 1 : 0));
        // The recorded index is that of the added frame: with three written steps it is 3, the
        // place just after them.
        EXPECT_EQ(s.trailing_idle_frame,
                  short_script ? std::optional<std::size_t>(as_written.frames.size()) : std::nullopt);
        for (std::size_t i = 0; i < as_written.frames.size(); ++i)
            EXPECT_EQ(client::debug_text(s.frames[i], false), client::debug_text(as_written.frames[i], false));
        if (short_script) {
            client::test_input::InputFrame rest;
            // The filler makes up exactly the difference. With a minimum of 100 ticks and 60
            // written it would last 40, and its other fields keep their defaults.
            rest.duration_ticks = client::test_player_setup::MIN_SCENARIO_TICKS - as_written.duration_ticks();
            EXPECT_EQ(client::debug_text(s.frames.back(), false), client::debug_text(rest, false));
        }
        EXPECT_EQ(client::debug_text(s.assertions.front(), false), client::debug_text(as_written.assertions.front(), false));
    }
}

// 96 + 2016 is 2112 ticks, and 11 seconds at that count means 192 ticks a second. A scenario
// without steps lasts zero.
TEST(ScenarioRegistry, DurationIsTheStepsTicksAtTheTickRate) {
    client::TestScenario s;
    EXPECT_EQ(s.duration_seconds(), 0.0f);
    s.frames.resize(2);
    s.frames[0].duration_ticks = 96;
    s.frames[1].duration_ticks = 2016;
    EXPECT_EQ(s.duration_seconds(), 11.0f);
    EXPECT_EQ(s.duration_ticks(), 2112u);
}

}  // namespace scenario_registry_test
