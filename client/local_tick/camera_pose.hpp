#pragma once
// The first-person camera of the living local player for one frame.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace client {

struct CameraPose {
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 position{0.0f};
    // Radians, not wrapped.
    float yaw = 0.0f;
    float pitch = 0.0f;
};

}  // namespace client
