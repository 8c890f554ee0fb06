#pragma once
// Where the local player and the camera start when a map is already loaded.
#include <optional>
#include <span>
#include <string>
#include <tuple>

#include <glm/vec3.hpp>

#include "game/team.hpp"

namespace client::game_plugin_init {

struct StartPose {
    glm::vec3 eye;
    glm::vec3 feet;
    float yaw = 0.0f;
};

// The first spawn of the local side (Blue when being Blue differs from the
// sides being swapped; Spectators take Red), falling back to the other
// list; none when both are empty.
std::optional<StartPose> choose_start_pose(game::Team local_team, bool sides_swapped,
                                           std::span<const std::tuple<glm::vec3, float>> spawns_red,
                                           std::span<const std::tuple<glm::vec3, float>> spawns_blue);

// "Set initial player position and yaw to [x, y, z] yaw=d deg".
std::string start_pose_line(const StartPose& pose);

}  // namespace client::game_plugin_init
