/*
 * Builds the soldier as a binary glTF file in memory. Body parts are modelled directly in the
 * skeleton's rest pose as tubes and boxes, with each vertex bound to bones by Bone index, then
 * grouped by material into two meshes. build_soldier_glb() adds textures, materials and meshes,
 * then one node per bone, then the skin, and last the clips, because each stage refers to indices
 * returned by earlier ones. add_clip() samples a clip's pose function, runs each sample through
 * solve() and stores the resulting local rotations as keys.
 */
#include "tools/datagen/character/soldier.hpp"

#include "tools/datagen/character/clips.hpp"
#include "tools/datagen/character/skeleton.hpp"
#include "tools/datagen/geometry/shapes.hpp"
#include "tools/datagen/gltf/gltf_document.hpp"
#include "tools/datagen/texture/patterns.hpp"

#include <cmath>
#include <string>

namespace datagen {
namespace {

using namespace soldier;

constexpr int kSides = 10;

// One influence or an even blend of two bones.
TubeRing ring(glm::vec3 centre, glm::vec3 a, glm::vec3 b, float ra, float rb, float v, int bone, int other = -1,
              float other_weight = 0.0f) {
    TubeRing r{centre, a, b, ra, rb, v};
    if (other < 0) {
        // Unused slots name joint 0, the hips, but their zero weight keeps it from having any
        // pull.
        r.joints = {static_cast<std::uint8_t>(bone), 0, 0, 0};
        r.weights = {1, 0, 0, 0};
    } else {
        // `other_weight` is the share of `other`, and `bone` keeps the remainder so the weights
        // sum to 1. The torso's top ring, given 0.3, follows Spine3 by 0.7 and Neck by 0.3.
        r.joints = {static_cast<std::uint8_t>(bone), static_cast<std::uint8_t>(other), 0, 0};
        r.weights = {1.0f - other_weight, other_weight, 0, 0};
    }
    return r;
}

const glm::vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// The half-and-half rings sit at the heights where one bone ends and the next begins (1.00, 1.10,
// 1.22 and 1.35), so the surface bends at the joints. Moving a spine joint in bones() means moving
// its ring here.
MeshData torso() {
    std::vector<TubeRing> r = {
        ring({0, 0.84f, 0}, kX, kZ, 0.15f, 0.10f, 0.0f, Hips),
        ring({0, 0.92f, 0}, kX, kZ, 0.17f, 0.11f, 0.1f, Hips),
        ring({0, 1.00f, 0}, kX, kZ, 0.16f, 0.105f, 0.2f, Hips, Spine, 0.5f),
        ring({0, 1.10f, 0}, kX, kZ, 0.15f, 0.10f, 0.3f, Spine, Spine1, 0.5f),
        ring({0, 1.22f, 0.005f}, kX, kZ, 0.165f, 0.11f, 0.45f, Spine1, Spine2, 0.5f),
        ring({0, 1.35f, 0.01f}, kX, kZ, 0.19f, 0.12f, 0.6f, Spine2, Spine3, 0.5f),
        ring({0, 1.44f, 0}, kX, kZ, 0.20f, 0.115f, 0.75f, Spine3),
        ring({0, 1.50f, 0}, kX, kZ, 0.15f, 0.09f, 0.85f, Spine3, Neck, 0.3f),
    };
    return tube(r, kSides, true, true, true);
}

// `side` is 1 for the left leg and -1 for the right, as it both picks the bones and mirrors x. The
// top ring at 0.93 starts above the torso's lower end at 0.84, so the two overlap at the hip, and
// the knee ring blends at the shin joint, 0.50.
MeshData leg(float side) {
    const int thigh = side > 0 ? ThighL : ThighR;
    const int shin = thigh + 1, foot = thigh + 2;
    const float x = 0.10f * side;
    std::vector<TubeRing> r = {
        ring({x, 0.93f, 0}, kX, kZ, 0.085f, 0.09f, 0.0f, Hips, thigh, 0.5f),
        ring({x, 0.80f, 0.005f}, kX, kZ, 0.082f, 0.085f, 0.15f, thigh),
        ring({x, 0.62f, 0.005f}, kX, kZ, 0.07f, 0.075f, 0.35f, thigh),
        ring({x, 0.50f, 0.01f}, kX, kZ, 0.06f, 0.066f, 0.5f, thigh, shin, 0.5f),
        ring({x, 0.38f, 0.0f}, kX, kZ, 0.058f, 0.062f, 0.65f, shin),
        ring({x, 0.20f, 0.0f}, kX, kZ, 0.045f, 0.05f, 0.85f, shin),
        ring({x, 0.12f, 0.0f}, kX, kZ, 0.042f, 0.046f, 0.95f, shin, foot, 0.3f),
    };
    return tube(r, kSides, true, true, true);
}

// Modelled stretched out sideways at y = 1.44, matching the arm bones at rest. The first ring
// begins at x = 0.15, inside the torso, and leans mostly on Spine3 so that the shoulder stays
// attached when the arm swings.
MeshData arm(float side) {
    const int upper = side > 0 ? UpperArmL : UpperArmR;
    const int fore = upper + 1, hand = upper + 2;
    auto at = [side](float x) { return glm::vec3(x * side, 1.44f, 0.0f); };
    std::vector<TubeRing> r = {
        ring(at(0.15f), kY, kZ, 0.066f, 0.066f, 0.0f, Spine3, upper, 0.3f),
        ring(at(0.19f), kY, kZ, 0.064f, 0.066f, 0.1f, Spine3, upper, 0.5f),
        ring(at(0.32f), kY, kZ, 0.058f, 0.06f, 0.3f, upper),
        ring(at(0.46f), kY, kZ, 0.05f, 0.052f, 0.5f, upper, fore, 0.5f),
        ring(at(0.60f), kY, kZ, 0.045f, 0.047f, 0.7f, fore),
        ring(at(0.71f), kY, kZ, 0.038f, 0.04f, 0.9f, fore, hand, 0.5f),
    };
    return tube(r, kSides, true, true, true);
}

// Neck and skull are separate closed tubes that overlap between 1.565 and 1.60, which hides the
// seam when the head turns.
MeshData head_and_neck() {
    MeshData m = tube({ring({0, 1.47f, 0}, kX, kZ, 0.055f, 0.055f, 0.0f, Spine3, Neck, 0.5f),
                       ring({0, 1.53f, 0}, kX, kZ, 0.052f, 0.055f, 0.2f, Neck),
                       ring({0, 1.60f, 0}, kX, kZ, 0.055f, 0.058f, 0.4f, Neck, Head, 0.5f)},
                      kSides, true, true, true);
    m.append(tube({ring({0, 1.565f, 0.005f}, kX, kZ, 0.07f, 0.08f, 0.0f, Head),
                   ring({0, 1.62f, 0.01f}, kX, kZ, 0.095f, 0.105f, 0.3f, Head),
                   ring({0, 1.70f, 0.005f}, kX, kZ, 0.10f, 0.11f, 0.6f, Head),
                   ring({0, 1.77f, 0}, kX, kZ, 0.085f, 0.095f, 0.85f, Head),
                   ring({0, 1.80f, 0}, kX, kZ, 0.04f, 0.05f, 1.0f, Head)},
                  kSides, true, true, true));
    // The skull's front lies near z = 0.115 at this height, so the box is sunk in at the back and
    // stands out by about 0.015.
    MeshData nose = box_between({-0.015f, 1.655f, 0.10f}, {0.015f, 1.69f, 0.13f}, 1.0f);
    nose.bind_all(Head);
    m.append(nose);
    return m;
}

MeshData hands() {
    MeshData m;
    for (float side : {1.0f, -1.0f}) {
        const auto hand = static_cast<std::uint8_t>(side > 0 ? HandL : HandR);
        const float x0 = 0.70f * side, x1 = 0.88f * side;
        // Mirroring reverses the order of the x bounds: on the right x0 is -0.70 and x1 is -0.88,
        // so min and max restore the lower corner first.
        MeshData palm = box_between({std::min(x0, x1), 1.42f, -0.045f}, {std::max(x0, x1), 1.46f, 0.045f}, 1.0f);
        const float tx0 = 0.72f * side, tx1 = 0.80f * side;
        MeshData thumb = box_between({std::min(tx0, tx1), 1.415f, 0.04f}, {std::max(tx0, tx1), 1.44f, 0.075f}, 1.0f);
        palm.append(thumb);
        // Binding after the append covers the thumb as well, so the whole hand moves rigidly with
        // one bone.
        palm.bind_all(hand);
        m.append(palm);
    }
    return m;
}

// Where the vest shares a height with the torso, at 1.22 and 1.35, it has the same bone weights
// and radii 0.015 to 0.02 larger, so both bend together and the cloth stays underneath. Changing
// the torso's weights calls for the same change here.
MeshData vest_and_helmet() {
    MeshData m = tube({ring({0, 1.07f, 0}, kX, kZ, 0.175f, 0.125f, 0.0f, Spine, Spine1, 0.5f),
                       ring({0, 1.22f, 0.005f}, kX, kZ, 0.185f, 0.13f, 0.3f, Spine1, Spine2, 0.5f),
                       ring({0, 1.35f, 0.01f}, kX, kZ, 0.205f, 0.14f, 0.6f, Spine2, Spine3, 0.5f),
                       ring({0, 1.46f, 0}, kX, kZ, 0.185f, 0.125f, 0.9f, Spine3)},
                      kSides, true, true, true);
    m.append(tube({ring({0, 1.69f, -0.005f}, kX, kZ, 0.122f, 0.132f, 0.0f, Head),
                   ring({0, 1.75f, -0.005f}, kX, kZ, 0.125f, 0.135f, 0.4f, Head),
                   ring({0, 1.80f, -0.005f}, kX, kZ, 0.105f, 0.115f, 0.7f, Head),
                   ring({0, 1.835f, -0.005f}, kX, kZ, 0.05f, 0.06f, 1.0f, Head)},
                  kSides, true, true, true));
    return m;
}

MeshData boots() {
    MeshData m;
    for (float side : {1.0f, -1.0f}) {
        // The sole lies at y = 0, the height lowest_contact() assumes for heel and toe, so a
        // planted foot at rest shows its boot standing on the ground.
        MeshData b = box_between({0.10f * side - 0.055f, 0.0f, -0.07f}, {0.10f * side + 0.055f, 0.11f, 0.20f}, 1.0f);
        b.bind_all(static_cast<std::uint8_t>(side > 0 ? FootL : FootR));
        m.append(b);
    }
    return m;
}

void add_clip(GltfDocument& doc, const Clip& clip, const std::array<int, kBoneCount>& node_of) {
    // `frames` counts intervals, giving frames + 1 keys, and is at least 1 because it divides
    // below. A clip of 1.02 s gives 30.6, rounded to 31, so the spacing shrinks slightly to put
    // the last key exactly on the duration.
    const int frames = std::max(1, static_cast<int>(std::lround(clip.duration * kKeyRate)));
    AnimationDesc anim;
    anim.name = clip.name;
    // All channels share anim.times, so each must receive exactly one value per key in the loop
    // below.
    std::array<AnimationChannelDesc, kBoneCount> rotations;
    AnimationChannelDesc hips_position;
    hips_position.node = node_of[Hips];
    hips_position.path = AnimationChannelDesc::Path::Translation;
    for (int b = 0; b < kBoneCount; ++b) {
        rotations[b].node = node_of[b];
        rotations[b].path = AnimationChannelDesc::Path::Rotation;
    }
    for (int k = 0; k <= frames; ++k) {
        const float t = clip.duration * static_cast<float>(k) / static_cast<float>(frames);
        anim.times.push_back(t);
        // A looping clip ends exactly where it starts.
        const SolvedPose pose = solve(clip.pose(clip.looping && k == frames ? 0.0f : t));
        for (int b = 0; b < kBoneCount; ++b) {
            glm::quat q = pose.local[b];
            // Keys of one track stay on one hemisphere so that interpolation
            // between them takes the short way.
            if (!rotations[b].rotations.empty() && glm::dot(rotations[b].rotations.back(), q) < 0.0f) q = -q;
            rotations[b].rotations.push_back(q);
        }
        // Only the hips get a translation track; the other bones keep the rest offset of their
        // node, which holds because the solver preserves bone lengths.
        hips_position.translations.push_back(pose.hips_translation);
    }
    anim.channels.push_back(hips_position);
    for (auto& r : rotations) anim.channels.push_back(std::move(r));
    doc.add_animation(anim);
}

}  // namespace

std::vector<std::uint8_t> build_soldier_glb() {
    GltfDocument doc;
    const int camo = doc.add_png_texture("Soldier_Camouflage", encode_png(make_pattern(Pattern::Camouflage, 64)), TextureWrap::Repeat);
    const int weave = doc.add_png_texture("Soldier_Fabric_Normal", encode_png(make_pattern(Pattern::FabricNormal, 64)), TextureWrap::Repeat);

    MaterialDesc uniform{"Soldier_Uniform", {1, 1, 1, 1}, camo, weave, 0.0f, 0.9f};
    MaterialDesc skin{"Soldier_Skin", {0.76f, 0.57f, 0.45f, 1}, std::nullopt, std::nullopt, 0.0f, 0.7f};
    MaterialDesc gloves{"Soldier_Gloves", {0.08f, 0.08f, 0.08f, 1}, std::nullopt, std::nullopt, 0.0f, 0.8f};
    MaterialDesc gear{"Soldier_Gear", {0.33f, 0.36f, 0.25f, 1}, std::nullopt, weave, 0.0f, 0.85f};
    MaterialDesc boot{"Soldier_Boots", {0.12f, 0.10f, 0.08f, 1}, std::nullopt, std::nullopt, 0.0f, 0.6f};
    const int m_uniform = doc.add_material(uniform);
    const int m_skin = doc.add_material(skin);
    const int m_gloves = doc.add_material(gloves);
    const int m_gear = doc.add_material(gear);
    const int m_boots = doc.add_material(boot);

    // Parts that share a material are merged into one MeshData, so the uniform is added to the
    // body mesh as a single entry.
    MeshData clothes = torso();
    clothes.append(leg(1.0f));
    clothes.append(leg(-1.0f));
    clothes.append(arm(1.0f));
    clothes.append(arm(-1.0f));
    const MeshData face = head_and_neck();
    const MeshData hand_geometry = hands();
    const MeshData gear_geometry = vest_and_helmet();
    const MeshData boot_geometry = boots();
    const int body_mesh = doc.add_mesh("Soldier_Body", {{&clothes, m_uniform}, {&face, m_skin}, {&hand_geometry, m_gloves}});
    const int gear_mesh = doc.add_mesh("Soldier_Gear", {{&gear_geometry, m_gear}, {&boot_geometry, m_boots}});

    const auto& rest = rest_pose();
    const int rig = doc.add_node(NodeDesc("Soldier_Rig"));
    doc.add_scene_root(rig);
    std::array<int, kBoneCount> node_of{};
    for (int b = 0; b < kBoneCount; ++b) {
        NodeDesc n;
        n.name = std::string(bones()[b].name);
        n.translation = rest.local_translation[b];
        n.rotation = rest.local[b];
        // Filling node_of in this same pass works because bones() lists parents first; a child
        // listed earlier would be attached to whatever node index 0 is.
        node_of[b] = doc.add_node(n);
        doc.add_child(bones()[b].parent < 0 ? rig : node_of[bones()[b].parent], node_of[b]);
    }
    // Joints and inverse bind matrices both stay in Bone order, since the vertices store Bone
    // values as their joint indices. Reordering either list would tie the surface to the wrong
    // bones.
    std::vector<int> joints(node_of.begin(), node_of.end());
    std::vector<glm::mat4> inverse_binds(rest.inverse_bind.begin(), rest.inverse_bind.end());
    const int skin_index = doc.add_skin("Soldier_Skeleton", joints, inverse_binds, node_of[Hips]);
    // Both meshes share one skin, so body and gear deform together. They hang beside the skeleton
    // under the rig, as glTF places skinned vertices by the joints and ignores the mesh node's own
    // transform.
    for (auto [name, mesh] : {std::pair{"Soldier_Body", body_mesh}, std::pair{"Soldier_Gear", gear_mesh}}) {
        NodeDesc n;
        n.name = name;
        n.mesh = mesh;
        n.skin = skin_index;
        doc.add_child(rig, doc.add_node(n));
    }

    // Clips come after the skeleton because their channels target the node indices in node_of.
    for (const auto& clip : clips()) add_clip(doc, clip, node_of);
    return doc.to_glb();
}

}  // namespace datagen
