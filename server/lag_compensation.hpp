#pragma once
// Where another player stood when a shooter saw it: the shot's claimed tick
// checked against the rewind window, and a player's pose history read at
// that tick.
#include <cstdint>
#include <optional>

#include "game/axis.hpp"
#include "server/clients.hpp"

namespace server::lag_compensation {

inline constexpr double REWIND_WINDOW_TICKS = 77.0;

enum class Rewind : std::uint8_t {
    // 0, negative or not a number: current positions, silently.
    None,
    Within,
    // Too old or ahead of the server: current positions, with a warning.
    OutOfWindow,
};
Rewind classify(double requested_tick, std::uint64_t now);

struct RewoundState {
    game::WorldPos position;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // A sample's pose or the blend buffer; null keeps the bones.
    const BonePose* pose = nullptr;
};

// The state at tick r, between the two samples around it; the newest sample
// when r is past it; none (stay in place) when r is before the oldest or
// the history is empty. A blended pose goes into `blend`, which the caller
// keeps so that shots do not allocate; the state points into it.
std::optional<RewoundState> state_at(const PoseHistory& history, double r, BonePose& blend);
// The same without the pose (null): where the rig stood, so that a shot
// blends the bones only of rigs it may reach.
std::optional<RewoundState> place_at(const PoseHistory& history, double r);

// Per bone: translations linear, rotations along the shorter arc, written
// into `out`. Poses of different bone counts are not blended: the nearer
// one is given, either may be null.
const BonePose* blend_poses(const BonePose* a, const BonePose* b, float t, BonePose& out);

// b - a wrapped into [-pi, pi].
float wrapped_angle_delta(float a, float b);

}  // namespace server::lag_compensation
