// The character model: the bones, skin and clips the rig looks up, and clip
// motion that real animation would show.
#include "tools/datagen/tests/glb_reader.hpp"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace datagen::test {
namespace soldier_test {

const char* const kFile = "characters/soldier.glb";

// The skin's joints must be exactly this set. The order here is free, because the skin test sorts
// copies of both lists before comparing them.
const std::vector<std::string> kBones = {
    "DEF-hips",        "DEF-spine",     "DEF-spine.001",   "DEF-spine.002", "DEF-spine.003", "DEF-neck",
    "DEF-head",        "DEF-upper_arm.L", "DEF-forearm.L", "DEF-hand.L",    "DEF-upper_arm.R", "DEF-forearm.R",
    "DEF-hand.R",      "DEF-thigh.L",   "DEF-shin.L",      "DEF-foot.L",    "DEF-thigh.R",   "DEF-shin.R",
    "DEF-foot.R",
};

// Each of these must occur exactly once in the model; clips beyond this list are allowed, but
// still go through the per-clip checks.
const std::vector<std::string> kClips = {
    "Idle_Loop",         "Jog_Fwd_Loop",      "Jog_Fwd_R_Loop",    "Jog_Right_Loop",    "Jog_Bwd_R_Loop",
    "Jog_Bwd_Loop",      "Jog_Bwd_L_Loop",    "Jog_Left_Loop",     "Jog_Fwd_L_Loop",    "Walk_Loop",
    "Sprint_Loop",       "Crouch_Idle_Loop",  "Crouch_Fwd_Loop",   "Crouch_Fwd_R_Loop", "Crouch_Right_Loop",
    "Crouch_Bwd_R_Loop", "Crouch_Bwd_Loop",   "Crouch_Bwd_L_Loop", "Crouch_Left_Loop",  "Crouch_Fwd_L_Loop",
    "Jump_Start",        "Jump_Loop",         "Jump_Land",         "Death01",           "Fixing_Kneeling",
    "Pistol_Idle_Loop",  "Pistol_Aim_Up",     "Pistol_Aim_Down",   "Sword_Idle",        "Pistol_Reload",
    "Pistol_Shoot",      "Punch_Cross",       "Sword_Attack_Standing", "Hit_Chest",
};

// A missing bone is recorded as a failure, yet the negative index is still returned. Callers
// therefore index with at(), which throws on it instead of reading out of bounds.
int bone(const tinygltf::Model& m, const std::string& name) {
    const int n = find_node(m, name);
    EXPECT_GE(n, 0) << name;
    return n;
}

// A null clip passes no animation, which gives the rest pose. Otherwise t is a time within the
// clip, on the same scale as animation_end().
glm::vec3 bone_position(const tinygltf::Model& m, const std::string& name, const char* clip, float t) {
    const auto world = world_transforms(m, clip ? find_animation(m, clip) : nullptr, t);
    return origin_of(world.at(bone(m, name)));
}

// Samples a bone's position over a clip's whole length.
std::vector<glm::vec3> track(const tinygltf::Model& m, const std::string& name, const std::string& clip, int steps = 24) {
    const auto* a = find_animation(m, clip);
    EXPECT_NE(a, nullptr) << clip;
    std::vector<glm::vec3> out;
    // The failure is already recorded, so an empty path just lets the caller's loop run zero
    // times.
    if (!a) return out;
    const float end = animation_end(m, *a);
    for (int i = 0; i < steps; ++i) {
        // The samples stop one step before the end: a 1.2 s clip in 24 steps is read at 0, 0.05,
        // ... 1.15 s. A loop's end repeats its start, so nothing is lost there; a test that needs
        // the final pose of a one-shot clip has to ask for animation_end() itself.
        const float t = end * static_cast<float>(i) / static_cast<float>(steps);
        out.push_back(origin_of(world_transforms(m, a, t).at(bone(m, name))));
    }
    return out;
}

TEST(SoldierModel, BonesCarryTheRigNamesInALegAndSpineHierarchy) {
    const auto& m = data_file(kFile);
    for (const auto& b : kBones) EXPECT_GE(find_node(m, b), 0) << b;
    const auto parent = node_parents(m);
    // A root has a negative parent index and gives an empty string, so a detached bone shows up as
    // a readable name mismatch rather than an exception.
    auto parent_of = [&](const std::string& b) {
        const int p = parent.at(bone(m, b));
        return p < 0 ? std::string() : m.nodes.at(p).name;
    };
    struct Link {
        const char* child;
        const char* parent;
    };
    // Lists 18 links for the 19 bones, since DEF-hips is the top of the chain and has no parent to
    // check. The neck and both upper arms branch from DEF-spine.003, both thighs from the hips.
    for (const Link& l : std::vector<Link>{{"DEF-spine", "DEF-hips"},
                                           {"DEF-spine.001", "DEF-spine"},
                                           {"DEF-spine.002", "DEF-spine.001"},
                                           {"DEF-spine.003", "DEF-spine.002"},
                                           {"DEF-neck", "DEF-spine.003"},
                                           {"DEF-head", "DEF-neck"},
                                           {"DEF-upper_arm.L", "DEF-spine.003"},
                                           {"DEF-forearm.L", "DEF-upper_arm.L"},
                                           {"DEF-hand.L", "DEF-forearm.L"},
                                           {"DEF-upper_arm.R", "DEF-spine.003"},
                                           {"DEF-forearm.R", "DEF-upper_arm.R"},
                                           {"DEF-hand.R", "DEF-forearm.R"},
                                           {"DEF-thigh.L", "DEF-hips"},
                                           {"DEF-shin.L", "DEF-thigh.L"},
                                           {"DEF-foot.L", "DEF-shin.L"},
                                           {"DEF-thigh.R", "DEF-hips"},
                                           {"DEF-shin.R", "DEF-thigh.R"},
                                           {"DEF-foot.R", "DEF-shin.R"}}) {
        // The left side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(parent_of(l.child), l.parent) << l.child;
    }
    // Shins and feet hang below the thighs; the left side is +x.
    for (const char* side : {".L", ".R"}) {
        const auto thigh = bone_position(m, std::string("DEF-thigh") + side, nullptr, 0);
        const auto shin = bone_position(m, std::string("DEF-shin") + side, nullptr, 0);
        const auto foot = bone_position(m, std::string("DEF-foot") + side, nullptr, 0);
        // World y is up and units are metres, so each leg segment must drop at least 0.3 m in the
        // rest pose.
        EXPECT_LT(shin.y, thigh.y - 0.3f);
        EXPECT_LT(foot.y, shin.y - 0.3f);
    }
    // Holds only because the rest pose has the arms spread away from the body.
    EXPECT_GT(bone_position(m, "DEF-hand.L", nullptr, 0).x, 0.5f);
    EXPECT_LT(bone_position(m, "DEF-hand.R", nullptr, 0).x, -0.5f);
}

TEST(SoldierModel, StandsAboutOnePointEightMetresOnTheOriginFacingPlusZ) {
    const auto& m = data_file(kFile);
    // The bounds start inverted, so the first vertex replaces both of them. Positions are read
    // straight from the mesh data, without node transforms or skinning.
    glm::vec3 lo(1e9f), hi(-1e9f);
    for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives)
            for (const auto& v : read_vec3(m, p.attributes.at("POSITION"))) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
    // The lowest vertex is the sole, which has to rest on y = 0 for the model to stand on the
    // ground it is placed on.
    EXPECT_NEAR(lo.y, 0.0f, 0.01f);
    EXPECT_GT(hi.y, 1.75f);
    EXPECT_LT(hi.y, 1.9f);
    EXPECT_NEAR((lo.x + hi.x) * 0.5f, 0.0f, 0.02f);
    // The feet point forward: each foot bone runs from the ankle to the toes.
    const auto world = world_transforms(m);
    for (const char* foot : {"DEF-foot.L", "DEF-foot.R"}) {
        // Taking the 3x3 part drops the translation and leaves the world direction of the bone's
        // own y axis. For an unscaled bone, a z above 0.8 keeps it within about 37 degrees of
        // straight ahead.
        const glm::vec3 along = glm::mat3(world.at(bone(m, foot))) * glm::vec3(0, 1, 0);
        EXPECT_GT(along.z, 0.8f) << foot;
    }
}

