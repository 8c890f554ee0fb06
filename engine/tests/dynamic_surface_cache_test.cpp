// Streamed surfaces over many frames: a scene of sprites collected frame
// after frame from a moving observer keeps a bounded cache, and every
// frame's bundles equal those a cache made afresh for that frame gives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sprite.hpp"

namespace quarn {
namespace dynamic_surface_cache_test {

// A bundle's contents copied out by value. Two caches hand out different surfaces for the same
// frame, so equality has to compare bytes, triangles and node handles and not the surface
// resources. The copy also stays valid once the cache empties its surfaces.
struct BundleShot {
    std::uint64_t sort_index;
    std::uint64_t material;
    RenderPath path;
    std::vector<std::uint8_t> vertices;
    std::vector<TriangleDefinition> triangles;
    std::vector<ErasedPoolHandle> nodes;
    bool operator==(const BundleShot&) const = default;
};

std::vector<BundleShot> shot(const RenderDataBundleStorage& storage) {
    std::vector<BundleShot> out;
    for (const RenderDataBundle& b : storage.bundles()) {
        auto data = b.data.data();
        // The material is compared by identity, so both collections must find the very same
        // material resource on the sprite, not just an equal one.
        BundleShot s{b.sort_index, b.material.untyped().identity_hash(), b.path, {}, {}, {}};
        s.vertices.assign(data->vertex_buffer().raw_data().begin(), data->vertex_buffer().raw_data().end());
        s.triangles.assign(data->geometry_buffer().triangles().begin(), data->geometry_buffer().triangles().end());
        for (const SurfaceInstanceData& i : b.instances) s.nodes.push_back(i.node_handle);
        out.push_back(std::move(s));
    }
    return out;
}

// Eight sprites down -Z, six sharing one material (nameplates), two with
// their own; one more observer looks at them from the side.
struct SpriteScene {
    Graph graph;
    std::vector<PoolHandle<Node>> sprites;
    MaterialResource shared = MaterialResource::new_embedded(MaterialAsset());

    SpriteScene() {
        graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
        for (int i = 0; i < 8; ++i) {
            SpriteBuilder b(BaseBuilder().with_local_transform(
                TransformBuilder().with_local_position({float(i) - 4.0f, 0.0f, -3.0f - 2.0f * float(i)}).build()));
            if (i < 6) b = std::move(b).with_material(shared);
            sprites.push_back(graph.add_node(std::move(b).build_node()));
        }
    }
    static ObserverInfo observer_at(glm::vec3 eye, glm::vec3 target) {
        ObserverInfo o;
        o.view_matrix = glm::lookAtRH(eye, target, glm::vec3(0, 1, 0));
        o.projection_matrix = glm::perspectiveRH_NO(1.5f, 1.0f, 0.1f, 100.0f);
        o.observer_position = eye;
        // Repeats the near and far planes of the projection above; change both together.
        o.z_near = 0.1f;
        o.z_far = 100.0f;
        return o;
    }
    // Frame n's observers: the player walking to and fro, and a fixed one.
    std::vector<ObserverInfo> observers(int frame) const {
        // Stays between -2 and about 2.21: the sine term swings by 2 either way and the remainder
        // term adds at most 0.013 * 16 = 0.208. The target one unit further along -Z keeps the
        // view direction constant.
        const float z = 2.0f * std::sin(float(frame) * 0.37f) + 0.013f * float(frame % 17);
        return {observer_at({0.3f, 0.0f, z}, {0.3f, 0.0f, z - 1.0f}),
                observer_at({12.0f, 0.5f, -8.0f}, {0.0f, 0.0f, -8.0f})};
    }
    std::vector<RenderDataBundleStorage> collect(int frame, DynamicSurfaceCache& cache) {
        // Refreshes data derived through the hierarchy first, so that edits made since the last
        // frame, such as those by show(), reach the collection.
        graph.update_hierarchical_data_recursively(graph.root());
        std::vector<RenderDataBundleStorage> out;
        for (const ObserverInfo& o : observers(frame))
            out.push_back(RenderDataBundleStorage::from_graph(graph, BitMask::all(), 0.0f, o, "GBuffer", false, cache));
        return out;
    }
    void show(bool visible) {
        for (PoolHandle<Node> h : sprites) graph[h].base_mut().set_visibility(visible);
    }
};

TEST(DynamicSurfaceCache, SpritesSeenFromMovingObserversKeepTheCacheBoundedAndTheBundlesUnchanged) {
    SpriteScene scene;
    DynamicSurfaceCache cache;
    std::size_t most_bundles = 0;
    std::optional<SurfaceResource> first_surface_before;
    for (int frame = 0; frame < 600; ++frame) {
        SCOPED_TRACE(frame);
        // Starts the frame. It has to come before the collection and not between it and the
        // comparison, since clearing empties the surfaces that the collected bundles refer to.
        cache.clear();
        const std::vector<RenderDataBundleStorage> kept = scene.collect(frame, cache);
        // What the frame draws with surfaces nobody used before.
        DynamicSurfaceCache fresh;
        const std::vector<RenderDataBundleStorage> reference = scene.collect(frame, fresh);
        ASSERT_EQ(kept.size(), reference.size());
        std::size_t bundles = 0;
        for (std::size_t o = 0; o < kept.size(); ++o) {
            ASSERT_EQ(shot(kept[o]), shot(reference[o]));
            bundles += kept[o].bundles().size();
        }
        // One observer yields at most one bundle per sprite, eight in all, so more than eight
        // proves that both saw something.
        ASSERT_GT(bundles, 8u);
        // The largest frame so far is the limit, because surfaces from a fuller earlier frame may
        // linger while a later one needs fewer.
        most_bundles = std::max(most_bundles, bundles);
        // No more surfaces than one frame's bundles, each holding a quad's room.
        EXPECT_LE(cache.size(), most_bundles);
        EXPECT_LE(cache.reserved_bytes(), most_bundles * 1024);
        // The same surface (and so its GPU geometry) serves the next frame.
        const SurfaceResource& first = kept[0].bundles()[0].data;
        if (first_surface_before) {
            EXPECT_EQ(first, *first_surface_before);
        }
        first_surface_before = first;
    }
}

TEST(DynamicSurfaceCache, SurfacesNoFrameUsesGoAfterAFewFramesAndComeBackEqual) {
    SpriteScene scene;
    DynamicSurfaceCache cache;
    int frame = 0;
    for (; frame < 5; ++frame) {
        cache.clear();
        (void)scene.collect(frame, cache);
    }
    const std::size_t in_use = cache.size();
    EXPECT_GT(in_use, 0u);

    scene.show(false);
    // Nothing is requested from the cache in these frames, so its surfaces only age. Twice the
    // lifetime leaves a margin, and the frame number advances too, so the first observer keeps
    // moving.
    for (std::uint32_t hidden = 0; hidden < 2 * DynamicSurfaceCache::FRAMES_TO_LIVE; ++hidden, ++frame) {
        cache.clear();
        for (const RenderDataBundleStorage& s : scene.collect(frame, cache)) EXPECT_TRUE(s.bundles().empty());
    }
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.reserved_bytes(), 0u);

