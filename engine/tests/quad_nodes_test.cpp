/*
 * Collects sprites and rectangles into render bundles and compares the vertices, triangles, sort
 * index and bundle counts with values worked out by hand. Where a lone node is enough, it gets its
 * global transform directly and goes to a Collector; the view culling cases build a graph and run
 * the renderer's collection over it. A Collector accumulates over its collect calls, so a fresh
 * one is made wherever a count has to start from zero. The last test saves and reloads nodes built
 * by the registry, in binary and text form, and compares what they store.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/dim2/rectangle.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/particle_system/particle_system.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/sprite.hpp"
#include "engine/tests/scene_format_test_support.hpp"
#include "engine/tests/streamed_collect_support.hpp"

namespace quarn {
namespace quad_nodes_test {

using streamed_collect_support::Collector;

// Collected sprite vertices are read back as this struct, so field order and size must match what
// the sprite emits. The offsets are 0, 12, 20 and 36, the same ones the sprite shader test
// declares for its attributes.
struct SpriteVertex {
    glm::vec3 position;
    glm::vec2 uv;
    glm::vec4 params;  // size, rotation, corner x, corner y
    std::uint8_t color[4];
};
static_assert(sizeof(SpriteVertex) == 40);

// Unlike a sprite vertex this has no size, rotation or corner: a rectangle's corners are already
// in world space when collected. The fields add up to 12 + 8 + 4 = 24 bytes without padding.
struct RectangleVertex {
    glm::vec3 position;
    glm::vec2 uv;
    std::uint8_t color[4];
};
static_assert(sizeof(RectangleVertex) == 24);

struct FlipCase {
    bool flip_x, flip_y;
    // Texture coordinates of vertices 0 to 3.
    glm::vec2 uv[4];
};

// uv_rect (0.25, 0.5, 0.25, 0.5): x = 0.25, x + w = 0.5, y = 0.5, y + h = 1.
TEST(SpriteCollect, CornersAndTextureCoordinatesFollowTheFlips) {
    const FlipCase cases[] = {
        {false, false, {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 1.0f}, {0.5f, 1.0f}}},
        {true, false, {{0.25f, 0.5f}, {0.5f, 0.5f}, {0.5f, 1.0f}, {0.25f, 1.0f}}},
        {false, true, {{0.5f, 1.0f}, {0.25f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.5f}}},
        {true, true, {{0.25f, 1.0f}, {0.5f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.5f}}},
    };
    // The corners run from +x +y through -x +y and -x -y to +x -y. A flip changes the texture
    // coordinates alone, so the same corners are expected in all four cases.
    const glm::vec2 corners[4] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip_x << c.flip_y);
        Sprite sprite = SpriteBuilder(BaseBuilder())
                            .with_uv_rect(UvRect{{0.25f, 0.5f}, {0.25f, 0.5f}})
                            .with_flip_x(c.flip_x)
                            .with_flip_y(c.flip_y)
                            .with_size(3.0f)
                            .with_rotation(0.5f)
                            .with_color(Color{1, 2, 3, 4})
                            .build_sprite();
        // All four vertices must carry this centre unchanged. Size and rotation travel in params
        // and are applied by the shader, so they must not show up in the positions.
        sprite.base.set_global_transform(glm::translate(glm::mat4(1.0f), {1, 2, 3}));
        Collector collector;
        collector.collect(sprite);
        const auto v = collector.vertices<SpriteVertex>();
        // Stops the test before the loop indexes vertices that were not emitted.
        ASSERT_EQ(v.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(v[i].position, glm::vec3(1, 2, 3));
            EXPECT_EQ(v[i].uv, c.uv[i]) << i;
            EXPECT_EQ(v[i].params, glm::vec4(3.0f, 0.5f, corners[i].x, corners[i].y)) << i;
            EXPECT_EQ(v[i].color[3], 4);
        }
        EXPECT_EQ(collector.only_bundle().path, RenderPath::Forward);
        // Both triangles share the diagonal from vertex 0 to vertex 2.
        EXPECT_EQ(collector.triangles(), (std::vector<TriangleDefinition>{{{0, 1, 2}}, {{0, 2, 3}}}));
    }
}

TEST(SpriteCollect, NeverInShadowPassesAndOnlyWhileCastingShadows) {
    Sprite sprite;
    for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) {
        Collector c;
        c.collect(sprite, pass);
        EXPECT_EQ(c.bundle_count(), 0u) << pass;
    }
    Collector on;
    on.collect(sprite);
    EXPECT_EQ(on.bundle_count(), 1u);
    // The flag also governs the ordinary pass: with it cleared the sprite yields no bundle there
    // either, although shadow passes never draw it.
    sprite.base.set_cast_shadows(false);
    Collector off;
    off.collect(sprite);
    EXPECT_EQ(off.bundle_count(), 0u);
}

TEST(SpriteCollect, CulledOnlyWhenNoneOfItsSquareCanReachIntoView) {
    Sprite sprite = SpriteBuilder(BaseBuilder()).with_size(5.0f).build_sprite();
    // The box reaches the full size of 5 on each axis, not half of it. The square's corners lie 5
    // * sqrt(2) / 2, about 3.54, from the centre, so the box covers the sprite whichever way it
    // turns.
    EXPECT_EQ(sprite.local_bounding_box(), BoundingBox::from_min_max(glm::vec3(-5.0f), glm::vec3(5.0f)));
    // The renderer's walk over a scene seen from the origin down -Z: at 4 m
    // ahead the view is 2.2 m wide to each side and the square's corners
    // reach 3.5 m from its centre, so a centre 4 m to the side or above still
    // shows part of the square, one 12 m to the side none.
    ObserverInfo observer;
    observer.projection_matrix = glm::perspective(1.0f, 1.0f, 0.1f, 100.0f);
    observer.z_near = 0.1f;
    observer.z_far = 100.0f;
    struct Case {
        glm::vec3 at;
        std::size_t bundles;
    };
    // For the last case the box spans x from 7 to 17 and z from -9 to 1. Even at 9 m ahead the
    // view is about 4.9 m wide to each side, so the box stays outside.
    for (const Case k : {Case{{0, 0, -4}, 1}, Case{{4, 0, -4}, 1}, Case{{0, 4, -4}, 1}, Case{{12, 0, -4}, 0}}) {
        SCOPED_TRACE(testing::Message() << k.at.x << " " << k.at.y);
        Graph graph;
        graph.add_node(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
        SpriteBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position(k.at).build()))
            .with_size(5.0f)
            .build(graph);
        // The sprite was given only a local position. This step carries it into the global
        // transform, so it has to come before the collection.
        graph.update_hierarchical_data_recursively(graph.root());
        DynamicSurfaceCache cache;
        const auto drawn = RenderDataBundleStorage::from_graph(graph, BitMask::all(), 0.0f, observer, "Forward",
                                                               false, cache);
        EXPECT_EQ(drawn.bundles().size(), k.bundles);
    }
    // Nor is it drawn for an observer whose mask shares no bit.
    Collector c;
    sprite.base.set_global_transform(glm::translate(glm::mat4(1.0f), {0, 0, -4}));
    // An empty mask has no bit in common with any observer mask, so no bundle may appear even at
    // the position that was drawn in the first case.
    sprite.base.set_render_mask(BitMask::none());
    c.collect(sprite);
    EXPECT_EQ(c.bundle_count(), 0u);
}

TEST(RectangleCollect, DefaultQuadAtTheOrigin) {
    dim2::Rectangle rectangle;
    Collector c;
    c.collect(rectangle);
    const auto v = c.vertices<RectangleVertex>();
    ASSERT_EQ(v.size(), 4u);
    const glm::vec3 positions[4] = {{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}};
    // The u coordinate runs against local x: the vertices at x = 0.5 have u = 0 and those at x =
    // -0.5 have u = 1.
    const glm::vec2 uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].position, positions[i]);
        EXPECT_EQ(v[i].uv, uvs[i]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v[i].color[k], 255);
    }
    EXPECT_EQ(c.only_bundle().path, RenderPath::Forward);
}

// Because u already runs against x on an unflipped rectangle, flip_x yields the coordinates that
// an unflipped sprite has. The second case adds flip_y, which swaps v between 0.5 and 1.
TEST(RectangleCollect, FlipsMirrorTheTexturePart) {
    const FlipCase cases[] = {
        {true, false, {{0.5f, 0.5f}, {0.25f, 0.5f}, {0.25f, 1.0f}, {0.5f, 1.0f}}},
        {true, true, {{0.5f, 1.0f}, {0.25f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.5f}}},
    };
    for (const FlipCase& c : cases) {
        dim2::Rectangle rectangle;
        rectangle.uv_rect.set(UvRect{{0.25f, 0.5f}, {0.25f, 0.5f}});
        rectangle.flip_x.set(c.flip_x);
        rectangle.flip_y.set(c.flip_y);
        Collector collector;
        collector.collect(rectangle);
        const auto v = collector.vertices<RectangleVertex>();
        ASSERT_EQ(v.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i].uv, c.uv[i]) << c.flip_y << " vertex " << i;
    }
}

TEST(RectangleCollect, WorldSpaceCornersAfterEarlierVerticesAndDepthSortIndex) {
    dim2::Rectangle first, second;
    second.color.set(Color{9, 8, 7, 6});
    // The scale applies before the translation, so corner (0.5, 0.5, 0) becomes (1, 2, 0.5) and
    // the opposite corner (-1, -2, 0.5).
    second.base.set_global_transform(glm::scale(glm::translate(glm::mat4(1.0f), {0, 0, 0.5f}), {2, 4, 1}));
    // Both share a material and a depth, so the second lands after the first.
    second.material.set(*first.material);
    first.base.set_global_transform(second.base.global_transform());
    Collector c;
    c.collect(first);
    c.collect(second);
    // The index is centred on 2^63 - 1, and a depth of 0.5 adds 500. Asking for the only bundle
    // also shows that both rectangles were merged into one.
    EXPECT_EQ(c.only_bundle().sort_index, (std::uint64_t(1) << 63) - 1 + 500);
    const auto v = c.vertices<RectangleVertex>();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_EQ(v[4].position, glm::vec3(1, 2, 0.5f));
    EXPECT_EQ(v[6].position, glm::vec3(-1, -2, 0.5f));
    EXPECT_EQ(v[4].color[0], 9);
    // The second rectangle's indices are shifted by the four vertices already in the bundle;
    // without that shift its triangles would draw the first quad again.
    const std::vector<TriangleDefinition> expected = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}};
    EXPECT_EQ(c.triangles(), expected);
}

TEST(RectangleCollect, NothingInShadowPassesOrWhenHidden) {
    dim2::Rectangle rectangle;
    for (const char* pass : {"DirectionalShadow", "SpotShadow", "PointShadow"}) {
        Collector c;
        c.collect(rectangle, pass);
        EXPECT_EQ(c.bundle_count(), 0u) << pass;
    }
    rectangle.base.set_global_visibility(false);
    Collector hidden;
    // A hidden rectangle adds nothing, yet still answers Continue.
    EXPECT_EQ(hidden.collect(rectangle), CollectFlow::Continue);
    EXPECT_EQ(hidden.bundle_count(), 0u);
}

TEST(QuadNodeFormat, EachRegistryVariantRoundTripsThroughASavedScene) {
    const NodeConstructorRegistry registry = new_node_constructor_container();
    // The numbers are positions in the registry's entry list, so inserting or reordering entries
    // means updating them here.
    const std::pair<std::size_t, Uuid> rows[] = {
        {2, dim2::Rectangle::type_uuid()}, {8, ParticleSystem::type_uuid()}, {17, Sprite::type_uuid()}};
    const auto entries = registry.entries();
    for (const auto& [row, type] : rows) {
        ASSERT_EQ(entries.at(row).first, type) << row;
        const NodeConstructor& constructor = entries.at(row).second;
        ASSERT_EQ(constructor.variants.size(), 1u);
        for (auto form : {scene_format_test::Form::Binary, scene_format_test::Form::Text}) {
            SCOPED_TRACE(constructor.variants[0].name);
            Scene scene = Scene::create();
            const PoolHandle<Node> h = scene.graph.add_node(constructor.variants[0].build());
            if (auto* system = scene.graph[h].cast<ParticleSystem>()) {
                // Twenty steps of 0.1 simulate two seconds, so that live particles exist to be
                // saved. The check below keeps the round trip from passing on an empty pool.
                for (int i = 0; i < 20; ++i) system->advance(0.1f);
                ASSERT_FALSE(system->particles.empty());
            }
            FieldVisitor r = scene_format_test::written(scene, form);
            r.set_environment(streamed_collect_support::reading_hub());
            auto read = scene_format_test::read_scene(r, scene_format_test::context_with_scripts());
            ASSERT_TRUE(read) << read.error().message();
            // The handle from the original graph is used on the loaded one, so the node must come
            // back under the same handle.
            Node& copy = read->graph[h];
            EXPECT_EQ(copy->id(), type);
            EXPECT_EQ(copy->type_id(), scene.graph[h]->type_id());
            EXPECT_EQ(copy.base().name_owned(), scene.graph[h].base().name_owned());
            // Comparing the stored text covers the saved fields that the checks above do not name.
            EXPECT_EQ(streamed_collect_support::stored_text(copy), streamed_collect_support::stored_text(scene.graph[h]));
        }
    }
}

}  // namespace quad_nodes_test
}  // namespace quarn
