/*
 * Checks the lookup of bones by name on a small hand-built tree and the starting values of
 * character records. The lookup test links named pivots under a scene's root and compares the
 * handle found with the one it built. The record tests need no scene, because their handles are
 * bare numbers that are compared or counted and not looked up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "game/character/character_instance.hpp"

namespace character_instance_test {

using game::character::CharacterInstance;
using game::character::NodeHandle;

// The parent must already be in the graph. Nested calls work because the inner node is built and
// linked before the outer call takes its handle.
NodeHandle pivot(quarn::Graph& graph, const std::string& name, NodeHandle parent) {
    const NodeHandle h = quarn::PivotBuilder(quarn::BaseBuilder().with_name(name)).build(graph);
    graph.link_nodes(h, parent);
    return h;
}

TEST(CharacterFindBone, DepthFirstPrefersTheLaterBranchAndMatchesBytes) {
    quarn::Scene scene = quarn::Scene::create();
    quarn::Graph& g = scene.graph;
    const NodeHandle root = pivot(g, "Rig", g.root());
    const NodeHandle first = pivot(g, "Left", root);
    const NodeHandle deep_twin = pivot(g, "DEF-hand.R", pivot(g, "Mid", first));
    const NodeHandle second = pivot(g, "Right", root);
    const NodeHandle late_twin = pivot(g, "DEF-hand.R", second);

    // From the root the twin under Right wins although Left was linked first; a search begun at
    // Left can't reach Right and finds the deeper twin.
    EXPECT_EQ(late_twin, CharacterInstance::find_bone(g, root, "DEF-hand.R"));
    EXPECT_EQ(deep_twin, CharacterInstance::find_bone(g, first, "DEF-hand.R"));
    EXPECT_EQ(root, CharacterInstance::find_bone(g, root, "Rig"));
    EXPECT_EQ(std::nullopt, CharacterInstance::find_bone(g, root, "def-hand.r"));
    EXPECT_EQ(std::nullopt, CharacterInstance::find_bone(g, root, "DEF-hand"));
    EXPECT_EQ(std::nullopt, CharacterInstance::find_bone(g, NodeHandle{}, "Rig"));

    // Takes the late twin out along with its parent, so the same search now falls back to the one
    // under Left.
    g.remove_node(second);
    EXPECT_EQ(deep_twin, CharacterInstance::find_bone(g, root, "DEF-hand.R"));
}

TEST(CharacterRecord, FreshRigsHoldTheSpawnWeightsAndClonesCopyLists) {
    CharacterInstance rig;
    ASSERT_EQ(25u, rig.current_loco_weights.size());
    EXPECT_EQ(1.0f, rig.current_loco_weights[0]);
    for (std::size_t i = 1; i < 25; ++i) EXPECT_EQ(0.0f, rig.current_loco_weights[i]) << i;
    ASSERT_EQ(8u, rig.current_l1_weights.size());
    EXPECT_EQ(1.0f, rig.current_l1_weights[0]);
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(0.0f, rig.current_l1_weights[i]) << i;
    EXPECT_EQ(1.0f, rig.recoil_jitter);
    EXPECT_EQ(glm::vec3(1.0f, 0.0f, 0.0f), rig.hit_react_state.world_dir);

    rig.root = NodeHandle(3, 1);
    rig.pose_bones = {NodeHandle(4, 1)};
    CharacterInstance copy = rig;
    // Changes the copy after it is made: the source must keep its single bone and its weight of 1,
    // so the lists can't share storage.
    copy.pose_bones.push_back(NodeHandle(5, 1));
    copy.current_loco_weights[0] = 0.5f;
    EXPECT_EQ(rig.root, copy.root);
    EXPECT_EQ(1u, rig.pose_bones.size());
    EXPECT_EQ(1.0f, rig.current_loco_weights[0]);
}

TEST(CharacterRecord, SnapshotSamplesStartAtRest) {
    game::character::BoneSnapshot snapshot;
    snapshot.bones = {NodeHandle(1, 1), NodeHandle(2, 1)};
    // Sizes the samples from the bone list, which therefore has to be filled first: two bones give
    // two samples.
    snapshot.resize_samples();
    ASSERT_EQ(2u, snapshot.curr_rot.size());
    EXPECT_EQ(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), snapshot.prev_rot[1]);
    EXPECT_EQ(glm::vec3(1.0f), snapshot.curr_scale[0]);
    EXPECT_EQ(glm::vec3(0.0f), snapshot.prev_pos[1]);
}

}  // namespace character_instance_test
