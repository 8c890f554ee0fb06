/*
 * Holds the bone table, derives the rest pose from it and solves a Pose into bone rotations. The
 * table is the one source of joint positions: rest_pose() turns it into frames once, and the
 * solver measures bone lengths and offsets from it. solve() places hips, spine, head and legs by
 * forward kinematics, shifts the hips to suit the ground, reaches the arms out from the final
 * chest, then converts model-space rotations to parent-relative ones. The order matters, since
 * later steps read what earlier ones left in SolvedPose.
 */
#include "tools/datagen/character/skeleton.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace datagen::soldier {
namespace {

constexpr glm::vec3 kUp{0, 1, 0};
constexpr glm::vec3 kFwd{0, 0, 1};

// The result's +y is exactly the direction of `y`; +z is the part of `z_hint` perpendicular to it.
// The hint must not be parallel to `y`, or nothing is left to normalize.
glm::quat frame(glm::vec3 y, glm::vec3 z_hint) {
    y = glm::normalize(y);
    glm::vec3 z = z_hint - y * glm::dot(z_hint, y);
    z = glm::normalize(z);
    const glm::vec3 x = glm::cross(y, z);
    return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

}  // namespace

// Rows follow the Bone enum, whose values index this table, and parents precede their children so
// that single-pass loops find the parent already done. Arm bones take +z up, which the elbow hinge
// in solve_arm relies on.
const std::array<BoneInfo, kBoneCount>& bones() {
    static const std::array<BoneInfo, kBoneCount> table = {{
        {"DEF-hips", -1, {0, 0.92f, 0}, {0, 1.00f, 0}, kFwd},
        {"DEF-spine", Hips, {0, 1.00f, 0}, {0, 1.10f, 0}, kFwd},
        {"DEF-spine.001", Spine, {0, 1.10f, 0}, {0, 1.22f, 0}, kFwd},
        {"DEF-spine.002", Spine1, {0, 1.22f, 0}, {0, 1.35f, 0}, kFwd},
        {"DEF-spine.003", Spine2, {0, 1.35f, 0}, {0, 1.48f, 0}, kFwd},
        {"DEF-neck", Spine3, {0, 1.48f, 0}, {0, 1.58f, 0}, kFwd},
        {"DEF-head", Neck, {0, 1.58f, 0}, {0, 1.80f, 0}, kFwd},
        {"DEF-upper_arm.L", Spine3, {0.19f, 1.44f, 0}, {0.46f, 1.44f, 0}, kUp},
        {"DEF-forearm.L", UpperArmL, {0.46f, 1.44f, 0}, {0.71f, 1.44f, 0}, kUp},
        {"DEF-hand.L", ForearmL, {0.71f, 1.44f, 0}, {0.89f, 1.44f, 0}, kUp},
        {"DEF-upper_arm.R", Spine3, {-0.19f, 1.44f, 0}, {-0.46f, 1.44f, 0}, kUp},
        {"DEF-forearm.R", UpperArmR, {-0.46f, 1.44f, 0}, {-0.71f, 1.44f, 0}, kUp},
        {"DEF-hand.R", ForearmR, {-0.71f, 1.44f, 0}, {-0.89f, 1.44f, 0}, kUp},
        {"DEF-thigh.L", Hips, {0.10f, 0.92f, 0}, {0.10f, 0.50f, 0}, kFwd},
        {"DEF-shin.L", ThighL, {0.10f, 0.50f, 0}, {0.10f, 0.09f, 0}, kFwd},
        {"DEF-foot.L", ShinL, {0.10f, 0.09f, 0}, {0.10f, 0.02f, 0.16f}, kUp},
        {"DEF-thigh.R", Hips, {-0.10f, 0.92f, 0}, {-0.10f, 0.50f, 0}, kFwd},
        {"DEF-shin.R", ThighR, {-0.10f, 0.50f, 0}, {-0.10f, 0.09f, 0}, kFwd},
        {"DEF-foot.R", ShinR, {-0.10f, 0.09f, 0}, {-0.10f, 0.02f, 0.16f}, kUp},
    }};
    return table;
}

const RestPose& rest_pose() {
    static const RestPose rest = [] {
        RestPose r;
        const auto& b = bones();
        for (int i = 0; i < kBoneCount; ++i) {
            r.world[i] = frame(b[i].tail - b[i].head, b[i].roll_hint);
            const int p = b[i].parent;
            if (p < 0) {
                r.local[i] = r.world[i];
                r.local_translation[i] = b[i].head;
            } else {
                r.local[i] = glm::normalize(glm::conjugate(r.world[p]) * r.world[i]);
                // The offset is expressed in the parent's frame: the shin joint lies 0.42 below
                // the thigh joint, and as the thigh's +y points down this becomes (0, 0.42, 0).
                r.local_translation[i] = glm::conjugate(r.world[p]) * (b[i].head - b[p].head);
            }
            // Inverting the rest transform gives the matrix that takes model-space rest vertices
            // into the bone's frame for skinning.
            const glm::mat4 global = glm::translate(glm::mat4(1.0f), b[i].head) * glm::mat4_cast(r.world[i]);
            r.inverse_bind[i] = glm::inverse(global);
        }
        return r;
    }();
    return rest;
}

Pose::Pose() { delta.fill(glm::quat(1, 0, 0, 0)); }

namespace {

// Forward kinematics of the hips, spine, head and legs (everything but the
// arms), from the hips placed at `hips_position`.
void solve_body(const Pose& pose, glm::vec3 hips_position, SolvedPose& out) {
    const auto& b = bones();
    const auto& rest = rest_pose();
    std::array<glm::quat, kBoneCount> moved{};  // model-space turn from rest
    for (int i = 0; i < kBoneCount; ++i) {
        // Relies on the six arm bones being contiguous in the enum. No body bone hangs from an
        // arm, so the skip leaves no parent unsolved.
        if (i >= UpperArmL && i <= HandR) continue;
        const int p = b[i].parent;
        const glm::quat parent_turn = p < 0 ? glm::quat(1, 0, 0, 0) : moved[p];
        moved[i] = glm::normalize(pose.absolute[i] ? pose.delta[i] : parent_turn * pose.delta[i]);
        out.world[i] = glm::normalize(moved[i] * rest.world[i]);
        // Uses the parent's turn, not the bone's own, because a bone rotates about its head. An
        // `absolute` bone therefore still travels with its parent.
        out.position[i] = p < 0 ? hips_position : out.position[p] + parent_turn * (b[i].head - b[p].head);
    }
}

// At rest both sole points sit at y = 0 and the knee point at 0.50 - 0.06 = 0.44, so the result is
// 0. Hands and hips are not tested.
float lowest_contact(const SolvedPose& s) {
    const auto& rest = rest_pose();
    float lowest = 1e9f;
    for (auto [shin, foot] : {std::pair{ShinL, FootL}, std::pair{ShinR, FootR}}) {
        const glm::vec3 ankle = bones()[foot].head;
        // heel below and behind the ankle, toe under the bone's tail
        const glm::vec3 heel_rest = glm::vec3(ankle.x, 0.0f, ankle.z - 0.05f);
        const glm::vec3 toe_rest = glm::vec3(bones()[foot].tail.x, 0.0f, bones()[foot].tail.z);
        const glm::quat turn = s.world[foot] * glm::conjugate(rest.world[foot]);
        const float heel = (s.position[foot] + turn * (heel_rest - ankle)).y;
        const float toe = (s.position[foot] + turn * (toe_rest - ankle)).y;
        const float knee = s.position[shin].y - 0.06f;
        lowest = std::min({lowest, heel, toe, knee});
    }
    return lowest;
}

void solve_arm(const ArmTarget& target, bool left, SolvedPose& out) {
    const auto& b = bones();
    const auto& rest = rest_pose();
    const int upper = left ? UpperArmL : UpperArmR;
    const int fore = upper + 1;
    const int hand = upper + 2;

    const glm::quat chest_turn = out.world[Spine3] * glm::conjugate(rest.world[Spine3]);
    auto place = [&](glm::vec3 p) {
        return target.chest_space ? out.position[Spine3] + chest_turn * (p - b[Spine3].head) : p;
    };
    auto turn = [&](glm::vec3 d) { return target.chest_space ? chest_turn * d : d; };

    const glm::vec3 shoulder = out.position[Spine3] + chest_turn * (b[upper].head - b[Spine3].head);
    const glm::vec3 wanted = place(target.wrist);
    const float l1 = glm::length(b[fore].head - b[upper].head);
    const float l2 = glm::length(b[hand].head - b[fore].head);

    glm::vec3 to_wrist = wanted - shoulder;
    float dist = glm::length(to_wrist);
    const glm::vec3 dir = dist > 1e-5f ? to_wrist / dist : glm::vec3(0, -1, 0);
    // The arm lengths are 0.27 and 0.25, so the reach is held between 0.021 and 0.5174. A target
    // out of range is approached along its direction, and the elbow never locks straight.
    dist = std::clamp(dist, std::abs(l1 - l2) + 1e-3f, (l1 + l2) * 0.995f);
    // Law of cosines for the angle at the shoulder. With dist = 0.4, cos_a is about 0.789, which
    // puts the elbow 0.213 along the line to the wrist and 0.166 out towards the pole.
    const float cos_a = std::clamp((l1 * l1 + dist * dist - l2 * l2) / (2.0f * l1 * dist), -1.0f, 1.0f);
    const float sin_a = std::sqrt(1.0f - cos_a * cos_a);
    glm::vec3 pole = turn(target.pole);
    // Only the part of the pole perpendicular to the arm line counts; this keeps the elbow exactly
    // l1 from the shoulder.
    pole -= dir * glm::dot(pole, dir);
    if (glm::length(pole) < 1e-4f) pole = glm::cross(dir, glm::vec3(left ? 1 : -1, 0, 0));
    pole = glm::normalize(pole);
    const glm::vec3 elbow = shoulder + dir * (l1 * cos_a) + pole * (l1 * sin_a);
    const glm::vec3 wrist = shoulder + dir * dist;

    const glm::vec3 y_upper = glm::normalize(elbow - shoulder);
    const glm::vec3 y_fore = glm::normalize(wrist - elbow);
    // The elbow is a hinge about the bones' common +z (up at rest, so the
    // bend axis keeps its rest sense on both sides).
    glm::vec3 hinge = glm::cross(y_upper, y_fore) * (left ? -1.0f : 1.0f);
    if (glm::length(hinge) < 1e-4f) hinge = glm::cross(pole, y_upper) * (left ? -1.0f : 1.0f);
    hinge = glm::normalize(hinge);

    // Sharing one +z makes the elbow bend without twist. Bending forwards from rest, the left side
    // gives cross(+x, +z) = -y, flipped to +y by the sign; the right gives cross(-x, +z) = +y
    // directly.
    out.world[upper] = frame(y_upper, hinge);
    out.world[fore] = frame(y_fore, hinge);
    out.world[hand] = frame(turn(target.hand_y), turn(target.hand_z));
    out.position[upper] = shoulder;
    out.position[fore] = elbow;
    out.position[hand] = wrist;
}

}  // namespace

SolvedPose solve(const Pose& pose) {
    const auto& b = bones();
    SolvedPose s;
    glm::vec3 hips = b[Hips].head + pose.hips_offset;
    solve_body(pose, hips, s);
    if (pose.ground != Pose::Ground::Free) {
        const float lowest = lowest_contact(s);
        // Planted moves the hips either way, so a vertical hips_offset cancels out; AboveGround
        // only lifts. With lowest = 0.05 the first drops the body by 0.05 and the second leaves
        // it.
        if (pose.ground == Pose::Ground::Planted || lowest < 0.0f) {
            hips.y -= lowest;
            solve_body(pose, hips, s);
        }
    }
    const auto& rest = rest_pose();
    for (int arm : {UpperArmL, UpperArmR}) {
        const bool left = arm == UpperArmL;
        const auto& target = left ? pose.arm_left : pose.arm_right;
        if (target) {
            solve_arm(*target, left, s);
            continue;
        }
        // No target: the arm keeps its rest turn relative to the chest.
        const glm::quat chest_turn = s.world[Spine3] * glm::conjugate(rest.world[Spine3]);
        for (int i = arm; i < arm + 3; ++i) {
            const int p = b[i].parent;
            s.world[i] = glm::normalize(chest_turn * rest.world[i]);
            s.position[i] = s.position[p] + chest_turn * (b[i].head - b[p].head);
        }
    }
    // Runs after the arms, because it needs the final world rotation of each bone and its parent.
    for (int i = 0; i < kBoneCount; ++i) {
        const int p = b[i].parent;
        s.local[i] = glm::normalize(p < 0 ? s.world[i] : glm::conjugate(s.world[p]) * s.world[i]);
    }
    s.hips_translation = s.position[Hips];
    return s;
}

}  // namespace datagen::soldier
