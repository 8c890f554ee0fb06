#pragma once
// Where the game camera stands and how wide it sees: the living player's
// eyes, the death camera, a followed player or the free spectator camera,
// and which third-person characters are drawn.
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "client/local_tick/camera_pose.hpp"

namespace quarn {
class Graph;
}

namespace client::game_struct {
class Game;
}

namespace client::game_camera {

inline constexpr float ZOOM_FOV_DEGREES = 25.0f;
inline constexpr float FOLLOW_EYE_HEIGHT = 1.8f;
inline constexpr float FREE_CAM_RISE = 5.0f;
inline constexpr float FREE_CAM_PITCH = 0.3f;
inline constexpr float LAND_DIP_PER_SPEED = 0.009f;
inline constexpr float LAND_DIP_MAX = 0.08f;
inline constexpr float LAND_DIP_TAU = 0.15f;
inline constexpr float DEFAULT_ASPECT = 16.0f / 9.0f;

// The yaw about +Y after the pitch about X.
glm::quat yaw_pitch_rotation(float yaw, float pitch);
// Degrees the field of view widens toward at a horizontal speed.
float speed_pulse_target(glm::vec3 velocity);
// Radians; none for an aspect that gives no finite angle.
std::optional<float> vertical_fov(float horizontal_degrees, float aspect);

// Every rig drawn but the one seen through in first person.
void update_character_visibility(game_struct::Game& game, quarn::Graph& graph);
// The death, free and follow cameras, with the death camera's hand-over.
void update_spectator_camera(game_struct::Game& game, quarn::Graph& graph, float dt);

// What the living branch hands to the viewmodel pose.
struct LivingCamera {
    CameraPose pose;
    // The fall speed of a landing taken this frame.
    std::optional<float> landed_fall_speed;
};
// The landing dip taken and decayed, then the eye placed.
LivingCamera update_living_camera(game_struct::Game& game, quarn::Graph& graph, float dt);

// Zoom, speed pulse and aspect into the camera's vertical field of view;
// `window` is the window's inner size in pixels, none without a window.
void update_field_of_view(game_struct::Game& game, quarn::Graph& graph, float dt, std::optional<glm::vec2> window);

}  // namespace client::game_camera
