// Collection of one observer's bundles from small graphs: merging of
// pushes, level-of-detail, probe environments, lights and the bundle keys.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/probe.hpp"
#include "engine/tests/render_bundle_fixture.hpp"

namespace quarn {
namespace render_bundles_test {

// Pushes what the test says: one instance of a surface, or one streamed
// triangle, with a chosen sort index and path.
class PushNode : public NodeImpl<PushNode> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::tests::PushNode";
    static Uuid type_uuid() { return Uuid::from_literal("6a0f3f8e-1d9b-4f1e-9a57-3c1b2f0e4d21"); }
    void describe(Describer& d) { d.type(TYPE_NAME); }

    // The visit is noted before anything is pushed, so it counts even for a node that pushes
    // nothing. streamed takes precedence over surface, and the chosen flow is returned in either
    // case.
    CollectFlow collect_render_data(RenderCollectContext& context) override {
        if (visits) visits->push_back(base.self_handle());
        if (streamed) {
            auto fill = [](VertexBufferRefMut& v, TriangleBufferRefMut& t) {
                // The start has to be read before the buffer grows. The first streamer gets 0; the
                // second finds 3 vertices, so its local triangle 0, 1, 2 becomes 3, 4, 5.
                const std::uint32_t start = v.buffer().vertex_count();
                std::vector<std::uint8_t> bytes(3 * sizeof(StaticVertex));
                (void)v.extend_from_slice(bytes);
                const TriangleDefinition tri[] = {{{0, 1, 2}}};
                t.push_triangles_with_offset(start, tri);
            };
            context.storage->push_triangles(*context.dynamic_surface_cache, static_vertex_layout(), material, path,
                                            sort_index, base.self_handle().erased(), fill);
        } else if (surface) {
            context.storage->push(*surface, material, path, sort_index, plain_instance(base.self_handle().erased()));
        }
        return flow;
    }

    Base base;
    std::optional<SurfaceResource> surface;
    bool streamed = false;
    MaterialResource material;
    RenderPath path = RenderPath::Deferred;
    std::uint64_t sort_index = 0;
    // Skip keeps the children from being visited; what the node itself pushed stays.
    CollectFlow flow = CollectFlow::Continue;
    // Not owned; null means that visits are not recorded.
    std::vector<PoolHandle<Node>>* visits = nullptr;
};

// A graph with a root pivot and an observer at the origin looking down -Z.
struct Scene3 {
    Graph graph;
    PoolHandle<Node> root;
    ObserverInfo observer;
    DynamicSurfaceCache cache;
    // Added nodes point at this list, so the scene must stay in place once add has run.
    std::vector<PoolHandle<Node>> visits;
    SurfaceResource surface = render_bundle_fixture::triangle_surface();
    MaterialResource material = MaterialResource::new_embedded(MaterialAsset());

