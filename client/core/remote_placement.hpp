#pragma once
// Where a remote player is drawn this frame: the render clock behind the
// newest snapshot, the velocity the snapshots give at that clock, and the
// bounded correction that closes on the sample without passing it.
#include <span>

#include <glm/vec3.hpp>

#include "client/presentation/remote_players.hpp"

namespace client::remote_placement {

inline constexpr double TICK_RATE = 192.0;
inline constexpr double MAX_EXTRAPOLATION_S = 0.24;
inline constexpr double MAX_FRAME_STEP_S = 0.1;
inline constexpr float CORRECTION_GAIN = 4.0f;
inline constexpr float CORRECTION_CAP_MPS = 2.5f;
inline constexpr float SPIKE_SPEED_MPS = 5.0f;
inline constexpr float VELOCITY_SMOOTHING_S = 0.12f;
inline constexpr float NAMEPLATE_HEIGHT = 2.1f;

// The velocity of the sampled curve at `render` (zero outside the buffer
// but for the newest snapshot's own within the extrapolation limit); with
// `frame_ticks`, its mean over the frame that ends at `render`.
glm::vec3 track_velocity(std::span<const PlayerSnapshot> buffer, double render, double frame_ticks = 0.0);

// One frame's drawn position from `drawn` towards `target`: the velocity
// plus a correction of 4/s per metre capped at 2.5 m/s; an axis that would
// pass the target lands on it.
glm::vec3 step_towards(glm::vec3 drawn, glm::vec3 target, glm::vec3 velocity, float dt);

// Exponential smoothing of a velocity towards the one measured over `dt`
// between two drawn positions; `dt` at or below 1e-6 leaves it.
glm::vec3 smooth_velocity(glm::vec3 smoothed, glm::vec3 previous_position, glm::vec3 position, float dt,
                          float time_constant = VELOCITY_SMOOTHING_S);

}  // namespace client::remote_placement
