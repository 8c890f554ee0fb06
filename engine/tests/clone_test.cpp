/*
 * Checks what a copy of a scene or graph shares with its source: nodes keep their handles, links
 * and ids, while event subscribers and the render target stay behind. Several tests build the same
 * small source tree with chosen handles and one stale handle, copy it, and compare both sides.
 * Copying a whole scene also returns a map from old to new handles, whereas copying a subtree
 * fills a map passed in by the caller. Since handles are preserved, both maps lead from each
 * copied handle to itself.
 */
#include <gtest/gtest.h>

#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/graph_test_support.hpp"
#include "foundation/log/log.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {
namespace clone_test {

using Handle = PoolHandle<Node>;

Node pivot(std::string_view name, glm::vec3 position = glm::vec3(0.0f)) {
    return PivotBuilder(BaseBuilder().with_name(name).with_local_transform(
                            TransformBuilder().with_local_position(position).build()))
        .build_node();
}

// Nodes at 0:1 (root), 3:2 and 5:1, the last under the second; a property
// pointing at a node, one pointing at a slot nobody holds any more.
struct Source {
    Scene scene = Scene::create();
    // Indices with gaps and a generation above 1 show that handles are really preserved. A copy
    // that simply added the nodes one after another to a new pool would number them differently.
    const Handle a{3, 2};
    const Handle b{5, 1};

    Source() {
        Graph& g = scene.graph;
        g.add_node_at_handle(pivot("a", glm::vec3(1.0f, 0.0f, 0.0f)), a);
        g.add_node_at_handle(pivot("b", glm::vec3(0.0f, 2.0f, 0.0f)), b);
        // This node gets handle 4:1 and exists only to leave a stale handle behind. It is removed
        // before the properties are set, so "lost" names a slot nobody holds, while "owner" and
        // the LOD group name live nodes.
        const Handle c = g.add_node(pivot("c"));
        g.link_nodes(b, a);
        g.link_nodes(c, a);
        g.remove_node(c);
        g[b].base_mut().set_properties({Property{"owner", a}, Property{"lost", c}, Property{"n", std::int32_t(3)}});
        g[a].base_mut().set_lod_group(LodGroup{{LevelOfDetail{0.0f, 1.0f, {b}}}});
    }
};

TEST(CloneScene, NodesKeepTheirHandlesNamesTransformsLinksAndIds) {
    Source source;
    Scene& scene = source.scene;
    SceneRenderingOptions options;
    // A target has to be set here, or its absence in the copy would prove nothing. The other
    // settings are likewise given marked values so that copying them can be seen.
    options.render_target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(4, 4));
    options.polygon_rasterization_mode = RasterizationMode::Point;
    options.environment_lighting_brightness = 3.0f;
    scene.rendering_options.get_mut_silent() = options;
    scene.rendering_options.get_mut_silent().render_target = options.render_target;
    scene.enabled.set(false);
    scene.graph.physics().enabled.set(false);
    scene.graph.physics().gravity.set(glm::vec3(0.0f, -1.0f, 0.0f));
    scene.graph.physics2d().gravity.set(glm::vec2(1.0f, 0.0f));
    scene.update({});
    // A subscriber of the source hears nothing from the copy.
    auto [sender, receiver] = channel<GraphEvent>();
    // The subscription is made before the copy, so a copied sender list would deliver the copy's
    // events to this receiver. It is drained only at the end, after the copy has been updated and
    // has gained a node.
    scene.graph.event_broadcaster().senders.push_back(std::move(sender));

    log::Capture capture;
    auto [copy, map] = scene.clone_one_to_one();

    for (Handle h : {scene.graph.root(), source.a, source.b}) {
        SCOPED_TRACE(to_string(h));
        const Base& s = scene.graph[h].base();
        const Base& c = copy.graph[h].base();
        EXPECT_EQ(c.name_owned(), s.name_owned());
        EXPECT_EQ(*c.local_transform().position(), *s.local_transform().position());
        EXPECT_EQ(c.parent(), s.parent());
        EXPECT_EQ(c.children(), s.children());
        EXPECT_EQ(c.instance_id(), s.instance_id());
        // The lookup from instance id to handle belongs to each graph and must be filled in the
        // copy too, not just the ids in the nodes.
        EXPECT_EQ(copy.graph.instance_id_map().at(c.instance_id()), h);
        EXPECT_EQ(map.try_get(h), h);
    }
    EXPECT_EQ(copy.graph.root(), scene.graph.root());
    // The root, a and b; the removed node leaves nothing to copy.
    EXPECT_EQ(copy.graph.pool().alive_count(), 3u);
    EXPECT_EQ(map.size(), 3u);

    // Handles inside nodes: to copied nodes they stay, elsewhere they go.
    const auto& properties = copy.graph[source.b].base().properties().get();
    EXPECT_EQ(std::get<Handle>(properties[0].value), source.a);
    // Handle 4:1 is not in the map of copied nodes, so it is cleared and reported once in the log.
    // The integer property beside it is untouched.
    EXPECT_TRUE(std::get<Handle>(properties[1].value).is_none());
    EXPECT_EQ(std::get<std::int32_t>(properties[2].value), 3);
    EXPECT_EQ(copy.graph[source.a].base().lod_group().get()->levels[0].objects, std::vector<Handle>{source.b});
    EXPECT_EQ(capture.count("Failed to remap handle 4:1 of node b: it names no copied node and is set to none!"), 1u);

