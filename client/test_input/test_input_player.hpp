#pragma once
// The driver of a scripted test run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/bot_brain/bot_brain.hpp"
#include "client/test_input/test_scenario.hpp"
#include "engine/core/clock.hpp"
#include "game/team.hpp"

namespace client {

struct TestInputPlayer {
    TestScenario scenario;
    std::optional<BotBrain> bot_brain;
    std::vector<test_input::Waypoint> waypoints;
    std::vector<test_input::ExpectedPose> pose_capture_expected;
    std::vector<float> frame_times;
    std::optional<quarn::Instant> last_frame_instant;
    game::Team local_team = game::Team::Spectator;
    // The frame cursor: next frame, ticks played of it, ticks a frame or the
    // bot ran.
    std::size_t frame_index = 0;
    std::uint32_t ticks_in_frame = 0;
    std::uint64_t current_tick = 0;
    bool request_screenshot = false;
    std::optional<std::string> screenshot_label;
    // The harness's copy of the zoom state.
    bool zoomed = false;
    // Rounds the local team won while the scenario ran.
    std::uint32_t rounds_won = 0;
    // What the audio update saw while the scenario ran.
    std::map<std::string, float> max_ambient_gain_per_stem;
    float max_tinnitus_observed = 0.0f;
    float last_tinnitus_observed = 0.0f;
    float max_limiter_reduction_db_observed = 0.0f;
};

}  // namespace client
