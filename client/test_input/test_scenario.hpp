#pragma once
// A scripted test scenario: input frames tick by tick and the assertions the
// run must satisfy.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

namespace client::test_input {

// Input held for a number of local ticks.
struct InputFrame {
    std::uint32_t duration_ticks = 0;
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
