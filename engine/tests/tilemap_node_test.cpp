/*
 * Exercises a tile map node without drawing anything: bounds, copying, text and binary forms, and
 * the quads it emits when render data is collected. The rendering tests share a fixture that calls
 * collect_render_data with a hand-built context, after which helpers decode the raw vertex bytes
 * held in the bundle storage. That storage, its surface cache, the view and the optional frustum
 * live in the fixture, so a second collect adds to the first unless reset() runs in between. Tile
 * handles pair a page position with a tile position inside that page.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/renderer/render_collect.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/tilemap/tile_map.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace tilemap_node_test {

// The first pair picks the page of the tile set, the second the tile within that page. Both are
// stored as 16-bit numbers, so arguments must fit that range.
TileDefinitionHandle handle(int px, int py, int tx, int ty) {
    return {glm::i16vec2(px, py), glm::i16vec2(tx, ty)};
}

// A tile map holding the given tiles in its own data.
TileMap map_with(std::initializer_list<std::pair<glm::ivec2, TileDefinitionHandle>> tiles) {
    TileMap map;
    // A default-built map already owns loaded tile data, so cells can be written without loading
    // anything first.
    auto data = map.tiles.get().data();
    for (const auto& [p, h] : tiles) data->set(p, h);
    return map;
}

TEST(TileMapNode, LocalBoxesFollowTheTiles) {
    struct Row {
        std::vector<glm::ivec2> tiles;
        glm::vec3 min, max;
    };
    // Local x is mirrored: tile x covers -x-1 to -x, while tile y covers y to y+1. Tiles (2, -3)
    // and (-1, 4) therefore span x from -3 to 1 and y from -3 to 5.
    const Row rows[] = {
        {{{0, 0}}, {-1, 0, 0}, {0, 1, 0}},
        {{{2, -3}, {-1, 4}}, {-3, -3, 0}, {1, 5, 0}},
    };
    for (const Row& row : rows) {
        TileMap map;
        // An uneven scale shows that the local box stays in whole tile units; the expected corners
        // don't contain 3 or 0.5.
        map.tile_scale.set(glm::vec2(3.0f, 0.5f));
        for (glm::ivec2 p : row.tiles) map.tiles.get().data()->set(p, handle(0, 0, 0, -1));
        const BoundingBox box = map.local_bounding_box();
        EXPECT_EQ(box.min, row.min);
        EXPECT_EQ(box.max, row.max);
    }
    // No tiles, or tiles not loaded: the empty box, whose world box is not
    // empty once moved.
    TileMap empty;
    EXPECT_TRUE(empty.local_bounding_box().is_empty());
    empty.tiles.set(ResourceHandle<TileMapData>(UntypedResourceHandle::new_unloaded(Uuid::new_v4(), ResourceKind::external())));
    EXPECT_TRUE(empty.local_bounding_box().is_empty());
    empty.base.set_global_transform(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    // An empty world box is therefore no test for a map without tiles; the local box has to be
    // asked.
    EXPECT_FALSE(empty.world_bounding_box().is_empty());
}

TEST(TileMapNode, CopiesShareTilesAndRegistryBuildsIt) {
    TileMap map = map_with({{{0, 0}, handle(0, 0, 0, -1)}});
    // The pointer taken from this node below points into it, so the node has to stay alive as long
    // as the pointer is used.
    Node copy = Node::make(map).clone();
    const TileMap* copied = copy.cast<TileMap>();
    ASSERT_NE(copied, nullptr);
    // The write comes after the clone, so the copy can only see (5, 5) if both nodes refer to the
    // same tile data.
    map.tiles.get().data()->set({5, 5}, handle(0, 0, 1, -1));
    EXPECT_EQ(copied->tiles.get().data()->get({5, 5}), handle(0, 0, 1, -1));
    // Separate maps start with separate tile resources. If the default were one common resource,
    // painting one map would change the others.
    EXPECT_NE(TileMap().tiles.get().resource_uuid(), map.tiles.get().resource_uuid());

    const NodeConstructorRegistry registry = new_node_constructor_container();
    auto made = registry.try_create_default(TileMap::type_uuid());
    ASSERT_TRUE(made);
    ASSERT_NE(made->cast<TileMap>(), nullptr);
    EXPECT_EQ(made->base().name().view(), "Tile Map");
    EXPECT_EQ(registry.try_get(TileMap::type_uuid())->group, "2D");
}

// Builds a hub with the engine's loaders registered, to serve as the environment of a reading
// visitor. Its registry path lies in a temporary subfolder that the tests here don't create.
std::shared_ptr<ResourceHub> registered_hub() {
    const auto nowhere = std::filesystem::temp_directory_path() / "tilemap-node-test-no-data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{nowhere / "resources.registry", nowhere});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

TEST(TileMapNode, DebugTextShowsAllEightFields) {
    struct Effect final : TileMapEffect {
        std::string debug_text() const override { return "Fade"; }
        void render_tiles(TileMapRenderContext&) override {}
    };
    TileMap map;
    map.tile_scale.set(glm::vec2(2.0f, 0.5f));
    map.after_effects.push_back(std::make_shared<LockedTileMapEffect>(std::make_unique<Effect>()));
    const std::string text = map.debug_text();
    EXPECT_TRUE(text.starts_with("TileMap { base: Base { name: \"Tile Map\"")) << text;
    // Each search starts where the previous match ended, so the loop checks the order of the
    // fields as well as their presence.
    std::size_t at = 0;
    for (const std::string field :
         {"tile_set: None", "tiles: Resource {", "tile_scale: [2, 0.5]", "active_brush: None", "hidden_tiles: {}",
          "before_effects: []", "after_effects: [Fade] }"}) {
        const std::size_t found = text.find(field, at);
        ASSERT_NE(found, std::string::npos) << field << " in " << text;
        at = found + field.size();
    }
}

TEST(TileMapNode, FieldTreeRoundTripAndVersion) {
    TileMap map = map_with({{{3, -2}, handle(1, 2, 3, -4)}});
    map.tile_scale.set(glm::vec2(2.0f, 4.0f));
    FieldVisitor w;
    ASSERT_TRUE(map.visit("Node", w));
    auto bytes = w.save_binary_to_memory();
    ASSERT_TRUE(bytes);

    FieldVisitor r = *FieldVisitor::load_from_memory(*bytes);
    // The hub is in place before the visit starts, since the map holds resource handles that are
    // read back through this visitor.
    r.set_environment(registered_hub());
    TileMap back;
    ASSERT_TRUE(back.visit("Node", r));
    EXPECT_EQ(*back.tile_scale, glm::vec2(2.0f, 4.0f));
    EXPECT_EQ(back.tiles.get().data()->get({3, -2}), handle(1, 2, 3, -4));
    EXPECT_FALSE(back.tile_set.get());

    // "Version" 1 fails after the fields before "Tiles".
    FieldVisitor w1;
    ASSERT_TRUE(map.visit("Node", w1));
    // The text form is used here because the version can then be changed by a plain string
    // replacement. Both strings are 15 characters long, so the rest of the text keeps its place.
    auto text = *w1.save_text_to_string();
    const auto at = text.find("Version: u8 = 0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 15, "Version: u8 = 1");
    FieldVisitor r1 = *FieldVisitor::load_text_from_memory(text);
    TileMap failed;
    auto result = failed.visit("Node", r1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Unknown version");
    // A failed visit doesn't roll back: the scale read before the version check stays in the
    // object, so a map whose visit failed may be partly filled.
    EXPECT_EQ(*failed.tile_scale, glm::vec2(2.0f, 4.0f));
}

// ---- rendering, recorded through the bundle storage

struct RecordedVertex {
    glm::vec3 position;
    glm::vec2 tex_coord;
    Color color;
};

// Decodes vertices of 24 bytes: position at 0 (12 bytes), texture coordinates at 12 (8 bytes) and
// colour at 20 (4 bytes). A change of the vertex layout must be repeated here, or the tests read
// shifted values.
std::vector<RecordedVertex> vertices_of(const RenderDataBundle& b) {
    std::vector<RecordedVertex> out;
    // Held in a local because the vertex buffer reference below points into it for the whole loop.
    auto data = b.data.data();
    const VertexBuffer& vertices = data->vertex_buffer();
    for (std::uint32_t i = 0; i < vertices.vertex_count(); ++i) {
        const std::uint8_t* v = vertices.raw_data().data() + 24 * i;
        RecordedVertex r{};
        std::memcpy(&r.position, v, 12);
        std::memcpy(&r.tex_coord, v + 12, 8);
        r.color = Color{v[20], v[21], v[22], v[23]};
        out.push_back(r);
    }
    return out;
}

// Counts four vertices per quad, so two tiles give 8 vertices and a result of 2, however the quads
// are spread over bundles.
std::size_t quads(const RenderDataBundleStorage& s) {
    std::size_t n = 0;
    for (const RenderDataBundle& b : s.bundles()) n += b.data.data()->vertex_buffer().vertex_count() / 4;
    return n;
}

// Makes a tile set with a single atlas page at (0, 0). An empty list still creates that page,
// which differs from a missing page: the error tests rely on the distinction.
ResourceHandle<TileSet> atlas_tile_set(std::initializer_list<glm::ivec2> tiles) {
    TileSet set;
    TileMaterial atlas;
    for (glm::ivec2 t : tiles) atlas.tiles.map[t].color = Color::rgb(10, 20, 30);
    set.pages.map[{0, 0}] = TileSetPage{{}, atlas};
    return ResourceHandle<TileSet>::new_embedded(std::move(set));
}

class TileMapRender : public ::testing::Test {
protected:
    // Runs one collection and checks that the node lets the traversal go on. Without a frustum the
    // context gets a null pointer, which means no visible range is given.
    void collect(TileMap& map, std::string_view pass = "GBuffer") {
        RenderCollectContext context;
        context.observer_info.view_matrix = view_;
        context.frustum = frustum_ ? &*frustum_ : nullptr;
        context.render_pass_name = pass;
        context.storage = &storage_;
        context.dynamic_surface_cache = &cache_;
        context.node = ErasedPoolHandle{7, 1};
        EXPECT_EQ(map.collect_render_data(context), CollectFlow::Continue);
    }

    // Looks along -z from 5 units away at (-0.5, 0.5), the middle of tile (0, 0) after the x
    // mirroring.
    glm::mat4 view_ = glm::lookAt(glm::vec3(-0.5f, 0.5f, 5.0f), glm::vec3(-0.5f, 0.5f, 0.0f), glm::vec3(0, 1, 0));
    std::optional<ViewFrustum> frustum_;
    // A new collection in a new frame.
    void reset() {
        storage_.clear();
        cache_.clear();
    }

    RenderDataBundleStorage storage_;
    DynamicSurfaceCache cache_;
};

TEST_F(TileMapRender, AtlasTileQuadPositionsAndPixels) {
    TileMap map = map_with({{{0, 0}, handle(0, 0, 2, -1)}});
    map.tile_set.set(atlas_tile_set({{2, -1}}));
    collect(map);
    ASSERT_EQ(storage_.bundles().size(), 1u);
    const RenderDataBundle& b = storage_.bundles()[0];
    // The bundle goes to the forward path although the pass being collected is named GBuffer.
    EXPECT_EQ(b.path, RenderPath::Forward);
    ASSERT_EQ(b.instances.size(), 1u);
    EXPECT_EQ(b.instances[0].node_handle, (ErasedPoolHandle{7, 1}));
    // One sort index for the map: its origin seen 5 units ahead.
    EXPECT_EQ(b.sort_index, std::uint64_t(INT64_MAX) - 5000);
    const auto v = vertices_of(b);
    ASSERT_EQ(v.size(), 4u);
    const glm::vec3 positions[] = {{-1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0}};
    // Tile (2, -1) takes pixels 32 to 48 across and 0 to 16 down. Because local x is mirrored, the
    // corner at x = -1 gets the larger pixel x, 48.
    const glm::vec2 pixels[] = {{48, 0}, {32, 0}, {32, 16}, {48, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[std::size_t(i)].position, positions[i]) << i;
        EXPECT_EQ(v[std::size_t(i)].tex_coord, pixels[i]) << i;
        EXPECT_EQ(v[std::size_t(i)].color, Color::rgb(10, 20, 30));
    }
    const auto triangles = b.data.data()->geometry_buffer().triangles();
    EXPECT_EQ(std::vector<TriangleDefinition>(triangles.begin(), triangles.end()),
              (std::vector<TriangleDefinition>{{{0, 1, 2}}, {{2, 3, 0}}}));
}

TEST_F(TileMapRender, ErrorTilesAndTilesNotDrawn) {
    const MaterialResource error_material = built_ins::standard_2d_material_built_in().resource.typed<MaterialAsset>();
    struct Row {
        std::string_view what;
        ResourceHandle<TileSet> tile_set;
        TileDefinitionHandle tile;
        std::size_t quads;
        bool error;
    };
    const ResourceHandle<TileSet> failed(UntypedResourceHandle::new_load_error(
        Uuid::new_v4(), ResourceKind::external("x.tileset"), LoadError::message("broken"), TileSet::static_type_uuid()));
    // Either a pink error quad or nothing is expected. A failed tile set or a missing page gives
    // the quad; an unset tile set or a tile absent from an existing page gives nothing. Absence is
    // decided first: tile (0, 0) is an error when the atlas holds it, but is silently skipped when
    // it doesn't.
    const Row rows[] = {
        {"failed tile set", failed, handle(0, 0, 2, -1), 1, true},
        {"atlas tile outside the quadrant", atlas_tile_set({{0, 0}}), handle(0, 0, 0, 0), 1, true},
        {"page lacks the tile", atlas_tile_set({}), handle(0, 0, 0, 0), 0, false},
        {"missing page", atlas_tile_set({}), handle(3, 3, 0, -1), 1, true},
        {"no tile set", {}, handle(0, 0, 2, -1), 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        reset();
        TileMap map = map_with({{{0, 0}, row.tile}});
        map.tile_set.set(row.tile_set);
        collect(map);
        ASSERT_EQ(quads(storage_), row.quads);
        if (!row.error) continue;
        const RenderDataBundle& b = storage_.bundles().back();
        EXPECT_EQ(b.material, error_material);
        const auto v = vertices_of(b);
        EXPECT_EQ(v[0].color, (Color{0xFF, 0x69, 0xB4, 0xFF}));
        // Colour quads wind the other way round: vertex 0 is the left-top.
        EXPECT_EQ(v[0].position, glm::vec3(0, 1, 0));
        EXPECT_EQ(v[0].tex_coord, glm::vec2(0, 0));
    }

    // A shadow pass pushes nothing.
    reset();
    TileMap map = map_with({{{0, 0}, handle(0, 0, 2, -1)}});
    map.tile_set.set(atlas_tile_set({{2, -1}}));
    // The same map and tile set give one quad in the default pass, so the pass name alone
    // suppresses the output here.
    collect(map, "SpotShadow");
    EXPECT_EQ(quads(storage_), 0u);
}

// Hides (0, 0) on its first call only; draws one extra tile every call.
class HideOnce final : public TileMapEffect {
public:
    void render_tiles(TileMapRenderContext& context) override {
        if (calls++ == 0) context.hidden_tiles().insert({0, 0});
        context.draw_tile({9, 9}, handle(0, 0, 2, -1));
    }
    int calls = 0;
};

TEST_F(TileMapRender, EffectsHideAndDraw) {
    TileMap map = map_with({{{0, 0}, handle(0, 0, 2, -1)}, {{1, 0}, handle(0, 0, 2, -1)}});
    // The test keeps its own pointer to the effect so that it can read the call counter after the
    // map has used it.
    auto effect = std::make_shared<LockedTileMapEffect>(std::make_unique<HideOnce>());
    map.before_effects.push_back(effect);
    collect(map);
    EXPECT_EQ(quads(storage_), 0u);  // no tile set: no effect runs either
    EXPECT_EQ(static_cast<HideOnce&>(*effect->effect).calls, 0);

    map.tile_set.set(atlas_tile_set({{2, -1}}));
    collect(map);
    EXPECT_EQ(quads(storage_), 2u);  // (9, 9) from the effect and (1, 0)
    reset();
    collect(map);
    EXPECT_EQ(quads(storage_), 3u);  // the hidden set started empty again
}

TEST_F(TileMapRender, VisibleBoundsLimitTheWalkUnlessACameraEdgeMisses) {
    TileMap map = map_with({{{0, 0}, handle(0, 0, 2, -1)}, {{100, 0}, handle(0, 0, 2, -1)}});
    map.tile_set.set(atlas_tile_set({{2, -1}}));
    // Turns off culling of the node as a whole, leaving the limit on the tile walk as the thing
    // measured.
    map.base.set_frustum_culling(false);
    const glm::mat4 projection = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 1000.0f);

    // Looking straight at the plane: only the tile under the camera.
    frustum_ = ViewFrustum::from_view_projection_matrix(projection * view_);
    ASSERT_TRUE(frustum_);
    collect(map);
    EXPECT_EQ(quads(storage_), 1u);

    // Edge-on (the camera in the plane): every tile is walked.
    reset();
    // Looking along the tile plane, the corner rays of the view give no bounded rectangle on it,
    // so the walk falls back to all tiles and finds both.
    view_ = glm::lookAt(glm::vec3(10, 0.5f, 0), glm::vec3(0, 0.5f, 0), glm::vec3(0, 1, 0));
    frustum_ = ViewFrustum::from_view_projection_matrix(projection * view_);
    ASSERT_TRUE(frustum_);
    collect(map);
    EXPECT_EQ(quads(storage_), 2u);
}

// The index is the middle value plus view depth times 1000, so z 2.5 adds 2500. Points ahead of
// the camera have negative z and get smaller indexes the farther away they are. A huge negative
// depth stops at 0 instead of wrapping, and NaN counts as depth 0.
TEST(TileMapSortIndex, DepthTimesThousandFromTheMiddle) {
    ObserverInfo observer;
    EXPECT_EQ(observer_sort_index(observer, {0, 0, 0}), std::uint64_t(INT64_MAX));
    EXPECT_EQ(observer_sort_index(observer, {0, 0, 2.5f}), std::uint64_t(INT64_MAX) + 2500);
    EXPECT_EQ(observer_sort_index(observer, {0, 0, -1e30f}), 0u);
    EXPECT_EQ(observer_sort_index(observer, {0, 0, std::nanf("")}), std::uint64_t(INT64_MAX));
    EXPECT_TRUE(is_shadow_pass("DirectionalShadow"));
    EXPECT_TRUE(is_shadow_pass("PointShadow"));
    EXPECT_FALSE(is_shadow_pass("Forward"));
}

}  // namespace tilemap_node_test
}  // namespace quarn