TEST(SoldierModel, OneSkinBindsEveryMeshToTheBones) {
    const auto& m = data_file(kFile);
    ASSERT_EQ(m.skins.size(), 1u);
    const auto& skin = m.skins[0];
    // Stays in skin order, because inverse bind matrix j belongs to joint j and the messages below
    // look names up by that index. Sorting is done on a copy.
    std::vector<std::string> joint_names;
    for (int j : skin.joints) joint_names.push_back(m.nodes.at(j).name);
    std::vector<std::string> sorted_joints = joint_names, sorted_bones = kBones;
    std::sort(sorted_joints.begin(), sorted_joints.end());
    std::sort(sorted_bones.begin(), sorted_bones.end());
    EXPECT_EQ(sorted_joints, sorted_bones);

    // Inverse bind matrices undo each joint's rest placement.
    const auto ibm = read_mat4(m, skin.inverseBindMatrices);
    // Must stop the test on a mismatch, since the loop below uses one index for both arrays.
    ASSERT_EQ(ibm.size(), skin.joints.size());
    const auto world = world_transforms(m);
    for (std::size_t j = 0; j < ibm.size(); ++j) {
        // An identity product means that skinning in the rest pose leaves each vertex where it was
        // modelled. glm indexes by column first, but the identity check reads the same either way.
        const glm::mat4 product = world.at(skin.joints[j]) * ibm[j];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-4f) << joint_names[j];
    }

    int skinned_nodes = 0;
    for (const auto& n : m.nodes) {
        // A negative mesh index marks a node without a mesh, such as a bone.
        if (n.mesh < 0) continue;
        ++skinned_nodes;
        // Index 0 is the only skin, as asserted above; a mesh node without a skin would have a
        // negative index here.
        EXPECT_EQ(n.skin, 0) << n.name;
        for (const auto& p : m.meshes.at(n.mesh).primitives) {
            ASSERT_TRUE(p.attributes.count("JOINTS_0") && p.attributes.count("WEIGHTS_0"));
            const auto joints = read_vec4(m, p.attributes.at("JOINTS_0"));
            const auto weights = read_vec4(m, p.attributes.at("WEIGHTS_0"));
            ASSERT_EQ(joints.size(), weights.size());
            for (std::size_t v = 0; v < joints.size(); ++v) {
                for (int c = 0; c < 4; ++c) {
                    // These values index skin.joints, not the model's nodes, so with 19 joints the
                    // valid range is 0 to 18. They are compared as floats because read_vec4
                    // returns them that way.
                    ASSERT_LT(joints[v][c], static_cast<float>(skin.joints.size()));
                    ASSERT_GE(weights[v][c], 0.0f);
                }
                // Weights that do not sum to 1 would scale the blended position and pull the
                // vertex towards or away from the origin.
                ASSERT_NEAR(weights[v].x + weights[v].y + weights[v].z + weights[v].w, 1.0f, 1e-4f);
            }
        }
    }
    // Without a mesh node the loop above would check nothing and still pass.
    EXPECT_GE(skinned_nodes, 1);
}