    Scene3() {
        root = graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
        // The near and far distances here must agree with z_near and z_far below, from which the
        // level-of-detail distances are scaled.
        observer.projection_matrix = glm::perspectiveRH_NO(1.5f, 1.0f, 0.1f, 100.0f);
        observer.z_near = 0.1f;
        observer.z_far = 100.0f;
    }
    PoolHandle<Node> add(PushNode node, PoolHandle<Node> parent = {}, glm::vec3 at = {0, 0, -5}) {
        // This replaces the node's base, so anything set on it before is lost. The position is
        // local: a child added with the default sits at z -10 under a parent at -5.
        node.base = BaseBuilder().with_local_transform(TransformBuilder().with_local_position(at).build()).build_base();
        // Sharing one material lets pushes of different nodes fall under the same key.
        if (node.material.is_none()) node.material = material;
        node.visits = &visits;
        const auto h = graph.add_node(Node::make(std::move(node)));
        if (parent.is_some()) graph.link_nodes(h, parent);
        return h;
    }
    PoolHandle<Node> add_node(Node node, glm::vec3 at = {0, 0, -5}) {
        // Only the position changes, so a scale set by the caller's builder stays.
        node.base_mut().local_transform_mut().set_position(at);
        return graph.add_node(std::move(node));
    }
    PushNode pushing(RenderPath path = RenderPath::Deferred, std::uint64_t sort = 0) {
        PushNode n;
        n.surface = surface;
        n.path = path;
        n.sort_index = sort;
        return n;
    }
    RenderDataBundleStorage collect(bool lights = true) {
        // The global transforms follow from the local ones here, so this has to run after the last
        // node is placed and before collecting.
        graph.update_hierarchical_data_recursively(graph.root());
        return RenderDataBundleStorage::from_graph(graph, BitMask::all(), 0.0f, observer, "GBuffer", lights, cache);
    }
};

TEST(RenderBundleCollection, PushesMergeIntoBundlesByKeyAndSort) {
    struct Case {
        std::string_view what;
        std::function<void(Scene3&)> build;
        std::function<void(Scene3&, const RenderDataBundleStorage&)> check;
    };
    const Case cases[] = {
        {"only the root",
         [](Scene3&) {},
         [](Scene3&, const RenderDataBundleStorage& s) {
             EXPECT_TRUE(s.bundles().empty());
             EXPECT_TRUE(s.light_sources().empty());
             EXPECT_FALSE(s.environment_map());
         }},
        {"sort 5 then 1: one bundle of two, sort 5",
         [](Scene3& g) {
             // Both nodes share material, surface and path. The sort index is not part of the key,
             // so the second push joins the first bundle and its 1 is dropped.
             g.add(g.pushing(RenderPath::Deferred, 5));
             g.add(g.pushing(RenderPath::Deferred, 1));
         },
         [](Scene3&, const RenderDataBundleStorage& s) {
             ASSERT_EQ(s.bundles().size(), 1u);
             EXPECT_EQ(s.bundles()[0].instances.size(), 2u);
             EXPECT_EQ(s.bundles()[0].sort_index, 5u);
             EXPECT_EQ(s.bundles()[0].time_to_live, 60.0f);
         }},
        {"deferred and forward: two bundles",
         [](Scene3& g) {
             // The path is part of the key, so the shared surface and material do not bring these
             // two together.
             g.add(g.pushing(RenderPath::Deferred));
             g.add(g.pushing(RenderPath::Forward));
         },
         [](Scene3&, const RenderDataBundleStorage& s) { EXPECT_EQ(s.bundles().size(), 2u); }},
        {"sorted ascending",
         [](Scene3& g) {
             // Pushed as 9 and then 3, so the expected order can come only from sorting.
             g.add(g.pushing(RenderPath::Deferred, 9));
             g.add(g.pushing(RenderPath::Forward, 3));
         },
         [](Scene3&, const RenderDataBundleStorage& s) {
             ASSERT_EQ(s.bundles().size(), 2u);
             EXPECT_EQ(s.bundles()[0].sort_index, 3u);
             EXPECT_EQ(s.bundles()[1].sort_index, 9u);
         }},
        {"two streamers: one bundle, the first node's handle, both triangles",
         [](Scene3& g) {
             PushNode a, b;
             a.streamed = b.streamed = true;
             g.add(std::move(a));
             g.add(std::move(b));
         },
         [](Scene3& g, const RenderDataBundleStorage& s) {
             // Both streamers write into one shared buffer: 3 + 3 vertices and 1 + 1 triangles,
             // drawn as a single instance that names the first node visited.
             ASSERT_EQ(s.bundles().size(), 1u);
             const RenderDataBundle& b = s.bundles()[0];
             ASSERT_EQ(b.instances.size(), 1u);
             EXPECT_EQ(b.instances[0].node_handle, g.visits.at(0).erased());
             EXPECT_EQ(b.data.data()->geometry_buffer().triangles().size(), 2u);
             EXPECT_EQ(b.data.data()->vertex_buffer().vertex_count(), 6u);
         }},
        {"a skipped node's children are not visited",
         [](Scene3& g) {
             PushNode parent = g.pushing();
             // The child would open a second bundle with its Forward path, so one bundle shows
             // that it was not reached.
             parent.flow = CollectFlow::Skip;
             const auto p = g.add(std::move(parent));
             g.add(g.pushing(RenderPath::Forward), p);
         },
         [](Scene3& g, const RenderDataBundleStorage& s) {
             EXPECT_EQ(s.bundles().size(), 1u);
             EXPECT_EQ(g.visits.size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene3 g;
        c.build(g);
        const RenderDataBundleStorage storage = g.collect();
        c.check(g, storage);
    }
}

TEST(RenderBundleCollection, LevelOfDetailHidesSubtreesAndTheLastWriteWins) {
    Scene3 g;
    // Node at distance 5.1 from the observer: t = (5.1 - 0.1) / 99.9 ~ 0.05.
    const auto near_level = g.add(g.pushing(RenderPath::Deferred));
    // Forward differs from the near node's path, so this node would show up as a bundle of its own
    // if it were collected.
    const auto far_level = g.add(g.pushing(RenderPath::Forward));
    const auto child_of_far = g.add(g.pushing(RenderPath::Forward, 7), far_level);
    const auto both = g.add(g.pushing(RenderPath::Deferred, 3));
    LodGroup group;
    // At z = -5 the scaled distance is (5 - 0.1) / 99.9, about 0.049, which lies in the first
    // range and outside the second.
    group.levels.push_back(LevelOfDetail{0.0f, 0.1f, {near_level, both}});
    // The first level shows both and this later one hides it, so the order of the levels decides.
    // The last handle names no node of the graph and must be passed over without harm.
    group.levels.push_back(LevelOfDetail{0.1f, 1.0f, {far_level, both, PoolHandle<Node>{999, 1}}});
    g.graph[g.root].base_mut().set_lod_group(group);

    const RenderDataBundleStorage storage = g.collect();
    // The far level hides its node and that node's child, which belongs to
    // no group; `both` was last written by the far level.
    EXPECT_EQ(g.visits, (std::vector<PoolHandle<Node>>{near_level}));
    (void)child_of_far;
    ASSERT_EQ(storage.bundles().size(), 1u);
    EXPECT_EQ(storage.bundles()[0].path, RenderPath::Deferred);
}

TEST(RenderBundleCollection, TheLastProbeWhoseBoxHoldsTheObserverGivesTheEnvironment) {
    struct Case {
        std::string_view what;
        std::vector<glm::vec3> probe_centres;  // unit boxes scaled by 2
        int expected;                          // index of the probe, -1 none
    };
    // A box scaled by 2 reaches 1 to either side. Centred at x = 1 it spans 0 to 2 and the
    // observer at 0 is on its face, which counts as inside; at 1.01 it starts at 0.01 and misses.
    // Centres 0.5 and -0.5 both hold the observer.
    const Case cases[] = {
        {"observer on the box face", {{1, 0, 0}}, 0},
        {"outside", {{1.01f, 0, 0}}, -1},
        {"two containing: later wins", {{0.5f, 0, 0}, {-0.5f, 0, 0}}, 1},
        {"one containing of two", {{0.5f, 0, 0}, {5, 0, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene3 g;
        std::vector<ResourceHandle<TextureAsset>> targets;
        for (glm::vec3 at : c.probe_centres) {
            const auto h = g.add_node(ReflectionProbeBuilder(BaseBuilder().with_local_transform(
                                                                 TransformBuilder().with_local_scale(glm::vec3(2.0f)).build()))
                                          .build_node(),
                                      at);
            // The probes' render targets are kept in order of adding, so that expected can be used
            // as an index.
            targets.push_back(g.graph[h].cast<ReflectionProbe>()->render_target());
        }
        const RenderDataBundleStorage storage = g.collect();
        if (c.expected < 0) EXPECT_FALSE(storage.environment_map());
        else EXPECT_EQ(storage.environment_map(), targets.at(std::size_t(c.expected)));
    }
}

TEST(RenderBundleCollection, LightsInsideTheFrustumWhenAskedFor) {
    struct Case {
        std::string_view what;
        glm::vec3 at;
        bool hidden, disabled, collect;
        std::size_t lights;
    };
    // The observer looks down -Z, so z = 500 is behind it, and a radius of 2 cannot reach back
    // into view.
    const Case cases[] = {
        {"in view", {0, 0, -5}, false, false, true, 1},
        {"behind the observer, far away", {0, 0, 500}, false, false, true, 0},
        {"hidden", {0, 0, -5}, true, false, true, 0},
        {"disabled", {0, 0, -5}, false, true, true, 0},
        {"lights not collected", {0, 0, -5}, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene3 g;
        Node light = PointLightBuilder(BaseLightBuilder(BaseBuilder()).with_color(Color{10, 20, 30, 255}))
                         .with_radius(2.0f)
                         .with_shadow_bias(0.5f)
                         .build_node();
        light.base_mut().set_visibility(!c.hidden);
        light.base_mut().set_enabled(!c.disabled);
        const auto h = g.add_node(std::move(light), c.at);
        const RenderDataBundleStorage storage = g.collect(c.collect);
        ASSERT_EQ(storage.light_sources().size(), c.lights);
        if (c.lights == 0) continue;
        const LightSource& s = storage.light_sources()[0];
        EXPECT_EQ(s.handle, h);
        EXPECT_EQ(s.position, c.at);
        EXPECT_EQ(s.color, (Color{10, 20, 30, 255}));
        // get_if gives null for another kind of light, so the next check must stop the test before
        // point is read.
        const auto* point = std::get_if<PointLightSource>(&s.kind);
        ASSERT_TRUE(point);
        EXPECT_EQ(point->radius, 2.0f);
        EXPECT_EQ(point->shadow_bias, 0.5f);
    }
}

TEST(RenderBundleCollection, LightKindsAndAxesAreCopiedInPoolOrder) {
    Scene3 g;
    // Added before the directional light, so it comes first in the pool and in the collected list.
    const auto spot = g.add_node(SpotLightBuilder(BaseLightBuilder(BaseBuilder()))
                                     .with_hotspot_cone_angle(0.5f)
                                     .with_falloff_angle_delta(0.25f)
                                     .with_distance(7.0f)
                                     .build_node());
    g.add_node(DirectionalLightBuilder(BaseLightBuilder(BaseBuilder())).build_node());
    const RenderDataBundleStorage storage = g.collect();
    ASSERT_EQ(storage.light_sources().size(), 2u);
    const LightSource& s = storage.light_sources()[0];
    EXPECT_EQ(s.handle, spot);
    const auto* kind = std::get_if<SpotLightSource>(&s.kind);
    ASSERT_TRUE(kind);
    // The full angle is hotspot plus falloff: 0.5 + 0.25 = 0.75, which floats hold exactly.
    EXPECT_EQ(kind->full_cone_angle, 0.75f);
    EXPECT_EQ(kind->hotspot_cone_angle, 0.5f);
    EXPECT_EQ(kind->distance, 7.0f);
    // With no rotation the axes are the unit axes; the look vector is +Z, opposite to the
    // observer's view.
    EXPECT_EQ(s.up_vector, glm::vec3(0, 1, 0));
    EXPECT_EQ(s.side_vector, glm::vec3(1, 0, 0));
    EXPECT_EQ(s.look_vector, glm::vec3(0, 0, 1));
    EXPECT_TRUE(std::holds_alternative<DirectionalLightSource>(storage.light_sources()[1].kind));
}

// The Fx fold written out: state = (rotl(state, 5) ^ word) * K.
std::uint64_t fold(std::uint64_t state, std::uint64_t word) {
    // The product wraps at 64 bits. From state 0 the rotation adds nothing, so the first word w
    // gives w * K.
    return (std::rotl(state, 5) ^ word) * 0x517cc1b727220a95ull;
}

TEST(RenderBundleKeys, KeysAreTheFxFoldOfIdentityPathAndLayout) {
    const SurfaceResource surface = render_bundle_fixture::triangle_surface();
    const MaterialResource material = MaterialResource::new_embedded(MaterialAsset());
    const std::uint64_t m = material.untyped().identity_hash(), s = surface.untyped().identity_hash();

    // The order counts: material, surface, then path, with 1 for Forward. Swapping two different
    // words gives another key.
    const std::uint64_t instance_key = fold(fold(fold(0, m), s), 1);
    EXPECT_EQ(RenderDataBundleStorage::push_key(material, surface, RenderPath::Forward), instance_key);

    // The layout's length goes in first, then six words for each attribute in the order listed.
    std::uint64_t streamed_key = fold(fold(0, m), static_vertex_layout().size());
    for (const VertexAttributeDescriptor& d : static_vertex_layout())
        for (std::uint64_t w : {std::uint64_t(d.usage), std::uint64_t(d.data_type), std::uint64_t(d.size),
                                std::uint64_t(d.divisor), std::uint64_t(d.shader_location), std::uint64_t(d.normalized)})
            streamed_key = fold(streamed_key, w);
    // 42 is the third argument of the call below and 0 stands for the Deferred path.
    streamed_key = fold(fold(streamed_key, 42), 0);
    EXPECT_EQ(RenderDataBundleStorage::push_triangles_key(material, static_vertex_layout(), 42, RenderPath::Deferred),
              streamed_key);

    // The storage files the bundle under that key.
    RenderDataBundleStorage storage;
    storage.push(surface, material, RenderPath::Forward, 0, plain_instance({}));
    EXPECT_EQ(storage.bundle_map().at(instance_key), std::optional<std::size_t>(0));
}

TEST(RenderBundleKeys, AKeyTakenByAnotherBundleProbesOnInsteadOfMerging) {
    BundleKeyMap map;
    const std::uint64_t key = 77;
    // Bundle 0 is stored under the key; bundle 1 hashes alike but differs.
    BundleKeyMap::Lookup first = map.find(key, [](std::size_t) { return false; });
    // Nothing is stored yet, so find gives no index, only a key that is free to insert under.
    ASSERT_FALSE(first.index);
    map.insert(first.key, 0);
    // The predicate tells whether a stored bundle is the wanted one. It rejects bundle 0 under 77,
    // so the search moves on and returns another free key.
    const BundleKeyMap::Lookup other = map.find(key, [](std::size_t i) { return i == 1; });
    EXPECT_FALSE(other.index);
    EXPECT_NE(other.key, key);
    map.insert(other.key, 1);
    // Both are found again, each as itself.
    EXPECT_EQ(map.find(key, [](std::size_t i) { return i == 0; }).index, std::optional<std::size_t>(0));
    // Here the search starts at 77, rejects bundle 0 and reaches bundle 1 under the other key.
    EXPECT_EQ(map.find(key, [](std::size_t i) { return i == 1; }).index, std::optional<std::size_t>(1));
    EXPECT_EQ(map.size(), 2u);
}

}  // namespace render_bundles_test
}  // namespace quarn