    EXPECT_FALSE(copy.rendering_options->render_target.has_value());
    EXPECT_EQ(copy.rendering_options->polygon_rasterization_mode, RasterizationMode::Point);
    EXPECT_EQ(copy.rendering_options->environment_lighting_brightness, 3.0f);
    EXPECT_FALSE(*copy.enabled);
    EXPECT_FALSE(copy.graph.physics().enabled.get());
    EXPECT_EQ(copy.graph.physics().gravity.get(), glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(copy.graph.physics2d().gravity.get(), glm::vec2(1.0f, 0.0f));
    EXPECT_EQ(copy.graph.physics().body_count(), 0u);
    EXPECT_EQ(copy.graph.performance_statistics().sync_time.count(), 0);
    EXPECT_EQ(copy.performance_statistics.graph.sync_time.count(), 0);
    EXPECT_TRUE(copy.graph.event_broadcaster().senders.empty());

    copy.update({});
    PivotBuilder(BaseBuilder().with_name("new")).build(copy.graph);
    EXPECT_TRUE(receiver.drain().empty());
}

TEST(CloneScene, SoundContextIsADeepCopy) {
    Scene scene = Scene::create();
    scene.graph.sound_context().state()->listener.position = glm::vec3(1.0f, 2.0f, 3.0f);
    Graph copy = scene.graph.clone();
    EXPECT_FALSE(copy.sound_context().same_as(scene.graph.sound_context()));
    EXPECT_EQ(copy.sound_context().state()->listener.position, glm::vec3(1.0f, 2.0f, 3.0f));
    // Writing to the copy and then reading the source shows that the two contexts do not share one
    // state; equal positions alone would not.
    copy.sound_context().state()->listener.position = glm::vec3(0.0f);
    EXPECT_EQ(scene.graph.sound_context().state()->listener.position, glm::vec3(1.0f, 2.0f, 3.0f));
}

TEST(CloneScene, LightmapFollowsTheCopiedNodes) {
    Source source;
    Graph& g = source.scene.graph;
    Lightmap lightmap;
    // The light handle 9:9 names no node yet is kept as it is, unlike a stale handle in a node
    // property, which is set to none.
    lightmap.map[source.a] = {LightmapEntry{std::nullopt, {source.b, Handle{9, 9}}}};
    lightmap.map[Handle{7, 1}] = {LightmapEntry{}};  // not in the tree
    lightmap.patches[11] = SurfaceDataPatchWrapper{{1, {}, {{0, 1, 2}}, {{0.0f, 1.0f}}}};
    g.lightmap() = lightmap;

    Graph copy = g.clone();
    ASSERT_TRUE(copy.lightmap().has_value());
    // Only the entry for a remains, because 7:1 is not among the copied nodes. Patches are keyed
    // by number, not by node, and are carried over whole.
    ASSERT_EQ(copy.lightmap()->map.size(), 1u);
    EXPECT_EQ(copy.lightmap()->map.at(source.a).at(0).lights, (std::vector<Handle>{source.b, Handle{9, 9}}));
    EXPECT_EQ(copy.lightmap()->patches, lightmap.patches);
}

TEST(CloneScene, AGraphWithoutRootCannotBeCopied) {
    // A default graph has no root node, unlike the one in a created scene, so there is nothing for
    // the copy to start from and the call stops.
    const Graph empty;
    EXPECT_TRUE(graph_test::stop_text([&] { (void)empty.clone(); }).starts_with("The handle must be valid!"));
}

TEST(CloneScene, CopyNodeRawCopiesASubtreeIntoAnotherGraphAtTheSameHandles) {
    Source source;
    auto journal = std::make_shared<graph_test::Journal>();
    Graph& g = source.scene.graph;
    const Handle deep = g.add_node(graph_test::counting(journal, "deep"));
    // The chain a, b, deep is three levels long, so the copy has to go on below direct children.
    g.link_nodes(deep, source.b);

    Scene destination = Scene::create();
    NodeHandleRemap map;
    EXPECT_EQ(g.copy_node_raw(source.a, destination.graph, map), source.a);
    // The top of the copied subtree has no copied parent and is attached to the destination's own
    // root. The nodes below it keep their parents.
    EXPECT_EQ(destination.graph[source.a].base().parent(), destination.graph.root());
    EXPECT_EQ(destination.graph[source.b].base().parent(), source.a);
    EXPECT_EQ(destination.graph[deep].base().parent(), source.b);
    // The entries appear in the order of copying, each parent before its child.
    EXPECT_EQ(map.entries(), (std::vector<std::pair<Handle, Handle>>{{source.a, source.a}, {source.b, source.b}, {deep, deep}}));
}

}  // namespace
}  // namespace quarn