TEST(SoldierModel, CarriesEveryClipTheRigNamesWithItsTimeRange) {
    const auto& m = data_file(kFile);
    std::vector<std::string> names;
    for (const auto& a : m.animations) names.push_back(a.name);
    // A count of 0 means a missing clip, and 2 would make a lookup by name ambiguous.
    for (const auto& clip : kClips) EXPECT_EQ(std::count(names.begin(), names.end(), clip), 1) << clip;

    for (const auto& a : m.animations) {
        SCOPED_TRACE(a.name);
        // The importer takes a clip's length from its key times' maximum.
        EXPECT_GT(animation_end(m, a), 0.1f);
        bool moves_hips = false;
        for (const auto& ch : a.channels) {
            // Checked with ASSERT because the index is used on m.nodes further down.
            ASSERT_GE(ch.target_node, 0);
            ASSERT_LT(ch.target_node, static_cast<int>(m.nodes.size()));
            const auto& s = a.samplers.at(ch.sampler);
            // Linear sampling stores one output value per key. A cubic spline stores three,
            // tangents included, and the unit length and neighbour checks below would then be
            // meaningless.
            EXPECT_EQ(s.interpolation, "LINEAR");
            // Only rotation outputs are quaternions; translation and scale hold three components
            // and cannot be read with read_vec4.
            if (ch.target_path != "rotation") continue;
            const auto keys = read_vec4(m, s.output);
            for (std::size_t k = 0; k < keys.size(); ++k) {
                EXPECT_NEAR(glm::length(keys[k]), 1.0f, 1e-4f);
                // The importer does not re-sign keys: neighbours stay on one
                // hemisphere.
                if (k > 0) {
                    // q and -q are the same rotation, but blending between them component by
                    // component goes the long way round or through zero. Keys (0, 0, 0, 1) and (0,
                    // 0, 0, -1) have a dot product of -1 and fail.
                    EXPECT_GE(glm::dot(keys[k - 1], keys[k]), 0.0f);
                }
            }
            // Reached for rotation channels only, so a clip that merely translates the hips does
            // not count.
            if (m.nodes.at(ch.target_node).name == "DEF-hips") moves_hips = true;
        }
        EXPECT_TRUE(moves_hips);
        // Loops end on the pose they start with.
        if (a.name.ends_with("_Loop")) {
            // Compares the positions of all nodes, which also catches a rotation mismatch in any
            // bone that has children placed away from it.
            const auto start = world_transforms(m, &a, 0.0f);
            const auto end = world_transforms(m, &a, animation_end(m, a));
            for (std::size_t n = 0; n < start.size(); ++n)
                EXPECT_NEAR(glm::distance(origin_of(start[n]), origin_of(end[n])), 0.0f, 1e-4f) << m.nodes[n].name;
        }
    }
}

