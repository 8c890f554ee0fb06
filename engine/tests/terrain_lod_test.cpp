/*
 * Checks how terrain picks its level of detail and what it hands to the renderer. A chunk's height
 * map is divided into a quad tree, select() chooses nodes by distance and frustum, and
 * collect_render_data() turns each chosen node and layer into a bundle that draws the whole block
 * mesh or one quadrant of it. one_chunk() supplies a small terrain, and Collected runs a
 * collection and flattens the resulting ranges. Trees remember the modification count of their
 * height map, which is how an edited map is noticed at the next collection.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/terrain/terrain.hpp"

namespace quarn {
namespace terrain_lod_test {

// One 32 m chunk over a 35 x 35 height map (33 vertices) drawn with a
// 17-vertex block: the root and four leaves.
Terrain one_chunk(std::size_t layers = 1, glm::uvec2 block = {17, 17}) {
    // The ranges given to resize are half open, so {0, 1} on both axes makes the single chunk (0,
    // 0). The sizes are set first so that the chunk is created with them.
    Terrain t;
    t.set_layers(std::vector<Layer>(layers));
    t.set_chunk_size({32, 32});
    t.set_height_map_size({35, 35});
    t.set_block_size(block);
    t.set_mask_size({4, 4});
    t.resize({0, 1}, {0, 1});
    return t;
}

// Looking down on the chunk centre; only points with z - x > 0 (relative to
// a point just off the centre) are inside, so quadrant 1 (high X, low Z) is
// cut away.
ViewFrustum diagonal_frustum() {
    // With a left bound of 0 the left plane passes through the eye, and the chosen up vector makes
    // "right" point along (-s, 0, s), which is growing z - x. The chunk centre (16, 16) lies 0.01
    // off the eye on both axes and so just outside, which keeps quadrant 1 from touching the
    // plane.
    const float s = 1.0f / std::sqrt(2.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(15.99f, 50, 16.01f), glm::vec3(15.99f, 0, 16.01f), glm::vec3(s, 0, s));
    const glm::mat4 projection = glm::ortho(0.0f, 100.0f, -100.0f, 100.0f, 0.1f, 200.0f);
    return ViewFrustum::from_view_projection_matrix(projection * view).value();
}

// The storage belongs to the object and is not cleared between calls, so a second collect() adds
// to the bundles of the first.
struct Collected {
    RenderDataBundleStorage storage;

    void collect(Terrain& t, glm::vec3 observer, const ViewFrustum* frustum = nullptr,
                 std::string_view pass = "GBuffer", float z_far = 1024.0f) {
        RenderCollectContext context;
        context.observer_info.observer_position = observer;
        context.observer_info.z_far = z_far;
        context.frustum = frustum;
        context.render_pass_name = pass;
        context.storage = &storage;
        EXPECT_EQ(t.collect_render_data(context), CollectFlow::Continue);
    }
    // Lists one range per instance in the order of the bundles, which lets tests compare draw
    // order directly.
    std::vector<ElementRange> ranges() const {
        std::vector<ElementRange> out;
        for (const RenderDataBundle& b : storage.bundles())
            for (const SurfaceInstanceData& i : b.instances) out.push_back(i.element_range);
        return out;
    }
};

}  // namespace terrain_lod_test

TEST(TerrainLod, BlockMeshQuadrants) {
    // Five vertices a side give 4 x 4 cells, hence 32 triangles, 8 for each quadrant of 2 x 2
    // cells. The triangles of a quadrant must lie together in the buffer, because a quadrant is
    // drawn as one range.
    const TerrainGeometry g = TerrainGeometry::make({5, 5});
    auto data = g.data.data();
    EXPECT_EQ(data->vertex_buffer().vertex_count(), 25u);
    ASSERT_EQ(data->geometry_buffer().size(), 32u);
    for (std::size_t q = 0; q < 4; ++q)
        EXPECT_EQ(g.quadrants[q], (ElementRange{ElementRange::Specific{q * 8, 8}})) << q;
    // Quadrant 1 starts at cell (2, 0): vertices 2, 7, 8.
    EXPECT_EQ(data->geometry_buffer().triangles()[8], (TriangleDefinition{{2, 7, 8}}));
    StaticVertex last;
    // Vertex 24 is the last corner. Positions run from 0 to 1 over the block, so that a node's
    // transform can scale the one mesh to any size.
    std::memcpy(&last, data->vertex_buffer().raw_data().data() + 24 * sizeof(StaticVertex), sizeof(StaticVertex));
    EXPECT_EQ(last.position, glm::vec3(1, 0, 1));
    EXPECT_EQ(last.tangent, glm::vec4(1, 0, 0, -1));
}

TEST(TerrainLod, TreeLevelsAndRanges) {
    // The map has a border of one texel around 33 x 33 vertices, so the root starts at (1, 1).
    // Neighbouring nodes share their edge vertices: 33 splits into 17 and 17 into 9, the block
    // size, which ends the tree at level 2. The second child starts at 1 + 16 = 17.
    const QuadTree tree = make_quad_tree(std::vector<float>(35 * 35, 0.0f), {35, 35}, {9, 9}, 0);
    EXPECT_EQ(tree.root.position, glm::uvec2(1, 1));
    EXPECT_EQ(tree.root.size, glm::uvec2(33, 33));
    EXPECT_EQ(tree.max_level, 2u);
    const QuadTreeNode& leaf = tree.root.leafs[2].leafs[1];
    EXPECT_EQ(leaf.level, 2u);
    EXPECT_EQ(leaf.size, glm::uvec2(9, 9));
    EXPECT_FALSE(leaf.is_branch());
    EXPECT_EQ(tree.root.leafs[1].position, glm::uvec2(17, 1));

    // Entry 0 belongs to the root and is the far distance. The middle level gets one eighth of it,
    // 100, and the deepest level 0.
    EXPECT_EQ(level_ranges(2, 800.0f), (std::vector<float>{800.0f, 100.0f, 0.0f}));
    // One level: the far distance, not 0 / 0.
    EXPECT_EQ(level_ranges(0, 800.0f), (std::vector<float>{800.0f}));
}

TEST(TerrainLod, SelectionLeavesCulledQuadrantsToTheParent) {
    const QuadTree tree = make_quad_tree(std::vector<float>(35 * 35, 0.0f), {35, 35}, {17, 17}, 0);
    const ViewFrustum frustum = terrain_lod_test::diagonal_frustum();
    // Both levels have a range of 1000, so distance excludes no node here and only the frustum
    // decides.
    const std::vector<float> ranges{1000.0f, 1000.0f};
    std::vector<QuadTreeSelection> chosen;
    ASSERT_TRUE(tree.root.select(glm::mat4(1.0f), {35, 35}, {32, 32}, &frustum, {16, 0, 16}, ranges, chosen));
    // Three leaves are chosen first, then the root for the quadrant whose leaf was culled. The
    // flags name the quadrants a node still has to draw, so the root marks only quadrant 1 and no
    // area is drawn twice. Entry 1 is at (17, 17) because the leaf at (17, 1) was passed over.
    ASSERT_EQ(chosen.size(), 4u);
    EXPECT_EQ(chosen.back(), (QuadTreeSelection{{false, true, false, false}, {1, 1}, {33, 33}}));
    EXPECT_EQ(chosen[1].position, glm::uvec2(17, 17));

    // Beyond the far distance, or a frustum that misses: nothing.
    chosen.clear();
    // The chunk ends at x = 32, about 1968 from the observer and thus beyond the 1000 of the root.
    EXPECT_FALSE(tree.root.select(glm::mat4(1.0f), {35, 35}, {32, 32}, nullptr, {2000, 0, 0}, ranges, chosen));
    const ViewFrustum away = ViewFrustum::from_view_projection_matrix(
                                 glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f) *
                                 glm::lookAt(glm::vec3(500, 5, 500), glm::vec3(500, 0, 500), glm::vec3(0, 0, 1)))
                                 .value();
    EXPECT_FALSE(tree.root.select(glm::mat4(1.0f), {35, 35}, {32, 32}, &away, {16, 0, 16}, ranges, chosen));
    EXPECT_TRUE(chosen.empty());
}

TEST(TerrainRender, PushesFollowTheSelection) {
    Terrain t = terrain_lod_test::one_chunk();
    const ViewFrustum frustum = terrain_lod_test::diagonal_frustum();
    terrain_lod_test::Collected c;
    c.collect(t, {16, 0, 16}, &frustum);
    // Three leaves whole, then the root for quadrant 1 only.
    const std::vector<ElementRange> ranges = c.ranges();
    // Each bundle holds a single instance here, so the ranges line up with the bundles and the
    // last of both belongs to the root.
    ASSERT_EQ(ranges.size(), 4u);
    EXPECT_EQ(ranges[3], t.geometry().quadrants[1]);
    const RenderDataBundle& root = c.storage.bundles().back();
    EXPECT_EQ(root.data, t.geometry().data);
    EXPECT_EQ(root.path, RenderPath::Deferred);
    // The block mesh spans 0 to 1, so the root is stretched by the chunk size of 32 in x and z,
    // while y is left alone.
    EXPECT_EQ(root.instances[0].world_transform, glm::scale(glm::mat4(1.0f), glm::vec3(32, 1, 32)));
    auto material = root.material.data();
    EXPECT_EQ(*material->property("properties", "nodeUvOffsets")->get_if<glm::vec4>(), glm::vec4(0, 0, 1, 1));
    EXPECT_EQ(material->texture("heightMapTexture"), t.chunks()[0].heightmap);
    EXPECT_EQ(material->texture("maskTexture"), t.chunks()[0].layer_masks[0]);
    // Every entry has a material resource of its own.
    EXPECT_NE(c.storage.bundles()[0].material, root.material);

    // From beyond the far distance: nothing.
    terrain_lod_test::Collected far;
    far.collect(t, {5000, 0, 5000});
    EXPECT_TRUE(far.storage.bundles().empty());
}

TEST(TerrainRender, LayersSortInOrderAndShadowsFollowTheFlag) {
    Terrain t = terrain_lod_test::one_chunk(2);
    // Outside the root box: the root alone, whole, once per layer.
    terrain_lod_test::Collected c;
    c.collect(t, {-10, 0, -10});
    // Two layers draw the same node over each other, and the sort index keeps them in layer order.
    ASSERT_EQ(c.storage.bundles().size(), 2u);
    EXPECT_EQ(c.storage.bundles()[0].sort_index, 0u);
    EXPECT_EQ(c.storage.bundles()[1].sort_index, 1u);
    EXPECT_EQ(c.ranges()[0], (ElementRange{ElementRange::Full{}}));

    terrain_lod_test::Collected shadow;
    shadow.collect(t, {-10, 0, -10}, nullptr, "DirectionalShadow");
    // With shadow casting on, a shadow pass chooses the same geometry as the main pass.
    EXPECT_EQ(shadow.ranges(), c.ranges());
    t.base.set_cast_shadows(false);
    terrain_lod_test::Collected none;
    none.collect(t, {-10, 0, -10}, nullptr, "PointShadow");
    EXPECT_TRUE(none.storage.bundles().empty());
    // The shadow pass left the same storage empty, so both bundles come from this call: the flag
    // holds back shadow passes only.
    none.collect(t, {-10, 0, -10}, nullptr, "GBuffer");
    EXPECT_EQ(none.storage.bundles().size(), 2u);
}

TEST(TerrainRender, UnreadyLayersAndMissingMasksAreSkipped) {
    Terrain t = terrain_lod_test::one_chunk(2);
    std::vector<Layer> layers = t.layers();
    // A handle that stays pending stands for a material still being loaded. Its layer has to be
    // left out without stopping the others.
    layers[0].material = MaterialResource(UntypedResourceHandle::new_pending(
        Uuid::new_v4(), ResourceKind::external(), MaterialAsset::static_type_uuid()));
    layers.push_back(Layer());  // the chunk has no mask for a third layer
    t.set_layers(layers);
    terrain_lod_test::Collected c;
    c.collect(t, {-10, 0, -10});
    ASSERT_EQ(c.storage.bundles().size(), 1u);
    // The remaining layer keeps its own index 1; skipped layers do not move the later ones
    // forward.
    EXPECT_EQ(c.storage.bundles()[0].sort_index, 1u);
}

TEST(TerrainRender, EditedNeighbourTreeIsRebuiltOnce) {
    Terrain t = terrain_lod_test::one_chunk();
    t.resize({0, 2}, {0, 1});
    // Both references are taken after resize, which creates the chunks they refer to.
    Chunk& left = *t.find_chunk({0, 0});
    const Chunk& right = *t.find_chunk({1, 0});
    std::vector<float> raised(35 * 35, 0.0f);
    // Columns 0 and 34 are the border, so the vertices are in columns 1 to 33, and 33 is the edge
    // shared with the right chunk.
    for (int row = 0; row < 35; ++row) raised[row * 35 + 33] = 6.0f;  // the last vertex column
    left.set_height_map(make_height_map_texture_internal(raised, {35, 35}));
    t.align_chunk_edges({0, 0});
    // Taken after the edges are aligned, as that step writes the raised heights into the map of
    // the right chunk. Its tree still holds the old count and a maximum of 0, because the edit
    // alone does not rebuild it.
    const std::uint64_t counter = right.heightmap->data()->modifications_counter();
    EXPECT_NE(right.quad_tree().lock()->height_mod_count, counter);
    EXPECT_EQ(right.quad_tree().lock()->root.max_height, 0.0f);

    terrain_lod_test::Collected c;
    c.collect(t, {-10, 0, -10});
    // Collecting compares the two counts and rebuilds the tree. With equal counts the tree is
    // taken as current, so a later collection has no reason to build it again.
    EXPECT_EQ(right.quad_tree().lock()->height_mod_count, counter);
    EXPECT_EQ(right.quad_tree().lock()->root.max_height, 6.0f);
    // The box follows in-place edits too, so the raised seam is not culled.
    EXPECT_EQ(t.local_bounding_box().max.y, 6.0f);
}

TEST(TerrainRender, DebugDrawsTwelveEdgesPerNode) {
    Terrain t = terrain_lod_test::one_chunk();
    SceneDrawingContext context;
    t.debug_draw(context);
    // One root and four leaves make five boxes, and a box has twelve edges, which gives 60 lines.
    ASSERT_EQ(context.lines.size(), 5u * 12u);
    EXPECT_EQ(context.lines[0].color, (Color{255, 0, 0, 255}));
}

}  // namespace quarn
