// The diagnostic text of the harness records, through the client's one
// debug printer.
#include "client/test_input/debug_text.hpp"

namespace client {

// The overloads taking a multi_line flag hand the layout choice to the printer. This one passes no
// flag, so the player's text takes whichever layout json_fields::debug_text uses by default.
std::string debug_string(const TestInputPlayer& player) { return json_fields::debug_text(player); }
std::string debug_text(const TestInputPlayer& player, bool multi_line) {
    return json_fields::debug_text(player, multi_line);
}
std::string debug_text(const TestScenario& scenario, bool multi_line) {
    return json_fields::debug_text(scenario, multi_line);
}
std::string debug_text(const test_input::InputFrame& frame, bool multi_line) {
    return json_fields::debug_text(frame, multi_line);
}
std::string debug_text(const TestAssertion& assertion, bool multi_line) {
    return json_fields::debug_text(assertion, multi_line);
}
std::string debug_text(const test_input::PoseSample& sample, bool multi_line) {
    return json_fields::debug_text(sample, multi_line);
}
std::string debug_text(const test_input::ExpectedPose& pose, bool multi_line) {
    return json_fields::debug_text(pose, multi_line);
}
// A bucket has no fields to lay out, so its name is the whole text and there is no multi_line
// choice. The name is copied into a string the caller owns.
std::string debug_text(test_input::PitchBucket bucket) { return std::string(test_input::name(bucket)); }

}  // namespace client