// Travel direction in the body frame for each moving clip (right is -x).
struct TravelCase {
    const char* clip;
    // Need not have unit length, as the test normalizes it; a diagonal such as kFwd + kRight has
    // length 1.41.
    glm::vec3 direction;
    // Selects the shorter minimum stride and the low hip height.
    bool crouched;
    // Found by GoogleTest through argument-dependent lookup, so a failure prints the clip's name
    // instead of the struct's raw bytes.
    friend void PrintTo(const TravelCase& c, std::ostream* os) { *os << c.clip; }
};

class SoldierTravel : public ::testing::TestWithParam<TravelCase> {};

TEST_P(SoldierTravel, FeetSwingAlongTheDirectionOfTravel) {
    const auto& m = data_file(kFile);
    const auto& c = GetParam();
    const glm::vec3 along = glm::normalize(c.direction);
    // Horizontal and perpendicular to the travel direction: forward (0, 0, 1) gives (-1, 0, 0).
    // Both vectors have unit length, so the spans measured along them are in metres and can be
    // compared.
    const glm::vec3 across = glm::cross(along, glm::vec3(0, 1, 0));
    for (const char* foot : {"DEF-foot.L", "DEF-foot.R"}) {
        const auto path = track(m, foot, c.clip);
        float lo_a = 1e9f, hi_a = -1e9f, lo_c = 1e9f, hi_c = -1e9f, lowest = 1e9f;
        for (const auto& p : path) {
            lo_a = std::min(lo_a, glm::dot(p, along));
            hi_a = std::max(hi_a, glm::dot(p, along));
            lo_c = std::min(lo_c, glm::dot(p, across));
            hi_c = std::max(hi_c, glm::dot(p, across));
            lowest = std::min(lowest, p.y);
        }
        EXPECT_GT(hi_a - lo_a, c.crouched ? 0.15f : 0.3f) << foot;
        // Ties the swing to the right axis: a foot that covers 0.45 m along the travel direction
        // must stay under 0.3 m across it. A forward clip filed under a sideways name fails here.
        EXPECT_GT(hi_a - lo_a, 1.5f * (hi_c - lo_c)) << foot;
        // Some time in the cycle the foot is down on the ground (the ankle
        // stands about 9 cm above the sole).
        EXPECT_NEAR(lowest, 0.09f, 0.05f) << foot;
    }
    // The limits hold at every sample, and the gap between 0.65 and 0.75 m keeps a half-crouched
    // clip from passing as either kind.
    for (const auto& hips : track(m, "DEF-hips", c.clip)) {
        if (c.crouched) {
            EXPECT_LT(hips.y, 0.65f);
        } else {
            EXPECT_GT(hips.y, 0.75f);
        }
    }
}

