#pragma once
// A rig's captured bone pose: what lag compensation keeps per tick.
#include <memory>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace game::character {

struct PoseBoneSample {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    bool operator==(const PoseBoneSample&) const = default;
};

// One rig's local transforms in `pose_bones` order, shared by a history
// without copying.
using PoseSample = std::shared_ptr<const std::vector<PoseBoneSample>>;

}  // namespace game::character
