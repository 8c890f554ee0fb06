#pragma once
// Pieces of the before-rendering step that follow the frame's wall clock.
#include <chrono>
#include <cstddef>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "client/core/vec_deque.hpp"
#include "engine/core/clock.hpp"
#include "game/character/character_instance.hpp"

namespace client::before_rendering {

inline constexpr std::size_t FRAME_TIMES_KEPT = 500;
inline constexpr std::size_t SPARKLINE_KEPT = 60;
inline constexpr float RENDER_ERROR_DECAY_MPS = 16.0f;
inline constexpr std::chrono::nanoseconds ONE_STEP{5'208'333};
inline constexpr float CAMERA_STEP_S = 0.0052083334f;

// Both lists take `dt`, each dropping its oldest past its bound.
void record_frame_time(std::vector<float>& frame_times, VecDeque<float>& sparkline, float dt);

// The error shrunk by 16 m/s × dt along its own direction, never past zero.
glm::vec3 decay_render_error(glm::vec3 error, float dt);

// Spherical interpolation that turns the short way; q0 when the two agree.
glm::quat shortest_slerp(glm::quat q0, glm::quat q1, float t);

// The rig's fraction between its recorded poses when drawn at `drawn_at`
// (already one step back); none without an older pose.
std::optional<float> pose_fraction(const game::character::BoneSnapshot& snapshot, quarn::Instant drawn_at);

// Every live bone set to the pose `t` of the way from the older to the newer.
void apply_interpolated_pose(quarn::Graph& graph, const game::character::BoneSnapshot& snapshot, float t);

}  // namespace client::before_rendering
