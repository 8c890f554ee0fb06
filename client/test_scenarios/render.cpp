/*
 * Builds scripted camera and walking runs that are judged from screenshots, with Connected as
 * their one assertion. Counts are ticks at 192 per second, so idle(288) lasts 1.5 s. Look steps
 * apply per tick at 0.002 rad a unit; negative x raises yaw and positive y tips the view down. The
 * lighting runs go through lit(), which puts a wait for play in front of their steps.
 */
#include "client/test_scenarios/render.hpp"

#include "client/test_scenarios/frame_builders.hpp"

namespace client::test_scenarios::render {
namespace {

using namespace frames;
namespace a = test_input::assertion;

// A quarter turn in 20 ticks.
constexpr float QUARTER_TURN_STEP = 39.269905f;
// Yaw +138.1 degrees in 60 ticks: from the red spawn toward test_red.
constexpr float TOWARD_RED_LIGHT = -20.083334f;

TestScenario lit(const char* name, const char* description, Frames steps) {
    Frames all{wait_playing(96)};
    append(all, steps);
    return scenario(name, description, maps::RENDER, TestRole::Target, std::move(all), {a::Connected{}});
}

}  // namespace

TestScenario hdri_orientation_test() {
    Frames f{idle(384), idle(288)};
    // The first heading was held before the loop, so three turns show the remaining three.
    for (int i = 0; i < 3; ++i) {
        f.push_back(look(20, -QUARTER_TURN_STEP, 0.0f));
        f.push_back(idle(288));
    }
    // Completes the circle to the first heading, which has been shown already, so no hold follows.
    f.push_back(look(20, -QUARTER_TURN_STEP, 0.0f));
    f.push_back(look(20, 0.0f, QUARTER_TURN_STEP));  // stops at the +1.5 rad limit
    f.push_back(idle(288));
    // From +1.5 rad, 20 * 78.53981 * 0.002 = 3.14 rad of upward look overshoots -1.5, so the limit
    // sets the final pitch.
    f.push_back(look(20, 0.0f, -78.53981f));  // stops at the -1.5 rad limit
    f.push_back(idle(288));
    return scenario("hdri_orientation_test",
                    "Holds the camera 1.5 s in each of four level headings, then looking down and up, so a debug "
                    "chrome ball (--debug-ibl) shows every face of the environment cube; run with screenshots "
                    "every 0.5 s and compare the ball's centre with the orientation map's face colours.",
                    maps::COLOR_BOX_ROOM, TestRole::Target, std::move(f), {a::Connected{}});
}

TestScenario render_light_baseline() {
    return lit("render_light_baseline",
               "Reference picture: the gun at the red spawn lit by sun and ambient light only.", {idle(2016)});
}

TestScenario render_light_walk_under_redlight() {
    return lit("render_light_walk_under_redlight",
               "Walks under the point light test_red and stays there: the gun must look clearly red.",
               {look(60, TOWARD_RED_LIGHT, 0.0f), hold(307, {FORWARD}), idle(1536)});
}

TestScenario render_light_redlight_5m_los() {
    // The heading of render_light_walk_under_redlight with 115 fewer forward ticks, about 0.6 s
    // less walking.
    return lit("render_light_redlight_5m_los",
               "Stops about 5 m short of test_red in clear sight: the gun must carry a faint, non-zero red tint.",
               {look(60, TOWARD_RED_LIGHT, 0.0f), hold(192, {FORWARD}), idle(1728)});
}

TestScenario render_light_redlight_blocked() {
    // Walks on the spawn heading first; the turn is then 60 * 13.083333 * 0.002 = 1.57 rad, a
    // quarter turn opposite in direction to TOWARD_RED_LIGHT.
    return lit("render_light_redlight_blocked",
               "Walks east of big_cube and turns so the cube hides test_red: the gun must not be tinted red.",
               {hold(268, {FORWARD}), look(60, 13.083333f, 0.0f), idle(1536)});
}

TestScenario render_light_in_sun_shadow() {
    // Yaw goes up 2.3 rad for the walk and back down 1.51 rad, ending about 45 degrees from the
    // spawn heading.
    return lit("render_light_in_sun_shadow",
               "Walks into big_cube's sun shadow and faces the sunny side: the gun must look clearly darker than "
               "in the reference picture.",
               {look(60, -19.166666f, 0.0f), hold(326, {FORWARD}), look(60, 12.583333f, 0.0f), idle(1536)});
}

TestScenario render_light_floor_under_redlight() {
    // Must keep the same walk as render_light_walk_under_redlight to end under the light. The look
    // down is 60 * 10.166666 * 0.002 = 1.22 rad, about 70 degrees and short of the pitch limit.
    return lit("render_light_floor_under_redlight",
               "Walks under test_red and looks down: the baked floor must show a red patch, with the gun in the "
               "lower right for comparison.",
               {look(60, TOWARD_RED_LIGHT, 0.0f), hold(307, {FORWARD}), look(60, 0.0f, 10.166666f), idle(1536)});
}

}  // namespace client::test_scenarios::render
