/*
 * Exercises a chunked terrain from construction to physics: sizes and their validation, seams
 * between chunks, growing and shrinking, resampling, storing and reading, and ray casts against a
 * height field. The helpers build small grids and copy textures into plain vectors, so tests
 * compare pixels by value and texture handles by identity. Many tests use 7 x 7 height maps, where
 * columns 0 and 6 are margins and columns 1 to 5 hold vertices, and rows likewise. Stored data is
 * written with one FieldVisitor, saved to memory and loaded into a second one, which does the
 * reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/core/resource_loaders.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/terrain/terrain.hpp"
#include "foundation/log/log.hpp"
#include "foundation/math/half_float.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace terrain_test {

// A chunk without a height map passes a default TextureResource, so it takes the same read path as
// the others. A failed read surfaces at .value() and can't pass for an empty height list.
std::vector<float> heights_of(const Chunk& c) {
    return read_height_map(c.heightmap.value_or(TextureResource{}), c.height_map_size).value();
}

// Copies the first mip level into a vector of its own. Tests use this to compare contents;
// comparing the TextureResource handles instead tells whether two chunks hold the same texture.
std::vector<std::uint8_t> bytes_of(const TextureResource& t) {
    auto data = t.data();
    const auto b = data->first_mip_level_data();
    return {b.begin(), b.end()};
}

TextureResource texture(TextureKind kind, TexturePixelKind pixels, std::vector<std::uint8_t> bytes) {
    return TextureResource::new_embedded(TextureAsset::from_bytes(kind, pixels, std::move(bytes)).value());
}

// Fills the map row by row and calls f with the column first. In a 7 x 7 map, column 4 of row 2
// lands at index 2 * 7 + 4 = 18, the same indexing the seam tests use on the vectors from
// heights_of.
TextureResource height_texture(glm::uvec2 size, const std::function<float(int column, int row)>& f) {
    std::vector<float> h(std::size_t(size.x) * size.y);
    for (std::uint32_t r = 0; r < size.y; ++r)
        for (std::uint32_t c = 0; c < size.x; ++c) h[r * size.x + c] = f(int(c), int(r));
    return make_height_map_texture_internal(std::move(h), size).value();
}

// A terrain of `width` x `length` flat chunks of 8 m with `hm` height maps.
Terrain grid_terrain(std::int32_t width, std::int32_t length, glm::uvec2 hm, std::size_t layers = 1) {
    Terrain t;
    // The layers and sizes are set while the terrain has no chunks yet, so resize, the last step,
    // makes chunks that already fit them. Each chunk gets one mask per layer: the first filled
    // with 255, the others with 0.
    t.set_layers(std::vector<Layer>(layers));
    t.set_chunk_size({8, 8});
    t.set_height_map_size(hm);
    // For a 7 x 7 height map this is the largest block that fits: 7 pixels less one margin pixel
    // on either side leave 5 vertices.
    t.set_block_size({5, 5});
    t.set_mask_size({4, 4});
    t.resize({0, width}, {0, length});
    return t;
}

std::shared_ptr<ResourceHub> registered_hub() {
    // The hub is needed as the reader's environment, not for its contents, so the registry may
    // name a directory that nothing in these tests creates.
    const auto nowhere = std::filesystem::temp_directory_path() / "terrain-test-no-data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value(),
                                             ResourceRegistryLocation{nowhere / "resources.registry", nowhere});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    return hub;
}

// Writes t, loads the bytes into a second visitor and reads them into a new terrain. A failed read
// is returned as the error so that callers can assert on it, while a failed write is recorded as a
// test failure and the function carries on. The parameter isn't const because visit serves both
// writing and reading.
std::expected<Terrain, FieldVisitError> round_trip(Terrain& t) {
    FieldVisitor w;
    EXPECT_TRUE(t.visit("Terrain", w));
    FieldVisitor r = *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    r.set_environment(registered_hub());
    Terrain back;
    auto read = back.visit("Terrain", r);
    if (!read) return std::unexpected(read.error());
    return back;
}

// A stored terrain holding the given sizes as bare values, as a file may
// hold them past the setters' clamps; ready for reading.
FieldVisitor stored_sizes(const std::vector<std::pair<const char*, glm::uvec2>>& sizes) {
    FieldVisitor w;
    {
        // The inner block ends the region's lifetime before the tree is saved below.
        auto region = w.enter_region("Terrain");
        // Version 0 makes the reader take the fields that follow. With version 1 it leaves them
        // alone and gives a default terrain, as OtherVersionLoadsAsDefault shows, so a size check
        // would never be reached.
        std::uint8_t version = 0;
        bool holes = false;
        Base base;
        EXPECT_TRUE(w.value("Version", version));
        EXPECT_TRUE(base.visit("Base", w));
        EXPECT_TRUE(w.value("HolesEnabled", holes));
        // The bindings are copies, which gives value() a writable size although the list itself is
        // const.
        for (auto [field, size] : sizes) EXPECT_TRUE(w.value(field, size));
    }
    return *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
}

}  // namespace terrain_test



TEST(TerrainNode, VariantBuildsFourFlatChunksRowByRow) {
    NodeConstructorRegistry registry = new_node_constructor_container();
    const auto constructor = registry.try_get(Terrain::type_uuid());
    ASSERT_TRUE(constructor);
    EXPECT_EQ(constructor->assembly_name, "quarn-impl");
    ASSERT_EQ(constructor->variants.size(), 1u);
    Node node = constructor->variants[0].build();
    Terrain& t = *node.cast<Terrain>();
    EXPECT_EQ(t.base.name().view(), "Terrain");

    // Pairs of grid cell and world position in the expected chunk order: x runs fastest, then the
    // second grid axis, which maps to world z. Chunks are 16 m wide, so cell (1, 1) starts at (16,
    // 0, 16).
    const std::vector<std::pair<glm::ivec2, glm::vec3>> cells{
        {{0, 0}, {0, 0, 0}}, {{1, 0}, {16, 0, 0}}, {{0, 1}, {0, 0, 16}}, {{1, 1}, {16, 0, 16}}};
    ASSERT_EQ(t.chunks().size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Chunk& c = t.chunks()[i];
        EXPECT_EQ(c.grid_position, cells[i].first) << i;
        EXPECT_EQ(c.position, cells[i].second) << i;
        // 259 is 256 + 3: 256 cells need 257 vertices, and a margin pixel at either end adds two
        // more.
        EXPECT_EQ(terrain_test::heights_of(c), std::vector<float>(259 * 259, 0.0f));
        ASSERT_EQ(c.layer_masks.size(), 1u);
        EXPECT_EQ(terrain_test::bytes_of(c.layer_masks[0]), std::vector<std::uint8_t>(256 * 256, 255));
        EXPECT_FALSE(c.hole_mask);
    }
    EXPECT_TRUE(t.validate_sizes());
    EXPECT_EQ(t.local_bounding_box(), BoundingBox::from_min_max({0, 0, 0}, {32, 0, 32}));

    // Changing the chunk size has to move the chunks and refresh the bounding box as well. Two
    // chunks of 8 m give a box of 16 m, and the last chunk, cell (1, 1), moves to (8, 0, 8).
    t.set_chunk_size({8, 8});
    EXPECT_EQ(t.local_bounding_box(), BoundingBox::from_min_max({0, 0, 0}, {16, 0, 16}));
    EXPECT_EQ(t.chunks()[3].position, glm::vec3(8, 0, 8));
    EXPECT_EQ(t.chunks()[3].physical_size, glm::vec2(8, 8));
    // Copies own their textures and share the block mesh.
    Node copy = node.clone();
    const Terrain& twin = *copy.cast<Terrain>();
    EXPECT_EQ(twin.geometry().data, t.geometry().data);
    EXPECT_NE(twin.chunks()[0].heightmap, t.chunks()[0].heightmap);
    EXPECT_NE(twin.chunks()[0].layer_masks[0], t.chunks()[0].layer_masks[0]);
    EXPECT_EQ(terrain_test::heights_of(twin.chunks()[3]), terrain_test::heights_of(t.chunks()[3]));
    // The height field finds the terrain through the component query.
    EXPECT_EQ(node->query_component_ref(typeid(CollisionHeightSource)),
              static_cast<const CollisionHeightSource*>(&t));
}

// Reads sizes that are well within the limits but may have the wrong form. Reading accepts them
// all, and it is validate_sizes that reports the problem, unlike the sizes in
// ReadRefusesSizesThatCannotWork, which already fail while being read.
TEST(TerrainNode, ValidationNamesTheFirstBadSize) {
    struct Case {
        glm::uvec2 height_map;
        glm::uvec2 block;
        std::string message;  // empty: valid
    };
    // A height map side must be 3 plus a power of 2 and a block side 1 plus a power of 2. For 260,
    // 260 - 3 = 257 goes up to 512, which gives 515; for block side 34, 33 goes up to 64, which
    // gives 65. A block side may also be at most the height map side less 2, so 259 allows 257 and
    // 35 allows 33. The message names the axis value at fault, as in (259, 20), where x is fine
    // and y isn't.
    const std::vector<Case> cases{
        {{259, 259}, {33, 33}, ""},
        {{4, 5}, {2, 3}, ""},
        {{260, 259}, {33, 33}, "Height map size (260, 259): 260 is not 3 plus a power of 2. Consider: 515"},
        {{259, 20}, {33, 33}, "Height map size (259, 20): 20 is not 3 plus a power of 2. Consider: 35"},
        {{12, 259}, {5, 5}, "Height map size (12, 259): 12 is not 3 plus a power of 2. Consider: 19"},
        {{259, 259}, {4, 5}, "Block size (4, 5): 4 is not 1 plus a power of 2. Consider: 5"},
        {{259, 259}, {33, 34}, "Block size (33, 34): 34 is not 1 plus a power of 2. Consider: 65"},
        {{259, 259}, {513, 513}, "Block size (513, 513): 513 is too large for height map. Consider: 257"},
        {{259, 35}, {33, 65}, "Block size (33, 65): 65 is too large for height map. Consider: 33"},
    };
    for (const Case& c : cases) {
        Terrain t;
        FieldVisitor r = terrain_test::stored_sizes({{"HeightMapSize", c.height_map}, {"BlockSize", c.block}});
        ASSERT_TRUE(t.visit("Terrain", r));
        const auto result = t.validate_sizes();
        if (c.message.empty()) EXPECT_TRUE(result) << result.error();
        else EXPECT_EQ(result ? std::string() : result.error(), c.message);
    }
}

TEST(TerrainNode, SizeSuggestionsAreTheNextValidSize) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> height_maps{{3, 5},   {6, 7},   {8, 11},
                                                                           {12, 19}, {20, 35}, {260, 515}};
    // A missing message becomes an empty string, which can't end with the suggestion, so a size
    // wrongly taken as valid fails the expectation instead of throwing. For 8 the sum is 8 - 3 =
    // 5, up to 8, plus 3 = 11.
    for (const auto& [d, s] : height_maps)
        EXPECT_TRUE(validate_height_map_size(d, {d, d}).value_or("").ends_with("Consider: " + std::to_string(s))) << d;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks{{1, 3}, {4, 5}, {6, 9}, {10, 17}, {34, 65}};
    for (const auto& [d, s] : blocks)
        EXPECT_TRUE(validate_block_size(d, {d, d}).value_or("").ends_with("Consider: " + std::to_string(s))) << d;
    // The validators return a message for a bad size and nothing for a good one, so a false result
    // means valid here. 4, 5, 7 and 259 are 3 plus 1, 2, 4 and 256.
    for (std::uint32_t valid : {4u, 5u, 7u, 259u}) EXPECT_FALSE(validate_height_map_size(valid, {valid, valid}));
    for (std::uint32_t valid : {2u, 3u, 33u}) EXPECT_FALSE(validate_block_size(valid, {valid, valid}));
}

TEST(TerrainNode, ReadRefusesSizesThatCannotWork) {
    struct Case {
        const char* field;
        glm::uvec2 value;
    };
    // Sizes just outside what reading takes, below and above, in one component at a time; the
    // block of (2, 2) is refused for another reason. With a height map side of 4099 there are 4096
    // cells per side, and blocks of one cell would make 4096 * 4096 = 2^24 blocks.
    const std::vector<Case> cases{{"HeightMapSize", {2, 259}}, {"HeightMapSize", {259, 4100}},
                                  {"BlockSize", {1, 33}},      {"BlockSize", {33, 1026}},
                                  // A tree of more than 2^20 blocks per chunk.
                                  {"BlockSize", {2, 2}},
                                  {"MaskSize", {0, 8}},        {"MaskSize", {4097, 8}}};
    for (const Case& c : cases) {
        Terrain t;
        const std::string_view field = c.field;
        // The other fields are tested together with a height map of 4099, the largest form used
        // here, so that a refusal comes from the field under test. The error has to start with
        // that field's name, which is checked below.
        FieldVisitor r = field == "HeightMapSize"
                             ? terrain_test::stored_sizes({{c.field, c.value}})
                             : terrain_test::stored_sizes({{"HeightMapSize", glm::uvec2(4099)}, {c.field, c.value}});
        const auto read = t.visit("Terrain", r);
        ASSERT_FALSE(read) << c.field;
        EXPECT_TRUE(read.error().message().starts_with(c.field)) << read.error().message();
    }
}

TEST(TerrainNode, SettersRaiseSizesAndKeepMasks) {
    Terrain t = terrain_test::grid_terrain(2, 1, {7, 7}, 2);
    // Setting by name returns the previous value on success. The request (3, 4) is raised to (5,
    // 5) in both components, and the chunks must follow: their stored size and their pixel count
    // of 25 both change.
    auto old = reflect_set(t, "height_map_size", std::any(glm::uvec2(3, 4)));
    ASSERT_TRUE(old);
    EXPECT_EQ(std::any_cast<glm::uvec2>(*old), glm::uvec2(7, 7));
    EXPECT_EQ(t.height_map_size(), glm::uvec2(5, 5));
    EXPECT_EQ(t.chunks()[1].height_map_size, glm::uvec2(5, 5));
    EXPECT_EQ(terrain_test::heights_of(t.chunks()[1]).size(), 25u);

    // A zero side is raised to 1 while 7 is kept. The masks are resampled, not made anew, and
    // constant masks must keep their constant: layer 0 stays at 255 and layer 1 at 0, now with 1 *
    // 7 pixels.
    ASSERT_TRUE(reflect_set(t, "mask_size", std::any(glm::uvec2(0, 7))));
    EXPECT_EQ(t.mask_size(), glm::uvec2(1, 7));
    EXPECT_EQ(terrain_test::bytes_of(t.chunks()[0].layer_masks[0]), std::vector<std::uint8_t>(7, 255));
    EXPECT_EQ(terrain_test::bytes_of(t.chunks()[0].layer_masks[1]), std::vector<std::uint8_t>(7, 0));

    // Holes: made once, dropped when switched off.
    ASSERT_TRUE(reflect_set(t, "holes_enabled", std::any(true)));
    const auto first = t.chunks()[0].hole_mask;
    ASSERT_TRUE(first);
    // The hole mask has one pixel per cell, not per vertex: a height map of 5 x 5 has (5 - 3) * (5
    // - 3) = 4 cells. A value of 255 means solid ground.
    EXPECT_EQ(terrain_test::bytes_of(*first), std::vector<std::uint8_t>(4, 255));
    ASSERT_TRUE(reflect_set(t, "holes_enabled", std::any(true)));
    // Switching holes on a second time must keep the same texture, or holes already cut into it
    // would be lost.
    EXPECT_EQ(t.chunks()[0].hole_mask, first);
    ASSERT_TRUE(reflect_set(t, "holes_enabled", std::any(false)));
    EXPECT_FALSE(t.chunks()[0].hole_mask);
    EXPECT_FALSE(t.chunks()[1].hole_mask);

    // New layers leave the chunks' masks alone.
    const auto masks = t.chunks()[0].layer_masks;
    // The terrain now has three layers while its chunks still hold two masks, so code that walks
    // both lists can't assume equal lengths after this setter.
    ASSERT_TRUE(reflect_set(t, "layers", std::any(std::vector<Layer>(3))));
    EXPECT_EQ(t.chunks()[0].layer_masks, masks);

    // An int isn't a size vector, so the call fails and hands the rejected value back inside the
    // error.
    const auto wrong = reflect_set(t, "block_size", std::any(5));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(std::any_cast<int>(wrong.error().value), 5);
}

// Feeds textures of several pixel kinds to set_height_map on a 2 x 1 chunk. Integer channels are
// scaled to 0..1 by their largest value and half floats are taken as they are. Block-compressed,
// wrongly sized and non-2D textures are refused with a warning, and the chunk keeps its map.
TEST(TerrainChunk, HeightMapConversions) {
    using K = TexturePixelKind;
    const auto rect = [](std::uint32_t w, std::uint32_t h) { return TextureKind::rectangle(w, h); };
    const auto half = [](float v) {
        const std::uint16_t h = float_to_half(v);
        // Low byte first, the order in which the 16-bit rows below are written too.
        return std::vector<std::uint8_t>{std::uint8_t(h & 0xFF), std::uint8_t(h >> 8)};
    };
    struct Case {
        const char* name;
        TextureKind kind;
        K pixels;
        std::vector<std::uint8_t> bytes;
        std::vector<float> heights;  // empty: refused
        std::string warning;
    };
    // One channel supplies the height, and its place depends on the format: BGRA8 uses the first
    // byte of a pixel (10 / 255), BGR8 the third (30 / 255). In RG16 the first pair of bytes
    // counts, so 0, 0x80 is 32768 and the 9s are ignored. The cube needs 6 faces * 2 * 2 = 24
    // bytes.
    const std::vector<Case> cases{
        {"R8", rect(2, 1), K::R8, {0, 255}, {0.0f, 1.0f}, ""},
        {"BGRA8", rect(2, 1), K::BGRA8, {10, 20, 30, 40, 255, 0, 0, 0}, {10 / 255.0f, 1.0f}, ""},
        {"BGR8", rect(2, 1), K::BGR8, {10, 20, 30, 0, 0, 51}, {30 / 255.0f, 51 / 255.0f}, ""},
        {"RG16", rect(2, 1), K::RG16, {0xFF, 0xFF, 0, 0, 0, 0x80, 9, 9}, {1.0f, 32768 / 65535.0f}, ""},
        {"R16F", rect(2, 1), K::R16F, [&] { auto a = half(0.5f), b = half(-2.0f); a.insert(a.end(), b.begin(), b.end()); return a; }(),
         {0.5f, -2.0f}, ""},
        {"DXT1", rect(2, 1), K::DXT1RGB, std::vector<std::uint8_t>(8, 0), {},
         "Unable to convert input texture into single-channel height map!Input texture format is DXT1RGB."},
        {"too wide", rect(3, 1), K::R8, {1, 2, 3}, {},
         "The size of the texture must match the height map size! Input texture size: 3x1, but the height map size "
         "is 2x1"},
        {"cube", TextureKind::cube(2), K::R8, std::vector<std::uint8_t>(24, 0), {},
         "Height map can be set only from 2D textures! The input texture is " + TextureKind::cube(2).to_string()},
    };
    for (const Case& c : cases) {
        // A fresh capture per case, so that a warning logged for an earlier row can't satisfy a
        // later one.
        log::Capture logs;
        Chunk chunk;
        chunk.height_map_size = {2, 1};
        chunk.heightmap = make_height_map_texture_internal({7.0f, 7.0f}, {2, 1});
        const auto before = chunk.heightmap;
        // The call returns the map the chunk held before, whether the new texture was taken or
        // refused. Callers can't tell success from the result; they have to look at
        // chunk.heightmap, as both branches below do.
        const auto given = chunk.set_height_map(terrain_test::texture(c.kind, c.pixels, c.bytes));
        if (c.heights.empty()) {
            EXPECT_EQ(given, before) << c.name;
            EXPECT_EQ(chunk.heightmap, before) << c.name;
            EXPECT_TRUE(logs.contains(c.warning)) << c.name;
        } else {
            EXPECT_EQ(given, before) << c.name;
            EXPECT_NE(chunk.heightmap, before) << c.name;
            EXPECT_EQ(terrain_test::heights_of(chunk), c.heights) << c.name;
        }
    }
    log::Capture logs;
    Chunk chunk;
    chunk.height_map_size = {2, 1};
    // This chunk never had a height map, so the returned previous map is empty. A texture that
    // isn't loaded has no pixels to convert and is refused with its state in the warning.
    EXPECT_FALSE(chunk.set_height_map(TextureResource(UntypedResourceHandle::new_unloaded(
        Uuid::new_v4(), ResourceKind::external(), TextureAsset::static_type_uuid()))));
    EXPECT_TRUE(logs.contains("The input texture is in invalid state (unloaded)!"));
}

TEST(TerrainSeams, MarginsAndEdgesFollowTheTables) {
    // Two 7 x 7 chunks side by side; C is the right one.
    Terrain t = terrain_test::grid_terrain(2, 1, {7, 7});
    Chunk& left = *t.find_chunk({0, 0});
    Chunk& c = *t.find_chunk({1, 0});
    // The two maps encode chunk, column and row in their values, so a copied pixel shows where it
    // came from: 124 is the left chunk, column 4, row 2.
    left.set_height_map(terrain_test::height_texture({7, 7}, [](int col, int row) { return 100.0f + col + 10 * row; }));
    c.set_height_map(terrain_test::height_texture({7, 7}, [](int col, int row) { return 200.0f + col + 10 * row; }));
    const std::uint64_t counter = c.heightmap->data()->modifications_counter();

    // Margins are pulled: the named chunk's column 0 takes the left neighbour's column 4. The
    // neighbour's column 5 lies at the same place as this chunk's column 1, so column 4 is the one
    // a step outside.
    t.align_chunk_margins({1, 0});
    std::vector<float> ch = terrain_test::heights_of(c);
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(ch[row * 7 + 0], 100.0f + 4 + 10 * row) << row;
    EXPECT_EQ(ch[0], 200.0f);  // no neighbour below: the corner stays
    // All the margin pixels are written within one modification, so the counter goes up by one and
    // not once per pixel or row.
    EXPECT_EQ(c.heightmap->data()->modifications_counter(), counter + 1);

    // Edges go the other way: the named chunk writes its own first vertex column into the
    // neighbour's last one. In row 2 the left chunk's column 5 changes from 125 to 221. The order
    // of the two calls matters to the values expected here.
    t.align_chunk_edges({1, 0});
    const std::vector<float> lh = terrain_test::heights_of(left);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(lh[row * 7 + 5], 200.0f + 1 + 10 * row) << row;
        EXPECT_EQ(lh[row * 7 + 6], 100.0f + 6 + 10 * row) << row;  // the right margin is untouched
    }
    // Unknown cells do nothing.
    t.align_chunk_margins({5, 5});
    t.align_chunk_edges({5, 5});
    EXPECT_EQ(terrain_test::heights_of(left), lh);
}

TEST(TerrainResize, GrowsKeepsAndDropsChunks) {
    Terrain t = terrain_test::grid_terrain(1, 1, {7, 7}, 3);
    t.find_chunk({0, 0})->set_height_map(
        terrain_test::height_texture({7, 7}, [](int col, int) { return float(col); }));
    // Holding the handle lets the checks below prove that the kept chunk still has the very same
    // texture, not an equal copy.
    const auto kept_map = t.find_chunk({0, 0})->heightmap;

    t.resize({0, 2}, {0, 1});
    ASSERT_EQ(t.chunks().size(), 2u);
    EXPECT_EQ(t.chunks()[0].heightmap, kept_map);
    const Chunk& made = t.chunks()[1];
    EXPECT_EQ(made.grid_position, glm::ivec2(1, 0));
    // The new chunk starts flat and then takes the margin and the shared edge from the chunk that
    // was already there, so existing heights win at the seam. With heights equal to the column
    // number, columns 0, 1 and 2 read 4, 5 and 0.
    const std::vector<float> h = terrain_test::heights_of(made);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(h[row * 7 + 0], 4.0f);  // margin from the kept chunk's column W - 4
        EXPECT_EQ(h[row * 7 + 1], 5.0f);  // shared edge from its last vertex column
        EXPECT_EQ(h[row * 7 + 2], 0.0f);
    }
    ASSERT_EQ(made.layer_masks.size(), 3u);
    EXPECT_EQ(terrain_test::bytes_of(made.layer_masks[0]), std::vector<std::uint8_t>(16, 255));
    EXPECT_EQ(terrain_test::bytes_of(made.layer_masks[2]), std::vector<std::uint8_t>(16, 0));
    // The tree starts counting from zero, although the new map has already received its
    // neighbour's margin and edge.
    EXPECT_EQ(made.quad_tree().lock()->height_mod_count, 0u);
    EXPECT_TRUE(t.chunks_flags().is_modified());

    // Unchanged ranges keep every chunk.
    t.resize({0, 2}, {0, 1});
    EXPECT_EQ(t.chunks()[0].heightmap, kept_map);
    // An empty length range removes all the chunks but leaves the width range as it was, so the
    // terrain can be grown again along the other axis.
    ASSERT_TRUE(reflect_set(t, "length_chunks", std::any(Range<std::int32_t>{0, 0})));
    EXPECT_TRUE(t.chunks().empty());
    EXPECT_EQ(t.width_chunks(), (Range<std::int32_t>{0, 2}));
}

// Spikes of 3 among values near -2 make a smooth resampling filter overshoot. The result must
// still lie within the source range, or resizing a map would add peaks and pits.
TEST(TerrainResample, HeightsStayWithinTheirRange) {
    Terrain t = terrain_test::grid_terrain(2, 1, {7, 7});
    t.find_chunk({0, 0})->set_height_map(terrain_test::height_texture(
        {7, 7}, [](int col, int row) { return (col * 3 + row * 5) % 7 == 0 ? 3.0f : -2.0f + 0.1f * float(col); }));
    t.find_chunk({1, 0})->set_height_map(terrain_test::height_texture({7, 7}, [](int, int) { return 1.5f; }));
    t.set_height_map_size({11, 11});
    ASSERT_EQ(t.height_map_size(), glm::uvec2(11, 11));
    for (float h : terrain_test::heights_of(t.chunks()[0])) {
        EXPECT_GE(h, -2.0f);
        EXPECT_LE(h, 3.0f);
    }
    // The flat chunk stays flat apart from the margin and edge shared with its neighbour.
    const std::vector<float> flat = terrain_test::heights_of(t.chunks()[1]);
    // Columns 0 and 1 are skipped because the seam with the left chunk may set them, and rows 0
    // and 10 because they are margins.
    for (int row = 1; row <= 9; ++row)
        for (int col = 2; col <= 10; ++col) EXPECT_EQ(flat[row * 11 + col], 1.5f);
    // The tree covers vertices without margins: 11 - 2 = 9 per side.
    EXPECT_EQ(t.chunks()[1].quad_tree().lock()->root.size, glm::uvec2(9, 9));
}

TEST(TerrainResample, ResizeU8) {
    const std::vector<std::uint8_t> image{0, 255, 255, 0, 10, 20};
    // Equal sizes must return the image unchanged. A source with a zero side has nothing to sample
    // and gives zeros in the requested size, here 2 * 2 pixels.
    EXPECT_EQ(resize_u8(image, {3, 2}, {3, 2}), image);
    EXPECT_EQ(resize_u8({}, {0, 4}, {2, 2}), std::vector<std::uint8_t>(4, 0));
    // A constant image stays constant whatever the sizes.
    EXPECT_EQ(resize_u8(std::vector<std::uint8_t>(12, 77), {4, 3}, {9, 5}), std::vector<std::uint8_t>(45, 77));
    EXPECT_EQ(resize_u8(std::vector<std::uint8_t>(64, 200), {8, 8}, {3, 2}), std::vector<std::uint8_t>(6, 200));
    // Ringing past the source range is clamped, not wrapped.
    const std::vector<std::uint8_t> stripes{0, 255, 0, 255, 0, 255};
    // In bytes, a value of -10 that wrapped would turn into 246, a bright pixel inside a dark
    // stripe. Both extremes of the source must still be reached.
    const auto wide = resize_u8(stripes, {6, 1}, {17, 3});
    EXPECT_EQ(*std::max_element(wide.begin(), wide.end()), 255);
    EXPECT_EQ(*std::min_element(wide.begin(), wide.end()), 0);
    // Floats have no type limit that would hold back an overshoot, so the bound has to come from
    // the source values, here 0 and 1.
    const auto up = resize_f32(std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}, {4, 1}, {13, 2});
    for (float v : up) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(TerrainFile, RoundTripRebuildsDerivedData) {
    Terrain t = terrain_test::grid_terrain(2, 2, {7, 7}, 2);
    t.set_holes_enabled(true);
    // The heights peak at 6 * 6 = 36 in the corner pixel, which belongs to the margin; the
    // bounding box check below relies on this.
    t.find_chunk({1, 1})->set_height_map(
        terrain_test::height_texture({7, 7}, [](int col, int row) { return float(col * row); }));
    t.align_chunk_edges({1, 1});
    auto back = terrain_test::round_trip(t);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->height_map_size(), glm::uvec2(7, 7));
    EXPECT_EQ(back->block_size(), glm::uvec2(5, 5));
    EXPECT_EQ(back->mask_size(), glm::uvec2(4, 4));
    EXPECT_EQ(back->width_chunks(), (Range<std::int32_t>{0, 2}));
    EXPECT_TRUE(back->holes_enabled());
    ASSERT_EQ(back->layers().size(), 2u);
    ASSERT_EQ(back->chunks().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const Chunk& a = t.chunks()[i];
        const Chunk& b = back->chunks()[i];
        EXPECT_EQ(b.grid_position, a.grid_position);
        EXPECT_EQ(b.position, a.position);
        EXPECT_EQ(terrain_test::heights_of(b), terrain_test::heights_of(a));
        EXPECT_EQ(terrain_test::bytes_of(*b.hole_mask), terrain_test::bytes_of(*a.hole_mask));
        EXPECT_EQ(b.layer_masks.size(), 2u);
        // A terrain that was just read counts as unmodified, while its quad trees must already
        // hold the same height range as the trees of the stored terrain.
        EXPECT_EQ(b.height_map_modifications_count, 0u);
        EXPECT_EQ(b.quad_tree().lock()->root.max_height, a.quad_tree().lock()->root.max_height);
    }
    // The block mesh must match the stored block size and not the default one: 5 * 5 = 25
    // vertices.
    EXPECT_EQ(back->geometry().data.data()->vertex_buffer().vertex_count(), 25u);
    EXPECT_EQ(back->local_bounding_box().max.y, 36.0f);  // margins count too

    // A chunk without a usable height map gets a flat one.
    t.set_chunks({Chunk(t.chunks()[0])});
    t.find_chunk({0, 0})->heightmap.reset();
    log::Capture logs;
    auto flat = terrain_test::round_trip(t);
    ASSERT_TRUE(flat);
    EXPECT_EQ(terrain_test::heights_of(flat->chunks()[0]), std::vector<float>(49, 0.0f));
    EXPECT_TRUE(logs.contains("Terrain chunk (0, 0) has no R32F height map of 7x7 pixels"));
}

TEST(TerrainFile, OtherVersionLoadsAsDefault) {
    FieldVisitor w;
    {
        auto region = w.enter_region("Terrain");
        std::uint8_t version = 1;
        bool holes = true;
        ASSERT_TRUE(w.value("Version", version));
        ASSERT_TRUE(w.value("HolesEnabled", holes));
    }
    FieldVisitor r = *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    Terrain t;
    // An unknown version is not an error. The stored HolesEnabled is ignored and the terrain keeps
    // its defaults, including a block mesh of 33 x 33 vertices.
    ASSERT_TRUE(t.visit("Terrain", r));
    EXPECT_FALSE(t.holes_enabled());
    EXPECT_TRUE(t.chunks().empty());
    EXPECT_EQ(t.geometry().data.data()->vertex_buffer().vertex_count(), 33u * 33u);
}

TEST(TerrainPhysics, HeightFieldColliderTakesTheVariant) {
    // The field is centred on the collider: the 32 m terrain spans -16..16.
    for (const bool holes : {false, true}) {
        Scene scene = Scene::create();
        Graph& graph = scene.graph;
        Terrain variant = Terrain::make_default_variant();
        if (holes) {
            variant.set_holes_enabled(true);
            // Cut the first cell of chunk (1, 1): the field's cell at (0, 0) from the centre.
            auto mask = variant.find_chunk({1, 1})->hole_mask->data();
            mask->data_mut()[0] = 0;
        }
        const PoolHandle<Node> terrain = graph.add_node(Node::make(std::move(variant)));
        const PoolHandle<Node> body =
            RigidBodyBuilder(BaseBuilder().with_name("Ground")).with_body_type(RigidBodyType::Static).build(graph);
        const PoolHandle<Node> collider = ColliderBuilder(BaseBuilder().with_name("Field"))
                                              .with_shape(HeightfieldShape{GeometrySource{terrain}})
                                              .build(graph);
        graph.link_nodes(collider, body);
        scene.update({});
        EXPECT_TRUE(graph[collider].cast<Collider>()->native_handle().is_valid()) << holes;
        // A cell is 16 m / 256 = 0.0625 m wide, so the ray at 0.03 falls near the middle of the
        // cut cell and passes through when holes are on. The ray at 10 meets solid ground in both
        // runs, and the one at 20 lies beyond the edge at 16.
        for (const auto& [at, hit] : std::vector<std::pair<glm::vec3, bool>>{
                 {{10, 5, 10}, true}, {{0.03f, 5, 0.03f}, !holes}, {{20, 5, 0}, false}}) {
            std::vector<Intersection> hits;
            graph.physics().cast_ray({at, {0, -1, 0}, 100, {}, true}, hits);
            EXPECT_EQ(hits.size(), hit ? 1u : 0u) << holes << " at " << at.x << ", " << at.z;
        }
    }
}

}  // namespace quarn
