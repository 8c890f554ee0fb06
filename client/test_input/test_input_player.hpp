#pragma once
// The driver of a scripted test run.
#include <optional>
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
};

}  // namespace client
