/*
 * Pins down the state a scene starts in, what its first update computes, how rendering options
 * copy, and the lines drawn for debug shapes. Scene::create gives a scene with a root node, while
 * a default-constructed Scene has an empty graph whose first added node becomes the root. The
 * update tests first put wrong values in place or add a recording node, then call update once and
 * read the results back. The drawing tests clear the shared line list between shapes, since each
 * draw call appends to it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "graph_test_support.hpp"

namespace quarn {
namespace scene_test {

using Handle = PoolHandle<Node>;

TEST(SceneNew, HasOnlyItsRootAndTheDefaultRenderingOptions) {
    Scene scene = Scene::create();
    Graph& graph = scene.graph;
    // The root takes the first pool slot, index 0, in generation 1.
    const Handle root{0, 1};
    ASSERT_EQ(root, graph.root());
    EXPECT_EQ(1u, graph.pool().alive_count());
    const Node& node = graph[root];
    EXPECT_NE(nullptr, node.cast<Pivot>());
    EXPECT_EQ("SceneRoot", node.base().name_owned());
    EXPECT_TRUE(node.base().parent().is_none());
    EXPECT_TRUE(node.base().children().empty());
    // The map leads from the node's instance id back to its handle, so it has to hold one entry
    // for the one node.
    EXPECT_EQ(root, graph.instance_id_map().at(node.base().instance_id()));
    EXPECT_EQ(1u, graph.instance_id_map().size());
    // The root is connected but not announced.
    EXPECT_FALSE(graph.script_message_receiver().try_recv().has_value());

    const SceneRenderingOptions& options = *scene.rendering_options;
    EXPECT_FALSE(options.render_target.has_value());
    EXPECT_FALSE(options.clear_color.has_value());
    EXPECT_EQ(RasterizationMode::Fill, options.polygon_rasterization_mode);
    EXPECT_EQ((Color{100, 100, 100, 255}), options.ambient_lighting_color);
    EXPECT_EQ(EnvironmentLightingSource::SkyBox, options.environment_lighting_source);
    EXPECT_EQ(1.0f, options.environment_lighting_brightness);
    // The options already count as modified, though nothing here has written to them.
    EXPECT_TRUE(scene.rendering_options.is_modified());
    EXPECT_TRUE(*scene.enabled);
    EXPECT_TRUE(scene.sky_box->has_value());
    EXPECT_TRUE(**scene.sky_box == SkyBox::built_in());
}

TEST(SceneNew, TheFirstUpdateComputesTheRootsGlobalData) {
    Scene scene = Scene::create();
    Base& root = scene.graph[scene.graph.root()].base_mut();
    // All three values are made wrong on purpose, so the expected ones can come only from the
    // update recomputing them.
    root.set_global_visibility(false);
    root.set_global_enabled(false);
    root.set_global_transform(glm::mat4(2.0f));
    scene.update({});
    EXPECT_TRUE(root.global_visibility());
    EXPECT_TRUE(root.is_globally_enabled());
    EXPECT_EQ(glm::mat4(1.0f), root.global_transform());
}

TEST(SceneNew, UpdateStepsTheGraphAt192HertzAndCopiesItsStatistics) {
    Scene scene = Scene::create();
    auto journal = std::make_shared<graph_test::Journal>();
    const Handle n = scene.graph.add_node(graph_test::counting(journal, "n"));
    scene.update({});
    // 1/192 of a second is 0.00520833..., and the literal is its nearest float. Node updates and
    // physics must both get this same step.
    EXPECT_EQ(0.0052083335f, graph_test::as_counting(scene.graph, n).last_dt);
    EXPECT_EQ(0.0052083335f, scene.graph.physics().last_step_dt);
    EXPECT_EQ(scene.graph.performance_statistics().sync_time, scene.performance_statistics.graph.sync_time);
}

TEST(SceneDefault, HasNoRootUntilTheFirstNode) {
    Scene scene;
    EXPECT_TRUE(scene.graph.root().is_none());
    // Not even a free record exists, so the first node is placed in a pool that was never used.
    EXPECT_EQ(0u, scene.graph.pool().record_count());
    const Handle first = PivotBuilder(BaseBuilder().with_name("first")).build(scene.graph);
    EXPECT_EQ(first, scene.graph.root());
}

TEST(SceneRenderingOptionsCopy, NeverCarriesTheRenderTarget) {
    SceneRenderingOptions options;
    options.render_target =
        UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external("target.png")).typed<TextureAsset>();
    options.clear_color = Color{1, 2, 3, 4};
    options.environment_lighting_brightness = 0.5f;
    const SceneRenderingOptions copy = options;
    // The target was set above, so its absence shows that copying drops it while the other fields
    // come along.
    EXPECT_FALSE(copy.render_target.has_value());
    EXPECT_EQ(options.clear_color, copy.clear_color);
    EXPECT_EQ(0.5f, copy.environment_lighting_brightness);
}

TEST(SceneDebugDrawing, ConeAndCircleGizmos) {
    SceneDrawingContext context;
    const glm::mat4 lift = glm::mat4{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 5, 0, 1}};
    context.draw_cone(1.0f, 2.0f, lift, false);
    // The last argument adds 48 lines: 48 without it, 96 with it.
    EXPECT_EQ(48u, context.lines.size());
    context.lines.clear();
    context.draw_cone(1.0f, 2.0f, lift, true);
    ASSERT_EQ(96u, context.lines.size());
    // The cone is centred on its origin, so with height 2 its base lies at y = -1, and the lift by
    // 5 brings that to 4. The first line runs from the base centre to the rim at radius 1.
    EXPECT_EQ(glm::vec3(0, 4, 0), context.lines[0].begin);
    EXPECT_EQ(glm::vec3(1, 4, 0), context.lines[0].end);
    for (const Line& line : context.lines) EXPECT_EQ((Color{0, 255, 0, 255}), line.color);

    context.lines.clear();
    context.draw_circle(1.0f, glm::mat4(1.0f));
    // Thirty lines cover 360 degrees, 12 degrees each. The first ends at (cos 12, sin 12) and the
    // last comes back round to x = 1.
    ASSERT_EQ(30u, context.lines.size());
    EXPECT_EQ(glm::vec3(1, 0, 0), context.lines[0].begin);
    EXPECT_NEAR(std::cos(glm::radians(12.0f)), context.lines[0].end.x, 1e-6f);
    EXPECT_NEAR(std::sin(glm::radians(12.0f)), context.lines[0].end.y, 1e-6f);
    EXPECT_NEAR(1.0f, context.lines[29].end.x, 1e-6f);

    // A bottom row giving w' = 0 leaves the point undivided.
    glm::mat4 flat(1.0f);
    flat[3][3] = 0.0f;
    context.lines.clear();
    context.draw_circle(2.0f, flat);
    // The point at angle 0 is (2, 0, 0). Dividing it by w' = 0 would turn x into infinity.
    EXPECT_EQ(glm::vec3(2, 0, 0), context.lines[0].begin);
}

}  // namespace
}  // namespace quarn
