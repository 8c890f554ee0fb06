#pragma once
// The soldier's skeleton: bone names and rest placement, and the solver that
// turns a pose description (joint turns, arm targets) into the local bone
// rotations the animation clips store.
//
// Bone frames follow the usual rig convention: each bone's local +y runs from
// its head to its tail. The model stands on the origin facing +z, with its
// left side on +x.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace datagen::soldier {

enum Bone : int {
    Hips,
    Spine,
    Spine1,
    Spine2,
    Spine3,
    Neck,
    Head,
    UpperArmL,
    ForearmL,
    HandL,
    UpperArmR,
    ForearmR,
    HandR,
    ThighL,
    ShinL,
    FootL,
    ThighR,
    ShinR,
    FootR,
    kBoneCount
};

struct BoneInfo {
    std::string_view name;
    int parent;          // -1 for the hips
    glm::vec3 head;      // rest position of the joint, model space
    glm::vec3 tail;      // rest position of the bone's end
    glm::vec3 roll_hint; // which way the bone's local +z leans at rest
};

const std::array<BoneInfo, kBoneCount>& bones();

struct RestPose {
    std::array<glm::quat, kBoneCount> world;  // model-space orientation of each bone frame
    std::array<glm::quat, kBoneCount> local;
    std::array<glm::vec3, kBoneCount> local_translation;
    std::array<glm::mat4, kBoneCount> inverse_bind;
};
const RestPose& rest_pose();

// Where an arm should reach: the wrist position and the hand's frame.
struct ArmTarget {
    glm::vec3 wrist{0};
    glm::vec3 hand_y{0, -1, 0};  // from the wrist towards the fingertips
    glm::vec3 hand_z{0, 0, 1};   // the hand's local +z
    glm::vec3 pole{0, 0, -1};    // the side the elbow points to
    // Given in the chest's rest frame, so the target follows the posed chest;
    // otherwise in model space.
    bool chest_space = true;
};

struct Pose {
    // Turn of each bone, expressed with model axes, applied in the frame the
    // parent has moved the bone to. `absolute` makes it a plain model-space
    // turn from the rest orientation instead.
    std::array<glm::quat, kBoneCount> delta;
    std::array<bool, kBoneCount> absolute{};
    glm::vec3 hips_offset{0};
    // How the body meets the ground (y = 0), judged by the lowest heel, toe
    // or knee: standing on it, only kept from sinking into it, or free.
    enum class Ground { Planted, AboveGround, Free };
    Ground ground = Ground::Planted;
    std::optional<ArmTarget> arm_left;
    std::optional<ArmTarget> arm_right;

    Pose();
};

struct SolvedPose {
    std::array<glm::quat, kBoneCount> world;
    std::array<glm::vec3, kBoneCount> position;  // joint positions, model space
    std::array<glm::quat, kBoneCount> local;
    glm::vec3 hips_translation{0};
};

SolvedPose solve(const Pose& pose);

}  // namespace datagen::soldier
