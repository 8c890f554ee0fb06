// The render family: each row as its table builds it, and the turns its
// brackets promise.
#include <gtest/gtest.h>

#include <numbers>

#include "client/test_scenarios/render.hpp"
#include "client/tests/support/scenario_catalogue.hpp"

namespace scenario_render_catalogue_test {

namespace render = client::test_scenarios::render;
using client::TestRole;
using scenario_catalogue::CatalogueRow;

constexpr std::string_view RENDER = "data/maps/_tests/test_render/map_baked.glb";
// Only the orientation row runs on this map; the six lighting rows share the one above.
constexpr std::string_view COLOR_BOX_ROOM = "data/maps/_tests/color_box_room/map.glb";

TEST(RenderCatalogue, EveryRowBuildsItsTable) {
    // The rows fill CatalogueRow by position, so their values must stay in the order of its
    // fields.
    const CatalogueRow rows[] = {
        {122, "hdri_orientation_test", COLOR_BOX_ROOM, TestRole::Target, 2232, 0x351265499b3ce9a7ull, false},
        {123, "render_light_baseline", RENDER, TestRole::Target, 2112, 0x4238aeb4808092d1ull, false},
        {124, "render_light_walk_under_redlight", RENDER, TestRole::Target, 1999, 0x6f36f87b08487e04ull, false},
        {125, "render_light_redlight_5m_los", RENDER, TestRole::Target, 2076, 0xaa0c91d6393d4f1dull, false},
        {126, "render_light_redlight_blocked", RENDER, TestRole::Target, 1960, 0x23b6e4f789aefc72ull, false},
        {127, "render_light_in_sun_shadow", RENDER, TestRole::Target, 2078, 0xa94ce7b819713a30ull, false},
        {128, "render_light_floor_under_redlight", RENDER, TestRole::Target, 2059, 0xbb9edcbf23763ed7ull, false},
    };
    for (const CatalogueRow& r : rows) scenario_catalogue::expect_row(r);
}

// The whole turn of one frame in degrees: a positive x lowers the yaw, a
// positive y pitches down, 0.002 rad a unit on every tick.
TEST(RenderCatalogue, TurnsEndWhereTheirBracketsSay) {
    // Frames are picked by index, so inserting or removing a frame in a scenario shifts the later
    // ones and the numbers here must follow.
    struct Case {
        client::TestScenario (*make)();
        std::size_t frame;
        double yaw_deg;
        double pitch_deg;
    };
    // Each row fixes both axes: the 0.0 entries also require that a yaw turn carries no pitch and
    // the reverse. The angles are what the input adds up to, with no clamp or wrap, hence a pitch
    // of -180.
    const Case cases[] = {
        {&render::hdri_orientation_test, 2, 90.0, 0.0},
        {&render::hdri_orientation_test, 8, 90.0, 0.0},
        {&render::hdri_orientation_test, 9, 0.0, 90.0},
        {&render::hdri_orientation_test, 11, 0.0, -180.0},
        {&render::render_light_walk_under_redlight, 1, 138.1, 0.0},
        {&render::render_light_redlight_5m_los, 1, 138.1, 0.0},
        {&render::render_light_redlight_blocked, 2, -89.95, 0.0},
        {&render::render_light_in_sun_shadow, 1, 131.8, 0.0},
        {&render::render_light_in_sun_shadow, 3, -86.5, 0.0},
        {&render::render_light_floor_under_redlight, 1, 138.1, 0.0},
        {&render::render_light_floor_under_redlight, 3, 0.0, 69.9},
    };
    // About 0.1146 degrees. For a 90 degree yaw, delta times ticks must come to -785 (89.95); -786
    // gives 90.07 and misses the 0.05 tolerance below.
    constexpr double DEG_PER_UNIT_TICK = 0.002 * 180.0 / std::numbers::pi;
    for (const Case& c : cases) {
        // Kept in a local because f below refers into its frames.
        const client::TestScenario s = c.make();
        SCOPED_TRACE(s.name + " frame " + std::to_string(c.frame));
        // Fatal, unlike the checks below: a frame missing from the script ends the test before the
        // index is used, and the remaining cases do not run.
        ASSERT_LT(c.frame, s.frames.size());
        const auto& f = s.frames[c.frame];
        EXPECT_NEAR(-f.input.mouse_delta.x * f.duration_ticks * DEG_PER_UNIT_TICK, c.yaw_deg, 0.05);
        EXPECT_NEAR(f.input.mouse_delta.y * f.duration_ticks * DEG_PER_UNIT_TICK, c.pitch_deg, 0.05);
    }
}

// Only the test_render runs hold their first step until the round is
// played; the orientation run waits for nothing.
TEST(RenderCatalogue, OnlyTheLightingRunsWaitForPlay) {
    // The list is written out by hand, so a new render scenario is checked here only once its
    // builder is added.
    for (auto make : {&render::hdri_orientation_test, &render::render_light_baseline,
                      &render::render_light_walk_under_redlight, &render::render_light_redlight_5m_los,
                      &render::render_light_redlight_blocked, &render::render_light_in_sun_shadow,
                      &render::render_light_floor_under_redlight}) {
        const client::TestScenario s = make();
        // Told apart by name: if the orientation run were renamed, it would be expected to wait
        // like the others.
        const bool lighting = s.name != "hdri_orientation_test";
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            // Checks both directions: a lighting run must wait on frame 0 and on no later frame,
            // the orientation run on none.
            EXPECT_EQ(s.frames[i].wait_for_playing_phase, lighting && i == 0) << s.name << " frame " << i;
            EXPECT_FALSE(s.frames[i].wait_for_buy_phase) << s.name;
        }
    }
}

}  // namespace scenario_render_catalogue_test
