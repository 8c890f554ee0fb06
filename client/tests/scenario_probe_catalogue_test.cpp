// The probe scenarios of single systems: each row as its table builds it,
// and the sweeps and turns their frames add up to.
#include <gtest/gtest.h>

#include "client/test_scenarios/misc.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_probe_catalogue_test {

namespace misc = client::test_scenarios::misc;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
constexpr std::string_view RENDER = "data/maps/_tests/test_render/map_baked.glb";
constexpr std::string_view EXAMPLE = "data/maps/_tests/example_map/map_baked.glb";

TEST(ProbeCatalogue, EveryRowBuildsItsTable) {
    const CatalogueRow rows[] = {
        {44, "ammo_depletes", DETERMINISTIC, std::nullopt, 1920, 0x427e7e0a10095480ull, false},
        {102, "shotgun_wall_scatter", DETERMINISTIC, std::nullopt, 1920, 0x93dda7c8c182eb52ull, false},
        {118, "viewmodel_material_consistency", EXAMPLE, std::nullopt, 1920, 0xc3208a2b7ee23eb3ull, false},
        {119, "viewmodel_motion", DETERMINISTIC, std::nullopt, 3538, 0x477b1514677a58faull, false},
        {120, "render_test", RENDER, TestRole::Target, 1960, 0xddc910e9e62fab8bull, false},
        {121, "render_test_bot", RENDER, TestRole::Shooter, 0, 0xcbf29ce484222325ull, false},
        {129, "thin_shelf_jump", RENDER, TestRole::Target, 1996, 0x60ea5437b19ecf10ull, false},
        {152, "tinnitus_decay", DETERMINISTIC, std::nullopt, 2340, 0xcb036e3cb1bf62baull, false},
        {167, "axis_test", DETERMINISTIC, std::nullopt, 1920, 0x83f3a7f0edd1a4c3ull, false},
        {168, "hrtf_lr_test", DETERMINISTIC, std::nullopt, 1920, 0x83f3a7f0edd1a4c3ull, false},
        {170, "foliage_sway", DETERMINISTIC, std::nullopt, 1920, 0x83f3a7f0edd1a4c3ull, false},
        {171, "areas", EXAMPLE, std::nullopt, 2112, 0xbba83d2dfbe587fcull, false},
        {275, "limiter_engages", DETERMINISTIC, std::nullopt, 1920, 0xd534ac551cad3440ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
    const client::TestScenario bot = misc::render_test_bot();
    EXPECT_TRUE(bot.is_bot);
    EXPECT_TRUE(bot.frames.empty());
    EXPECT_TRUE(bot.assertions.empty());
}

// Whole look turns in units, and the frames they are spread over.
TEST(ProbeCatalogue, SweepsAndTurnsAddUpToTheirStatedAngles) {
    struct Case {
        client::TestScenario (*make)();
        std::size_t frames;
        float yaw_units;
        float pitch_units;
    };
    const Case cases[] = {
        // 4 rad in 200 frames of 5 ticks, the same 2 units every tick.
        {&misc::render_test, 202, 2000.0f, 0.0f},
        // 2.5 rad before the shelf runs.
        {&misc::thin_shelf_jump, 36, -1248.0f, 0.0f},
        // The flicks cancel; the slow pitch drifts leave 0.018 units down.
        {&misc::viewmodel_motion, 45, 0.0f, 0.018f},
    };
    for (const Case& c : cases) {
        const client::TestScenario s = c.make();
        EXPECT_EQ(s.frames.size(), c.frames) << s.name;
        float yaw = 0.0f, pitch = 0.0f;
        for (const auto& f : s.frames) {
            yaw += f.input.mouse_delta.x * static_cast<float>(f.duration_ticks);
            pitch += f.input.mouse_delta.y * static_cast<float>(f.duration_ticks);
        }
        EXPECT_NEAR(yaw, c.yaw_units, 1e-3f) << s.name;
        EXPECT_NEAR(pitch, c.pitch_units, 1e-3f) << s.name;
    }
}

}  // namespace scenario_probe_catalogue_test
