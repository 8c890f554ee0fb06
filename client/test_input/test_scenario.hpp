#pragma once
// A scripted test scenario: input frames tick by tick and the assertions the
// run must satisfy.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "game/player.hpp"
#include "game/protocol/snapshot_enums.hpp"
#include "game/team.hpp"

namespace client::test_input {

// Input held for a number of local ticks.
struct InputFrame {
    // 0 lasts one tick.
    std::uint32_t duration_ticks = 0;
    game::PlayerInput input;
    bool wait_for_buy_phase = false;
    bool wait_for_playing_phase = false;
    // Commands run on the frame's first tick.
    std::optional<game::Team> team_switch;
    std::optional<bool> set_ready;
    std::optional<bool> set_short_consent;
    std::optional<game::protocol::messages::ReportReason> report_first_enemy;
    bool kick_vote_first_enemy = false;
    // Text and whether it goes to the team only.
    std::optional<std::pair<std::string, bool>> chat;
    std::optional<std::string> screenshot;
};

struct Waypoint {
    glm::vec3 position{0.0f};
    float radius = 0.0f;
};

// A pose the capture must see.
struct ExpectedPose {};

namespace assertion {
struct TraversedWaypoints {
    std::vector<Waypoint> waypoints;
};
struct PoseMatrixCovered {
    std::vector<ExpectedPose> poses;
};
}  // namespace assertion
using TestAssertion = std::variant<assertion::TraversedWaypoints, assertion::PoseMatrixCovered>;

struct TestScenario {
    std::string name;
    std::string description;
    // May be empty.
    std::string map;
    bool is_bot = false;
    std::vector<InputFrame> frames;
    std::vector<TestAssertion> assertions;

    // The frames' ticks at 192 a second.
    float duration_seconds() const;
};

}  // namespace client::test_input

namespace client {
using test_input::TestScenario;
}