    scene.show(true);
    // No clear is needed in between: the one above already began this frame and nothing has been
    // collected since.
    const auto kept = scene.collect(frame, cache);
    DynamicSurfaceCache fresh;
    const auto reference = scene.collect(frame, fresh);
    for (std::size_t o = 0; o < kept.size(); ++o) EXPECT_EQ(shot(kept[o]), shot(reference[o]));
    EXPECT_EQ(cache.size(), in_use);
}

TEST(DynamicSurfaceCache, ABundleKeyNamesOneSurfaceForTheWholeFrame) {
    SpriteScene scene;
    DynamicSurfaceCache cache;
    // From z = 5 the sprites lie 8 to 22 units ahead. At depth 8 the view reaches about 7.4 units
    // to each side, enough for sprite 0 at x = -4, so all eight are visible.
    const ObserverInfo o = SpriteScene::observer_at({0, 0, 5}, {0, 0, 4});
    scene.graph.update_hierarchical_data_recursively(scene.graph.root());
    // Two collections of one frame under the same keys append to the same
    // surfaces; the next frame starts them empty again.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        cache.clear();
        const auto a = RenderDataBundleStorage::from_graph(scene.graph, BitMask::all(), 0.0f, o, "GBuffer", false, cache);
        const auto b = RenderDataBundleStorage::from_graph(scene.graph, BitMask::all(), 0.0f, o, "GBuffer", false, cache);
        // Sharing a material does not merge sprites: the six with the same one still give six
        // bundles.
        ASSERT_EQ(a.bundles().size(), 8u);
        ASSERT_EQ(b.bundles().size(), 8u);
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(a.bundles()[i].data, b.bundles()[i].data);
            // A sprite is a quad of two triangles, appended once by each collection: 2 + 2 = 4.
            // Without the clear, the second frame would show 8.
            EXPECT_EQ(b.bundles()[i].data.data()->geometry_buffer().size(), 4u);
        }
    }
    EXPECT_EQ(cache.size(), 8u);
}

TEST(DynamicSurfaceCache, ASurfaceOfAnotherLayoutIsRefusedAndAClearEmptiesWhatWasHandedOut) {
    const VertexAttributeDescriptor one[] = {
        {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false}};
    const VertexAttributeDescriptor two[] = {
        {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false},
        {VertexAttributeUsage::TexCoord0, VertexAttributeDataType::F32, 2, 0, 1, false}};
    DynamicSurfaceCache cache;
    const auto first = cache.get_or_create(1, 10, one);
    ASSERT_TRUE(first);
    {
        auto data = first->data();
        // Three vertices of three 4-byte floats, 12 bytes each, matching the position-only layout.
        std::vector<std::uint8_t> bytes(12 * 3);
        (void)data->modify_vertex_buffer().extend_from_slice(bytes);
        const TriangleDefinition t[] = {{{0, 1, 2}}};
        data->modify_geometry_buffer().push_triangles_with_offset(0, t);
    }
    EXPECT_EQ(*cache.get_or_create(1, 10, one), *first);
    // Same key but a wider layout: the result is empty, so vertices of two formats cannot mix in
    // one surface.
    EXPECT_FALSE(cache.get_or_create(1, 10, two));
    const auto second = cache.get_or_create(1, 11, one);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);

    cache.clear();
    {
        auto data = first->data();
        EXPECT_EQ(data->vertex_buffer().vertex_count(), 0u);
        EXPECT_EQ(data->geometry_buffer().size(), 0u);
        // Filling the buffer was the first modification and the clear the second, so a holder of
        // the surface can tell that its contents changed.
        EXPECT_EQ(data->vertex_buffer().modifications_counter(), 2u);
        EXPECT_EQ(data->geometry_buffer().modifications_counter(), 2u);
        EXPECT_TRUE(data->vertex_buffer().has_layout(one));
    }
    // Next frame the kind's first bundle, whatever its key, gets the same surface.
    EXPECT_EQ(*cache.get_or_create(1, 99, one), *first);
    // Key 99 took over an existing surface and the second one is still kept, so nothing was added.
    EXPECT_EQ(cache.size(), 2u);
}

}  // namespace dynamic_surface_cache_test
}  // namespace quarn