// The model faces +z with its left side at +x, so its right is -x.
const glm::vec3 kFwd{0, 0, 1}, kRight{-1, 0, 0};

// The lambda turns the clip name into the test name's suffix. GoogleTest accepts only letters,
// digits and underscores there, and each name must be unique, so a clip can be listed once.
INSTANTIATE_TEST_SUITE_P(
    Locomotion, SoldierTravel,
    ::testing::Values(TravelCase{"Jog_Fwd_Loop", kFwd, false}, TravelCase{"Jog_Fwd_R_Loop", kFwd + kRight, false},
                      TravelCase{"Jog_Right_Loop", kRight, false}, TravelCase{"Jog_Bwd_R_Loop", -kFwd + kRight, false},
                      TravelCase{"Jog_Bwd_Loop", -kFwd, false}, TravelCase{"Jog_Bwd_L_Loop", -kFwd - kRight, false},
                      TravelCase{"Jog_Left_Loop", -kRight, false}, TravelCase{"Jog_Fwd_L_Loop", kFwd - kRight, false},
                      TravelCase{"Walk_Loop", kFwd, false}, TravelCase{"Sprint_Loop", kFwd, false},
                      TravelCase{"Crouch_Fwd_Loop", kFwd, true}, TravelCase{"Crouch_Right_Loop", kRight, true},
                      TravelCase{"Crouch_Bwd_Loop", -kFwd, true}, TravelCase{"Crouch_Fwd_L_Loop", kFwd - kRight, true}),
    [](const ::testing::TestParamInfo<TravelCase>& info) { return std::string(info.param.clip); });

// The gun sits in the right hand turned about the hand's x axis by this
// angle, 0.15 m along the hand; a model's barrel runs along -z.
glm::vec3 barrel_direction(const tinygltf::Model& m, const char* clip, float t) {
    const auto world = world_transforms(m, find_animation(m, clip), t);
    // Read right to left: turn the gun, shift it along the hand, then apply the hand's world pose.
    // The shift has no effect on a direction. The turn is about 79.7 degrees and takes (0, 0, -1)
    // to about (0, 0.98, -0.18), so the barrel runs almost along the hand's own +y axis.
    const glm::mat4 gun = world.at(bone(m, "DEF-hand.R")) * glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.15f, 0)) *
                          glm::rotate(glm::mat4(1.0f), 1.3907964f, glm::vec3(1, 0, 0));
    return glm::normalize(glm::mat3(gun) * glm::vec3(0, 0, -1));
}

