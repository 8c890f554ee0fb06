/*
 * Checks tile set lookup, the saved form of tile sets and brushes, and the animation index built
 * from animation pages. In-memory tests fill page maps directly and must rebuild derived indexes
 * themselves, whereas loading a file rebuilds them. Tests of the saved form write regions by hand
 * through a FieldVisitor, to leave out or damage chosen parts, then read them back. File tests use
 * a fixture with a temporary folder and a resource hub, and load through the same request path for
 * good and broken files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>
#include <unistd.h>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/tilemap/brush.hpp"
#include "engine/scene/tilemap/tile_map.hpp"
#include "engine/scene/tilemap/tileset.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace tilemap_tileset_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Page position first, tile position second, both narrowed to 16 bits. Grid maps use wider keys,
// so a page can hold a tile that no handle can name.
TileDefinitionHandle handle(int px, int py, int tx, int ty) {
    return {glm::i16vec2(px, py), glm::i16vec2(tx, ty)};
}

TileSetPage atlas_page(std::initializer_list<glm::ivec2> tiles, TileDefinitionHandle icon = {}) {
    TileMaterial material;
    for (glm::ivec2 t : tiles) material.tiles.map[t] = TileData{};
    return TileSetPage{icon, material};
}

// Builds a page whose cells hold handles to other tiles instead of tile data. The frame rate is
// used for animation pages and ignored for transform pages.
TileSetPage cells_page(TilePageKind kind, std::vector<std::pair<glm::ivec2, TileDefinitionHandle>> cells,
                       float frame_rate = 12.0f) {
    Tiles tiles;
    for (const auto& [p, h] : cells) tiles.map[p] = h;
    if (kind == TilePageKind::Transform) return TileSetPage{{}, TransformSetTiles{tiles}};
    return TileSetPage{{}, AnimationTiles{frame_rate, tiles}};
}

TEST(TileSetLookup, RedirectionAndTileData) {
    // A set without pages answers both lookups with nothing instead of failing.
    const TileSet empty;
    EXPECT_FALSE(empty.redirect_handle(TileSetPosition::of_page({0, 0})));
    EXPECT_FALSE(empty.get_tile_data(TileSetPosition::of_tile({0, 0}, {0, -1})));

    TileSet set;
    // The tile at x = 40000 exists in the page but exceeds 32767, the largest 16-bit value. The
    // lookup must report none; a plain narrowing would turn it into -25536 and name another tile.
    set.pages.map[{0, 0}] = atlas_page({{0, -1}, {40000, -1}}, handle(0, 0, 0, -1));
    set.pages.map[{1, 0}] = atlas_page({{0, -1}}, handle(1, 0, 5, -5));
    set.pages.map[{2, 0}] = cells_page(TilePageKind::Animation, {{{0, 0}, handle(0, 0, 0, -1)}});
    // Cell (0, 0) points at a cell of the animation page, which in turn points at an atlas tile.
    // Redirection follows one step only, so it returns the animation cell's handle and finds no
    // tile data there.
    set.pages.map[{3, 0}] = cells_page(TilePageKind::Transform, {{{0, 0}, handle(2, 0, 0, 0)}, {{1, 0}, handle(0, 0, 0, -1)}});

    struct Row {
        TileSetPosition position;
        std::optional<TileDefinitionHandle> redirect;
        bool has_data;
    };
    const Row rows[] = {
        {TileSetPosition::of_page({0, 0}), handle(0, 0, 0, -1), true},   // icon names an existing tile
        {TileSetPosition::of_page({1, 0}), std::nullopt, false},          // icon names a missing tile
        {TileSetPosition::of_page({9, 9}), std::nullopt, false},
        {TileSetPosition::of_tile({0, 0}, {0, -1}), handle(0, 0, 0, -1), true},
        {TileSetPosition::of_tile({0, 0}, {40000, -1}), std::nullopt, false},  // beyond 16 bits
        {TileSetPosition::of_tile({0, 0}, {1, -1}), std::nullopt, false},
        // A transform cell naming an animation cell: the stored handle, no data.
        {TileSetPosition::of_tile({3, 0}, {0, 0}), handle(2, 0, 0, 0), false},
        {TileSetPosition::of_tile({3, 0}, {1, 0}), handle(0, 0, 0, -1), true},
        {TileSetPosition::of_tile({2, 0}, {0, 0}), handle(0, 0, 0, -1), true},
    };
    for (const Row& row : rows) {
        // The -99 in the trace marks a row that asks for a page and not for a tile.
        SCOPED_TRACE(fmt::format("{},{}", row.position.page.x, row.position.tile ? row.position.tile->x : -99));
        EXPECT_EQ(set.redirect_handle(row.position), row.redirect);
        EXPECT_EQ(set.get_tile_data(row.position) != nullptr, row.has_data);
    }
}

// Writes a tile set region by hand through `body`, then reads it.
template <class F>
VisitResult read_tile_set(TileSet& set, F&& body) {
    FieldVisitor w;
    {
        // The inner block closes the region before the bytes are saved, so everything the body
        // writes ends up inside it.
        auto region = *w.enter_region("TileSet");
        body(w);
    }
    auto bytes = w.save_binary_to_memory();
    FieldVisitor r = *FieldVisitor::load_from_memory(*bytes);
    return set.visit("TileSet", r);
}

// Hand-written tile sets need both lists even when they are empty: a tile set without "Properties"
// fails to load, which would hide what a test is after.
void write_empty_lists(FieldVisitor& w) {
    std::vector<TileSetColliderLayer> colliders;
    std::vector<TileSetPropertyLayer> properties;
    (void)visit_field(w, "Colliders", colliders);
    (void)visit_field(w, "Properties", properties);
}

// "Pages" with one page at (0, 0) whose source region is filled by `source`.
template <class F>
void write_one_page(FieldVisitor& w, std::uint32_t id, F&& source) {
    {
        auto pages = *w.enter_region("Pages");
        // A grid map is stored as "Count" followed by "Item0", "Item1" and so on, each with a
        // "Key" and a "Value". The count has to be written by hand to match the items.
        std::uint32_t count = 1;
        (void)w.value("Count", count);
        auto item = *w.enter_region("Item0");
        glm::ivec2 key(0, 0);
        (void)w.value("Key", key);
        auto value = *w.enter_region("Value");
        TileDefinitionHandle icon;
        (void)visit_field(w, "Icon", icon);
        // A page source is an "Id" that selects its kind, then a region "0" with the content of
        // that kind. In the tests below, 1 holds free-form tile definitions, 3 holds an animation,
        // and 4 is unknown.
        auto src = *w.enter_region("Source");
        (void)w.value("Id", id);
        auto content = *w.enter_region("0");
        source(w);
    }
    // Written after the block has closed the page regions, so the lists stand beside "Pages" and
    // not inside the last page.
    write_empty_lists(w);
}

TEST(TileSetForm, RequiredAndOptionalParts) {
    {
        TileSet set;
        // The source content is left empty because the unknown id alone must stop the read and
        // appear in the message.
        auto r = read_tile_set(set, [](FieldVisitor& w) { write_one_page(w, 4, [](FieldVisitor&) {}); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Unknown ID for type `TileSetPageSource`: `4`");
    }
    {
        // An animation page needs its frame rate, not its cells.
        TileSet set;
        EXPECT_FALSE(read_tile_set(set, [](FieldVisitor& w) { write_one_page(w, 3, [](FieldVisitor&) {}); }));
        ASSERT_TRUE(read_tile_set(set, [](FieldVisitor& w) {
            write_one_page(w, 3, [](FieldVisitor& w) {
                float rate = 5.0f;
                (void)w.value("FrameRate", rate);
            });
        }));
        // A missing cell list reads as an empty animation, while the frame rate comes from the
        // data.
        const auto& animation = std::get<AnimationTiles>(set.pages.get({0, 0})->source);
        EXPECT_EQ(animation.frame_rate, 5.0f);
        EXPECT_TRUE(animation.tiles.empty());
    }
    {
        // A definition without "MaterialBounds" keeps the default bounds and
        // reads its "Data"; a "Colliders" map broken midway keeps what was
        // read and goes on to "Color" and "Properties".
        const Uuid layer = Uuid::new_v4();
        TileSet set;
        ASSERT_TRUE(read_tile_set(set, [&](FieldVisitor& w) {
            write_one_page(w, 1, [&](FieldVisitor& w) {
                std::uint32_t count = 1;
                (void)w.value("Count", count);
                auto item = *w.enter_region("Item0");
                glm::ivec2 key(3, 3);
                (void)w.value("Key", key);
                auto value = *w.enter_region("Value");
                auto data = *w.enter_region("Data");
                {
                    auto colliders = *w.enter_region("Colliders");
                    // Announces two entries, but only "Item0" is written, so the read breaks at
                    // the second one. The block around it ends before "Color" is written;
                    // otherwise the colour would land inside the colliders region.
                    std::uint32_t n = 2;
                    (void)w.value("Count", n);
                    auto first = *w.enter_region("Item0");
                    Uuid k = layer;
                    (void)w.value("Key", k);
                    TileCollider rect = TileCollider::rectangle();
                    (void)rect.visit("Value", w);
                }
                Color c = Color::rgb(1, 2, 3);
                (void)w.value("Color", c);
                std::unordered_map<Uuid, TileSetPropertyValue> properties{{layer, std::int32_t(7)}};
                (void)visit_field(w, "Properties", properties);
            });
        }));
        const TileDefinition& def = *std::get<TileGridMap<TileDefinition>>(set.pages.get({0, 0})->source).get({3, 3});
        EXPECT_EQ(def.material_bounds.bounds, TileBounds{});
        // The material missing from the data is replaced by a default one, so a definition doesn't
        // end up with an empty material handle.
        EXPECT_TRUE(def.material_bounds.material);
        EXPECT_EQ(def.data.colliders.size(), 1u);
        EXPECT_EQ(def.data.color, Color::rgb(1, 2, 3));
        EXPECT_EQ(def.data.properties.at(layer), TileSetPropertyValue(std::int32_t(7)));
    }
    {
        // A property layer with an unknown type fails the whole tile set.
        TileSet set;
        auto r = read_tile_set(set, [](FieldVisitor& w) {
            TileGridMap<TileSetPage> pages;
            (void)pages.visit("Pages", w);
            std::vector<TileSetColliderLayer> colliders;
            (void)visit_field(w, "Colliders", colliders);
            auto list = *w.enter_region("Properties");
            // Lists store their size as "Length", unlike maps, which use "Count". The item itself
            // is well formed up to its type id, so the failure can be traced to the unknown type.
            std::uint32_t length = 1;
            (void)w.value("Length", length);
            auto item = *w.enter_region("Item0");
            Uuid id;
            std::string name;
            (void)w.value("Uuid", id);
            (void)w.value("Name", name);
            auto type = *w.enter_region("PropType");
            std::uint32_t bad = 4;
            (void)w.value("Id", bad);
        });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), "Unknown ID for type `TileSetPropertyType`: `4`");
    }
}

// An animation page at (0, 0) whose cells hold the given handles.
TileSet animated(std::vector<std::pair<glm::ivec2, TileDefinitionHandle>> cells) {
    TileSet set;
    set.pages.map[{0, 0}] = cells_page(TilePageKind::Animation, std::move(cells));
    // The animation map is derived from the pages. Editing the page map directly doesn't update
    // it, so it has to be rebuilt before any animated lookup.
    set.rebuild_animation_map();
    return set;
}

TEST(TileSetAnimation, RunsFramesAndTime) {
    const TileDefinitionHandle a = handle(5, 0, 0, -1), b = handle(5, 0, 1, -1), c = handle(5, 0, 2, -1),
                               d = handle(5, 0, 3, -1);
    // Neighbouring cells in a row form one run. Cells 0 to 2 make a run of length 3, the gap at 3
    // ends it, and cell 4 starts a run of length 1.
    const TileSet set = animated({{{0, 0}, a}, {{1, 0}, b}, {{2, 0}, c}, {{4, 0}, d}});
    auto lengths = set.animation_map.animations;
    // Sorted by length so that the checks don't depend on the order in which the runs were found.
    std::sort(lengths.begin(), lengths.end(), [](auto& x, auto& y) { return x.length > y.length; });
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], (TileAnimation{handle(0, 0, 0, 0), 3}));
    EXPECT_EQ(lengths[1], (TileAnimation{handle(0, 0, 4, 0), 1}));

    struct Row {
        float time;
        TileDefinitionHandle of;
        TileDefinitionHandle shows;
    };
    // At 12 frames per second, time 0.1 is 1.2 and moves one frame on, so a shows b and c wraps
    // round to a. Time 0.25 is exactly 3 frames, back to the start. Time -0.05 is -0.6, rounded
    // down to -1, which wraps to the last frame, c. A run of one frame shows itself at any time.
    const Row rows[] = {
        {0.0f, a, a}, {0.1f, a, b}, {0.25f, a, a}, {-0.05f, a, c}, {0.1f, c, a}, {0.1f, d, d}, {123.4f, d, d},
    };
    for (const Row& row : rows)
        EXPECT_EQ(set.get_animated_version(row.time, row.of), row.shows) << row.time << " " << row.of.debug_text();
    EXPECT_FALSE(set.get_animated_version(0.0f, handle(9, 9, 9, 9)));

    // An entry whose page is gone gives none.
    TileSet moved = set;
    moved.pages.map[{7, 7}] = moved.pages.map.at({0, 0});
    moved.pages.map.erase({0, 0});
    EXPECT_FALSE(moved.get_animated_version(0.0f, a));
}

TEST(TileSetAnimation, TieBreaksDoNotDependOnInsertionOrder) {
    const TileDefinitionHandle h = handle(5, 0, 0, -1), x = handle(5, 0, 1, -1), y = handle(5, 0, 2, -1);
    // h is frame 0 of the run at (0, -5) and frame 2 of the run at (0, -1);
    // it is frame 1 of the runs at (0, -2) and (0, -4) on a second page, and
    // h2 frame 1 of runs at (0, -1) and (0, -3).
    const TileDefinitionHandle h2 = handle(6, 0, 0, -1);
    // A tile can occur in several runs, and the index keeps one. The lowest frame number wins
    // first: h is frame 0 at row -5 and frame 2 at row -1, so row -5 is kept. With equal frame
    // numbers the higher row wins: h2 is frame 1 at rows -3 and -7, so row -3 is kept.
    std::vector<std::pair<glm::ivec2, TileDefinitionHandle>> cells = {
        {{0, -1}, x}, {{1, -1}, y},  {{2, -1}, h},   {{0, -5}, h},  {{1, -5}, x},
        {{0, -3}, y}, {{1, -3}, h2}, {{0, -7}, x},   {{1, -7}, h2},
    };
    // Reorders the cells before each build and expects the same winners, since the iteration order
    // of a page's map must not decide the result.
    for (int shuffle = 0; shuffle < 6; ++shuffle) {
        std::rotate(cells.begin(), cells.begin() + 1, cells.end());
        if (shuffle % 2) std::reverse(cells.begin(), cells.end());
        const TileSet set = animated(cells);
        const auto& index = set.animation_map.handle_to_animation;
        const AnimationRef ref_h = index.at(h);
        EXPECT_EQ(ref_h.offset, 0);
        EXPECT_EQ(set.animation_map.animations[ref_h.index].start, handle(0, 0, 0, -5));
        const AnimationRef ref_h2 = index.at(h2);
        EXPECT_EQ(ref_h2.offset, 1);
        EXPECT_EQ(set.animation_map.animations[ref_h2.index].start, handle(0, 0, 0, -3));
        // x is frame 0 at (0, -1) and (0, -7): the higher row wins.
        EXPECT_EQ(set.animation_map.animations[index.at(x).index].start, handle(0, 0, 0, -1));
    }
}

class TileSetFiles : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // The process id separates test runs going on at the same time, and the counter separates
        // the tests within one process.
        dir_ = fs::temp_directory_path() / fmt::format("tilemap_files_{}_{}", ::getpid(), counter.fetch_add(1));
        fs::create_directories(dir_);
        pool_ = *AsyncTaskPool::create(1, "tileset-test");
        hub_ = std::make_shared<ResourceHub>(pool_, ResourceRegistryLocation{dir_ / "resources.registry", dir_});
        initialize_resource_manager_loaders(*hub_, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Goes in the reverse order of SetUp: the hub was built on the pool and the folder, so it
        // is released first and the folder is deleted last.
        hub_.reset();
        pool_.reset();
        fs::remove_all(dir_);
    }

    template <class T>
    ResourceHandle<T> load(const std::string& name) {
        // Waits until the load settles and returns the handle even when it failed, so callers must
        // check for success themselves. On a timeout the comparison below reports a failure.
        ResourceHandle<T> r = hub_->request<T>(dir_ / name);
        const auto reached = r.wait_for(30s);  // before the state is read back
        EXPECT_EQ(std::optional(r.state_kind()), reached) << name;
        return r;
    }
    // A failed assertion here leaves only this helper, not the calling test, which then goes on
    // without the file.
    void write(const std::string& name, std::string_view bytes) { ASSERT_TRUE(write_file_atomic(dir_ / name, bytes)); }

    fs::path dir_;
    std::shared_ptr<AsyncTaskPool> pool_;
    std::shared_ptr<ResourceHub> hub_;
};

TEST_F(TileSetFiles, SavedTileSetLoadsEqualWithIndexesRebuilt) {
    TileSet set;
    TileSetPage atlas = atlas_page({{0, -1}, {1, -1}}, handle(0, 0, 0, -1));
    std::get<TileMaterial>(atlas.source).tile_size = {32, 8};
    std::get<TileMaterial>(atlas.source).tiles.map[{1, -1}].color = Color::rgb(9, 8, 7);
    set.pages.map[{0, 0}] = atlas;
    set.pages.map[{1, 0}] = cells_page(TilePageKind::Animation, {{{0, 0}, handle(0, 0, 0, -1)}, {{1, 0}, handle(0, 0, 1, -1)}}, 4.0f);
    set.pages.map[{2, 0}] = cells_page(TilePageKind::Transform, {{{0, 0}, handle(0, 0, 1, -1)}});
    TileGridMap<TileDefinition> freeform;
    freeform.map[{0, 0}].material_bounds.bounds.right_top_corner = {5, 0};
    set.pages.map[{3, 0}] = TileSetPage{{}, freeform};
    set.colliders.push_back({Uuid::new_v4(), "solid", Color::rgb(1, 1, 1)});
    set.properties.push_back({Uuid::new_v4(), "kind", TileSetPropertyType::NineSlice, {{"edge", float(0.5f), Color::WHITE}}});
    ASSERT_TRUE(set.save(dir_ / "level.tileset"));

    auto loaded = load<TileSet>("level.tileset");
    ASSERT_TRUE(loaded.is_ok()) << loaded.load_error()->text();
    auto data = loaded.data();
    EXPECT_TRUE(*data == set);
    // This test doesn't rebuild any index, so the loader must have filled both maps. The transform
    // map leads from a tile back to the transform cell holding it. For the animation, 0.25 seconds
    // at 4 frames per second is frame 1, the tile at (1, -1).
    EXPECT_EQ(data->transform_map.at(handle(0, 0, 1, -1)), handle(2, 0, 0, 0));
    EXPECT_EQ(data->get_animated_version(0.25f, handle(0, 0, 0, -1)), handle(0, 0, 1, -1));
    // Each atlas page and definition keeps a material of its own.
    EXPECT_NE(std::get<TileMaterial>(data->pages.get({0, 0})->source).material.resource_uuid(),
              default_tile_material().resource_uuid());
}

// The materials of a tile set sit in grid maps (pages by position, free-form
// tiles by position): resource walks must reach them, also after the tile
// set is reloaded under a tile map that uses it, and a walk that remaps
// handles must be able to replace them.
TEST_F(TileSetFiles, ResourceWalksReachGridMapHandlesOfATileSetReloadedUnderATileMap) {
    // Writes the given number of atlas pages plus one free-form page with a single definition.
    // Each brings one material, so the totals expected below are 2 for one atlas page and 4 for
    // three.
    auto save = [&](int atlas_pages) {
        TileSet set;
        for (int i = 0; i < atlas_pages; ++i) set.pages.map[{i, 0}] = atlas_page({{0, -1}});
        TileGridMap<TileDefinition> freeform;
        freeform.map[{0, 0}] = TileDefinition{};
        set.pages.map[{-1, 0}] = TileSetPage{{}, freeform};
        ASSERT_TRUE(set.save(dir_ / "live.tileset"));
    };
    // Collects the material handles once by going through the pages directly and once through the
    // resource walk, then compares them by count and by membership. The count catches extra
    // handles, the membership check missing ones.
    auto materials_of = [](TileSet& set) {
        std::vector<UntypedResourceHandle> expected, found;
        for (auto& [position, page] : set.pages.map) {
            if (auto* atlas = std::get_if<TileMaterial>(&page.source)) expected.push_back(atlas->material.untyped());
            if (auto* free = std::get_if<TileGridMap<TileDefinition>>(&page.source))
                for (auto& [at, definition] : free->map) expected.push_back(definition.material_bounds.material.untyped());
        }
        for_each_resource(set, [&](UntypedResourceHandle& r) { found.push_back(r); });
        EXPECT_EQ(found.size(), expected.size());
        for (const auto& r : expected) EXPECT_NE(std::find(found.begin(), found.end(), r), found.end());
        return found.size();
    };

    save(1);
    auto tile_set = load<TileSet>("live.tileset");
    ASSERT_TRUE(tile_set.is_ok());
    TileMap tile_map;
    tile_map.tile_set.set(tile_set);
    EXPECT_EQ(materials_of(*tile_map.tile_set->data()), 2u);

    save(3);
    // The tile map isn't touched here. It sees the new pages because its handle refers to the
    // resource whose content is replaced. The wait is needed since the reload finishes in the
    // background.
    ASSERT_TRUE(hub_->reload_resource(tile_set.untyped()));
    ASSERT_EQ(tile_set.wait_for(30s), std::optional(LoadStateKind::Ok));
    EXPECT_EQ(materials_of(*tile_map.tile_set->data()), 4u);

    // The tile map's walk reaches its tile set; a walk through the tile set
    // can replace every material it holds.
    std::vector<UntypedResourceHandle> of_node;
    for_each_resource(tile_map, [&](UntypedResourceHandle& r) { of_node.push_back(r); });
    EXPECT_NE(std::find(of_node.begin(), of_node.end(), tile_set.untyped()), of_node.end());
    // A separate copy, so that finding it in the tile set afterwards can only be the result of the
    // replacement.
    const MaterialResource shared = deep_copy_material(default_tile_material());
    {
        auto data = tile_map.tile_set->data();
        // The walk passes each handle by reference, so the assignment changes the tile set itself.
        // The block ends this access to the data before it is taken again for the checks.
        for_each_resource(*data, [&](UntypedResourceHandle& r) { r = shared.untyped(); });
    }
    auto data = tile_map.tile_set->data();
    for (auto& [position, page] : data->pages.map) {
        if (auto* atlas = std::get_if<TileMaterial>(&page.source)) {
            EXPECT_EQ(atlas->material, shared);
        }
    }
    EXPECT_EQ(std::get<TileGridMap<TileDefinition>>(data->pages.get({-1, 0})->source).get({0, 0})->material_bounds.material,
              shared);
}

TEST_F(TileSetFiles, TileSetWithoutPropertiesFails) {
    FieldVisitor w;
    {
        auto region = *w.enter_region("TileSet");
        // "Pages" and "Colliders" are written as usual, leaving "Properties" as the one list that
        // is absent.
        TileGridMap<TileSetPage> pages;
        (void)pages.visit("Pages", w);
        std::vector<TileSetColliderLayer> colliders;
        (void)visit_field(w, "Colliders", colliders);
    }
    write("broken.tileset", *w.save_text_to_string());
    auto loaded = load<TileSet>("broken.tileset");
    EXPECT_TRUE(loaded.is_failed());
    // A failed load gives no data at all, not a tile set with the parts that could be read.
    EXPECT_FALSE(loaded.data());
}

TEST_F(TileSetFiles, BrushMacrosAndExtensions) {
    // "Count" 3 with only "0" and "2": two macros and one error line.
    FieldVisitor w;
    {
        auto region = *w.enter_region("TileMapBrush");
        ResourceHandle<TileSet> none;
        (void)none.visit("TileSet", w);
        TileGridMap<TileMapBrushPage> pages;
        pages.map[{1, 2}].tiles.map[{0, 0}] = handle(0, 0, 0, -1);
        (void)pages.visit("Pages", w);
        auto macros = *w.enter_region("Macros");
        std::uint32_t count = 3;
        (void)w.value("Count", count);
        // Macro entries are named by their plain index, without the "Item" prefix that grid maps
        // use. Leaving out "1" makes the hole.
        for (std::string_view name : {"0", "2"}) {
            BrushMacroData macro{Uuid::new_v4(), std::string(name), std::nullopt};
            (void)visit_field(w, name, macro);
        }
    }
    write("holes.tile_map_brush", *w.save_text_to_string());
    // The same content under an upper-case extension, to check that the loader is chosen without
    // regard to case.
    write("X.TILE_MAP_BRUSH", *w.save_text_to_string());
    // Starts before the load, because the error line is logged while the brush is being read.
    log::Capture capture;
    auto brush = load<TileMapBrush>("holes.tile_map_brush");
    ASSERT_TRUE(brush.is_ok());
    {
        auto data = brush.data();
        // A missing macro is skipped and the later one moves up, so "2" is found at position 1.
        // The order of the remaining macros is kept.
        ASSERT_EQ(data->macros.size(), 2u);
        EXPECT_EQ(data->macros[0].name, "0");
        EXPECT_EQ(data->macros[1].name, "2");
        EXPECT_EQ(data->pages.get({1, 2})->tiles.get({0, 0})->debug_text(), "TileDefinitionHandle(0,0;0,-1)");
    }
    // Checked before the second file is loaded, as that file has the same hole and could add a
    // line of its own.
    EXPECT_EQ(capture.count("Failed to load brush tool data due to: "), 1u);
    EXPECT_TRUE(load<TileMapBrush>("X.TILE_MAP_BRUSH").is_ok());

    // Saved and loaded again: the same pages and macros.
    TileMapBrush copy = *brush.data();
    ASSERT_TRUE(copy.save(dir_ / "again.tile_map_brush"));
    auto again = load<TileMapBrush>("again.tile_map_brush");
    ASSERT_TRUE(again.is_ok());
    EXPECT_EQ(again.data()->pages, copy.pages);
    EXPECT_EQ(again.data()->macros, copy.macros);

    // Converting a brush file gives the binary form.
    TileMapBrushLoader loader;
    FsResourceIo io;
    // The source file holds the text form, and the loader is called directly, without the hub.
    ASSERT_TRUE(loader.convert(dir_ / "holes.tile_map_brush", dir_ / "out.tile_map_brush", io));
    auto converted = io.load_file(dir_ / "out.tile_map_brush");
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->starts_with("QFTREE"));
}

}  // namespace tilemap_tileset_test
}  // namespace quarn
