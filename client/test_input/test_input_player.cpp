/*
 * Builds a run's record from its scenario and keeps the state that is written directly each tick.
 * for_scenario comes first and decides what the run must collect; on_step_start then freezes the
 * end state before the trailing idle can overwrite it through write_tick_state.
 */
#include "client/test_input/test_input_player.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace client {
namespace {

// Returns a pointer into the vector, valid only while the vector is neither changed nor destroyed;
// null when no assertion has type T.
template <class T>
const T* first_of(const std::vector<TestAssertion>& assertions) {
    for (const auto& a : assertions)
        if (const T* found = std::get_if<T>(&a)) return found;
    return nullptr;
}

namespace ta = test_input::assertion;

// The checks that read the pose records of the other players.
bool reads_poses(const TestAssertion& a) {
    return std::holds_alternative<ta::RemotePlayersObserved>(a) || std::holds_alternative<ta::RemotePlayerMaxDrift>(a) ||
           std::holds_alternative<ta::MaxRemotePoseDeltaMetersPerSec>(a) ||
           std::holds_alternative<ta::MinRemotePoseDeltaMetersPerSec>(a) ||
           std::holds_alternative<ta::MaxRemoteBodyYawWindDeg>(a) ||
           std::holds_alternative<ta::MaxAnimStateFlipsPerSec>(a) ||
           std::holds_alternative<ta::ObservedRemoteReloading>(a) || std::holds_alternative<ta::PoseMatrixCovered>(a);
}

}  // namespace

// fmod keeps the sign of its first operand, hence the added turn: -190 gives -10, then 350, then
// 170.
float test_input::wrap_degrees(float d) { return std::fmod(std::fmod(d + 180.0f, 360.0f) + 360.0f, 360.0f) - 180.0f; }

TestInputPlayer TestInputPlayer::for_scenario(TestScenario scenario) {
    TestInputPlayer p;
    if (const auto* gates = first_of<test_input::assertion::TraversedWaypoints>(scenario.assertions))
        p.waypoints = gates->value;
    if (const auto* poses = first_of<test_input::assertion::PoseMatrixCovered>(scenario.assertions)) {
        p.pose_capture_expected = poses->value;
        p.keeps_pose_series = true;
    }
    p.reads_remote_poses = !p.pose_capture_expected.empty() ||
                           std::any_of(scenario.assertions.begin(), scenario.assertions.end(), reads_poses);
    p.frame_times.reserve(8192);
    // Moved last, because the pointers and searches above read its assertions.
    p.scenario = std::move(scenario);
    return p;
}

std::size_t TestInputPlayer::step_count() const { return scenario ? scenario->frames.size() : 0; }

bool TestInputPlayer::steps_done() const { return frame_index >= step_count(); }

void TestInputPlayer::on_step_start() {
    // An empty trailing_idle_frame never equals an index, and the first snapshot stays.
    if (scenario && scenario->trailing_idle_frame == frame_index && !script_end)
        script_end = EndState{last_speed, is_crouching, is_grounded, current_ammo};
}

void TestInputPlayer::write_tick_state(bool crouching, bool grounded, std::uint32_t loaded_ammo) {
    is_crouching = crouching;
    is_grounded = grounded;
    current_ammo = loaded_ammo;
    has_ammo = loaded_ammo != 0;
    // 0 is a valid load, so a flag marks the first write.
    if (!ammo_initialized) {
        ammo_initialized = true;
        starting_ammo = loaded_ammo;
    }
}

}  // namespace client
