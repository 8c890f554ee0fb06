// The living local player's eye for one frame, and the free-roam spectator
// camera the tick moves.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/gtc/quaternion.hpp>

#include "client/core/game_struct.hpp"
#include "client/util/math_constants.hpp"
#include "foundation/log/fatal.hpp"

namespace client::game_struct {

namespace {

// Supplies two cameras with different clocks: alive_camera_pose builds a pose for one frame and
// changes no state, while update_free_roam_camera moves the stored free camera once per tick. Both
// turn mouse motion into angles with the same signs and the same pitch limit, just short of
// straight up or down. At yaw 0 forward is +z and right is -x, and a positive pitch looks down.
constexpr float PITCH_LIMIT = 1.5f;
constexpr float FREE_CAM_SPEED = 15.0f;
constexpr float FREE_CAM_WALK_SPEED = 7.0f;

glm::quat about_y(float angle) { return glm::angleAxis(angle, glm::vec3(0.0f, 1.0f, 0.0f)); }
glm::quat about_x(float angle) { return glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f)); }

// Into (-pi, pi].
float wrap_angle(float a) {
    // remainder gives -pi to pi with both ends possible; the next line folds -pi onto pi. An angle
    // of 1.5 pi becomes -0.5 pi.
    float w = std::remainder(a, 2.0f * PI);
    if (w <= -PI) w += 2.0f * PI;
    return w;
}

// The comparison is negated so that a NaN length, which fails any comparison, stops the program
// too.
void check_unit(glm::vec3 v, const char* what) {
    if (!(std::abs(glm::length(v) - 1.0f) <= 0.01f))
        quarn::stop(fmt::format("camera: {} must have unit length, got {}", what, glm::length(v)));
}

}  // namespace

CameraPose Game::alive_camera_pose(float alpha) const {
    const game::PlayerState& s = player.state;
    const float sens = look_sensitivity(true);
    // Each human tick clears input.mouse_delta, so this adds just the motion no tick has used yet.
    // The view then follows the mouse without waiting for the next tick.
    const float yaw = s.yaw - sens * input.mouse_delta.x;
    const float dy = sens * input.mouse_delta.y;
    const float pitch = std::clamp(settings.invert_y ? s.pitch - dy : s.pitch + dy, -PITCH_LIMIT, PITCH_LIMIT);
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        quarn::stop(fmt::format("camera: yaw and pitch must be finite, got {} and {}", yaw, pitch));

    const glm::vec3 prev = prev_player_position;
    const glm::vec3 cur = s.position;
    glm::vec3 base;
    // alpha 0 is the position before the last tick and 1 the current one: from 2 to 6 with alpha
    // 0.25 gives 3.
    base.x = prev.x * (1.0f - alpha) + cur.x * alpha + local_render_error.x;
    base.z = prev.z * (1.0f - alpha) + cur.z * alpha + local_render_error.z;
    // The eye stands 1.7 above the feet and sinks to 1.1 at full crouch.
    base.y = prev.y * (1.0f - alpha) + cur.y * alpha + local_render_error.y + 1.7f - 0.6f * s.crouch_progress -
             camera_land_impulse;
    check_unit(s.forward_vector(), "forward vector");

    CameraPose pose;
    pose.yaw = yaw;
    pose.pitch = pitch;
    switch (config.debug_cam) {
        case DebugCamMode::First:
            pose.position = base;
            pose.rotation = about_y(wrap_angle(yaw)) * about_x(pitch);
            break;
        case DebugCamMode::Above:
            pose.position = base + glm::vec3(0.0f, 18.0f, 0.0f);
            // Straight down, a pitch the player's own clamp does not allow.
            pose.rotation = about_y(yaw) * about_x(PI / 2.0f);
            break;
        case DebugCamMode::Behind:
            pose.position = base -
                            6.0f * glm::vec3(std::sin(s.yaw) * std::cos(s.pitch), 0.0f,
                                             std::cos(s.yaw) * std::cos(s.pitch)) +
                            glm::vec3(0.0f, 2.0f, 0.0f);
            pose.rotation = about_y(yaw) * about_x(0.25f);
            break;
        case DebugCamMode::Side: {
            const glm::vec3 right(-std::cos(s.yaw), 0.0f, std::sin(s.yaw));
            check_unit(right, "right vector");
            pose.position = base + 6.0f * right + glm::vec3(0.0f, 1.0f, 0.0f);
            // The camera stands on the player's right, so a quarter turn makes it look back at the
            // player.
            pose.rotation = about_y(yaw + PI / 2.0f);
            break;
        }
    }
    return pose;
}

void Game::update_free_roam_camera(const PlayerInput& tick_input) {
    const float sens = look_sensitivity(false);
    free_cam_yaw -= tick_input.mouse_delta.x * sens;
    const float dy = tick_input.mouse_delta.y * sens;
    free_cam_pitch = std::clamp(free_cam_pitch + (settings.invert_y ? -dy : dy), -PITCH_LIMIT, PITCH_LIMIT);
    const float yaw = free_cam_yaw;
    const float pitch = free_cam_pitch;
    const glm::vec3 forward(std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    const glm::vec3 right(-std::cos(yaw), 0.0f, std::sin(yaw));
    const float f = float(tick_input.forward) - float(tick_input.backward);
    const float r = float(tick_input.right) - float(tick_input.left);
    const glm::vec3 move = forward * f + right * r;
    // Opposite keys cancel to zero, and normalising that would put NaN into the stored position.
    if (move == glm::vec3(0.0f)) return;
    const float speed = tick_input.walk ? FREE_CAM_WALK_SPEED : FREE_CAM_SPEED;
    // Normalised, so diagonal flight is no faster. At 192 ticks a second, speed 15 moves about
    // 0.078 per tick.
    free_cam_position += glm::normalize(move) * speed * TICK_SECONDS;
}

}  // namespace client::game_struct