TEST(SoldierModel, PistolClipsAimTheGunWhereTheyLook) {
    const auto& m = data_file(kFile);
    const glm::vec3 level = barrel_direction(m, "Pistol_Idle_Loop", 0.0f);
    // Allows about 14 degrees off straight ahead; the 0.9 limits for up and down allow about 26
    // degrees off vertical.
    EXPECT_GT(level.z, 0.97f) << "gun not pointing forward";
    EXPECT_GT(barrel_direction(m, "Pistol_Aim_Up", 0.0f).y, 0.9f);
    EXPECT_LT(barrel_direction(m, "Pistol_Aim_Down", 0.0f).y, -0.9f);

    // The aim clips must raise or lower the whole arm by more than 0.2 m, not just bend the wrist.
    const float idle_hand = bone_position(m, "DEF-hand.R", "Pistol_Idle_Loop", 0).y;
    EXPECT_GT(bone_position(m, "DEF-hand.R", "Pistol_Aim_Up", 0).y, idle_hand + 0.2f);
    EXPECT_LT(bone_position(m, "DEF-hand.R", "Pistol_Aim_Down", 0).y, idle_hand - 0.2f);
    // The gun hand is held out in front of the chest.
    EXPECT_GT(bone_position(m, "DEF-hand.R", "Pistol_Idle_Loop", 0).z, 0.3f);
}

TEST(SoldierModel, OneShotClipsMoveTheBodyAsNamed) {
    const auto& m = data_file(kFile);
    // Death: from standing to lying on the ground.
    const auto* death = find_animation(m, "Death01");
    // Stops here if the clip is missing, because animation_end() below needs the dereferenced
    // animation.
    ASSERT_NE(death, nullptr);
    EXPECT_GT(bone_position(m, "DEF-head", "Death01", 0.0f).y, 1.5f);
    // The final pose is read at the exact end time, which track() would not reach.
    const float end = animation_end(m, *death);
    EXPECT_LT(bone_position(m, "DEF-head", "Death01", end).y, 0.5f);
    EXPECT_LT(bone_position(m, "DEF-hips", "Death01", end).y, 0.3f);

    // Airborne: both feet off the ground for the whole loop.
    for (const char* foot : {"DEF-foot.L", "DEF-foot.R"})
        for (const auto& p : track(m, foot, "Jump_Loop")) {
            // A standing ankle is about 0.09 m up, so 0.12 m means the sole has left the ground by
            // about 3 cm.
            EXPECT_GT(p.y, 0.12f) << foot;
        }

    // Kneeling: the body low, one knee near the ground.
    const float knee = std::min(bone_position(m, "DEF-shin.L", "Fixing_Kneeling", 0).y,
                                bone_position(m, "DEF-shin.R", "Fixing_Kneeling", 0).y);
    EXPECT_LT(knee, 0.15f);
    EXPECT_LT(bone_position(m, "DEF-hips", "Fixing_Kneeling", 0).y, 0.7f);

    // The throw swings the right hand from behind the shoulder to far in front.
    float back = 1e9f, front = -1e9f;
    for (const auto& p : track(m, "DEF-hand.R", "Punch_Cross")) {
        // The model faces +z, so a negative z lies behind the body's origin and the hand has to
        // cross it during the clip.
        back = std::min(back, p.z);
        front = std::max(front, p.z);
    }
    EXPECT_LT(back, 0.0f);
    EXPECT_GT(front, 0.4f);

    // A hit throws the chest back before it recovers.
    const float rest_chest = bone_position(m, "DEF-head", "Hit_Chest", 0.0f).z;
    // Starts at the opening pose, so only backward movement lowers it. The head stands in for the
    // chest here, and it must move back by more than 5 cm.
    float least = rest_chest;
    for (const auto& p : track(m, "DEF-head", "Hit_Chest")) least = std::min(least, p.z);
    EXPECT_LT(least, rest_chest - 0.05f);
}

}  // namespace
}  // namespace datagen::test
