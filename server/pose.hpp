#pragma once
// A captured bone pose of one rig: the local translation and rotation of
// every bone, in the rig's bone order. Captures are shared, never copied:
// a history sample holds a reference.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <vector>

namespace server {

struct BonePose {
    std::vector<glm::vec3> translations;
    std::vector<glm::quat> rotations;
};

using SharedPose = std::shared_ptr<const BonePose>;

}  // namespace server
