/*
 * Tests the building blocks of tile maps: handles, rectangles, atlas pixels, property values,
 * colliders and the chunked tile store. Stored forms are checked by writing a tree with a
 * FieldVisitor and passing it through reread, which turns it into a reader. Some trees are written
 * field by field, so that they can hold duplicate keys, unknown ids or wrong lengths that the
 * types' own writers wouldn't give. The collider tests check that shapes are appended to shared
 * vertex and triangle lists, and the map tests compare chunk-based shortcuts with a plain walk
 * over the tiles.
 */
#include <gtest/gtest.h>

#include <glm/mat4x4.hpp>

#include "engine/scene/tilemap/property.hpp"
#include "engine/scene/tilemap/tile_collider.hpp"
#include "engine/scene/tilemap/tile_map_data.hpp"
#include "engine/scene/tilemap/tile_source.hpp"
#include "engine/scene/tilemap/tileset.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/log/log.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace tilemap_grid_test {

// A written tree turned into a reader.
FieldVisitor reread(const FieldVisitor& w) {
    auto bytes = w.save_binary_to_memory();
    EXPECT_TRUE(bytes);
    return *FieldVisitor::load_from_memory(*bytes);
}

// Passes the read result on instead of asserting, since some tests expect reading to fail and
// check the message. The value sits under the same name it was written with.
template <class T>
VisitResult read_back(FieldVisitor& w, std::string_view name, T& out) {
    FieldVisitor r = reread(w);
    return visit_field(r, name, out);
}

TileDefinitionHandle handle(int px, int py, int tx, int ty) {
    return {glm::i16vec2(px, py), glm::i16vec2(tx, ty)};
}

TEST(TileHandle, DebugTextEmptyFormAndFieldTree) {
    EXPECT_EQ(handle(0, 0, 1, -1).debug_text(), "TileDefinitionHandle(0,0;1,-1)");
    const TileDefinitionHandle empty = TileDefinitionHandle::empty();
    // All four components must be -32768 for a handle to be empty. With a single one at -32767 it
    // is an ordinary handle.
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(empty.debug_text(), "TileDefinitionHandle(-32768,-32768;-32768,-32768)");
    EXPECT_FALSE(handle(-32768, -32768, -32768, -32767).is_empty());
    // try_new checks the range before narrowing: 32768 is one past the largest 16-bit value and is
    // refused, whereas a cast would turn it into -32768. The lower limit itself is allowed.
    EXPECT_EQ(TileDefinitionHandle::try_new({0, 0}, {32768, 0}), std::nullopt);
    EXPECT_EQ(TileDefinitionHandle::try_new({-32768, 5}, {1, 2}), handle(-32768, 5, 1, 2));

    FieldVisitor w;
    // Uses both 16-bit limits, so a stored form that lost the sign or a bit would show up here.
    TileDefinitionHandle h = handle(3, -4, 32767, -32768);
    ASSERT_TRUE(visit_field(w, "H", h));
    TileDefinitionHandle back;
    ASSERT_TRUE(read_back(w, "H", back));
    EXPECT_EQ(back, h);
    // The text form carries the pairs too.
    auto text = w.save_text_to_string();
    ASSERT_TRUE(text);
    auto r = FieldVisitor::load_text_from_memory(*text);
    ASSERT_TRUE(r);
    TileDefinitionHandle from_text;
    ASSERT_TRUE(visit_field(*r, "H", from_text));
    EXPECT_EQ(from_text, h);
}

// Positions are whole tiles, and a rectangle covers its position up to, but not including,
// position plus size. Extending therefore has to reach one past the new tile.
TEST(TileRect, ExtendingAndContaining) {
    struct Row {
        std::optional<TileRect> start;
        glm::ivec2 q;
        TileRect expected;
    };
    // In the first row x spans -2 to 1, which is a width of 3, and y spans 0 to 4, a height of 4.
    // An unset rectangle becomes one tile at the new position, and a tile already inside changes
    // nothing.
    const Row rows[] = {
        {TileRect{{0, 0}, {1, 1}}, {-2, 3}, TileRect{{-2, 0}, {3, 4}}},
        {std::nullopt, {5, -7}, TileRect{{5, -7}, {1, 1}}},
        {TileRect{{0, 0}, {4, 4}}, {2, 2}, TileRect{{0, 0}, {4, 4}}},
        // Near the limits the size is clamped instead of wrapping.
        {TileRect{{INT32_MIN, 0}, {1, 1}}, {INT32_MAX, 0}, TileRect{{INT32_MIN, 0}, {INT32_MAX, 1}}},
    };
    for (const Row& row : rows) {
        std::optional<TileRect> r = row.start;
        extend_to_contain(r, row.q);
        EXPECT_EQ(*r, row.expected) << row.q.x << "," << row.q.y;
        // The clamped row is exempt: a width of INT32_MAX starting at INT32_MIN ends long before
        // INT32_MAX, so the new tile stays outside.
        EXPECT_TRUE(r->contains(row.q) || row.q.x == INT32_MAX);
    }
    const TileRect r{{0, 0}, {2, 1}};
    // With size (2, 1) the last tile inside is (1, 0); x = 2 and y = 1 are already outside.
    EXPECT_TRUE(r.contains({1, 0}));
    EXPECT_FALSE(r.contains({2, 0}));
    EXPECT_FALSE(r.contains({0, 1}));
}

TEST(TileGridMap, ReadingReplacesTheMapAndALaterKeyWins) {
    // Written by hand: two items with one key, and a map that held entries.
    FieldVisitor w;
    {
        auto region = *w.enter_region("Tiles");
        std::uint32_t count = 2;
        (void)w.value("Count", count);
        for (int i = 0; i < 2; ++i) {
            auto item = *w.enter_region(i == 0 ? "Item0" : "Item1");
            glm::ivec2 key(1, 1);
            (void)w.value("Key", key);
            TileDefinitionHandle h = handle(0, 0, i, 0);
            (void)visit_field(w, "Value", h);
        }
    }
    {
        auto region = *w.enter_region("Empty");
        std::uint32_t count = 0;
        (void)w.value("Count", count);
    }
    FieldVisitor r = reread(w);
    Tiles tiles;
    // An entry from before the read. It has to be gone afterwards, which shows that reading
    // replaces the map and doesn't merge into it.
    tiles.map[{9, 9}] = handle(1, 1, 1, 1);
    ASSERT_TRUE(visit_field(r, "Tiles", tiles));
    // Both stored items share the key (1, 1), so one entry remains, and it is the second item's
    // value.
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(*tiles.get({1, 1}), handle(0, 0, 1, 0));
    // A stored count of zero must clear the map too, not leave the old entries in place.
    ASSERT_TRUE(visit_field(r, "Empty", tiles));
    EXPECT_TRUE(tiles.empty());
}

TEST(TileGridMap, ReflectionAndDebugTexts) {
    struct Case {
        TypeMeta type;
        std::vector<FieldInfo> fields;
        std::string name;
    };
    const std::string grid = "quarn_impl::scene::tilemap::tile_source::TileGridMap";
    // The names and the leading space in the doc text are compared literally, so these strings
    // have to change together with the reflection data. The name carries the element type, which
    // keeps the two instantiations apart.
    const Case cases[] = {
        {reflect_type(TileGridMap<TileDefinition>{}), reflect_fields(TileGridMap<TileDefinition>{}),
         grid + "<quarn_impl::scene::tilemap::tileset::TileDefinition>"},
        {reflect_type(TileGridMap<TileData>{}), reflect_fields(TileGridMap<TileData>{}),
         grid + "<quarn_impl::scene::tilemap::tileset::TileData>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.type.name, c.name);
        EXPECT_EQ(c.type.doc, " A 2D grid that contains tile data.");
        ASSERT_EQ(c.fields.size(), 1u);
        EXPECT_EQ(c.fields[0].name, "0");
        EXPECT_EQ(c.fields[0].display_name, "0");
        EXPECT_EQ(c.fields[0].doc, "");
    }
    Tiles tiles;
    tiles.map[{1, 2}] = handle(0, 0, 1, -1);
    // The text nests as the types do: the outer wrapper, the grid map, then the entries with their
    // own debug text.
    EXPECT_EQ(tiles.debug_text(), "Tiles(TileGridMap({(1, 2): TileDefinitionHandle(0,0;1,-1)}))");
}

TEST(TileAtlas, PixelRectangles) {
    // Atlas rows run downwards from y = -1, so the pixel top is (-y - 1) * height. Tile (2, -1) at
    // 16 x 16 starts at (32, 0), and tile (0, -3) at 8 x 4 starts at y = 2 * 4 = 8.
    const auto r = atlas_tile_rect({2, -1}, {16, 16});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->left_top, glm::uvec2(32, 0));
    EXPECT_EQ(r->right_bottom, glm::uvec2(48, 16));
    EXPECT_EQ(atlas_tile_rect({0, -3}, {8, 4})->left_top, glm::uvec2(0, 8));
    // A y of 0 or more lies above the atlas and a negative x lies left of it; both give no
    // rectangle.
    EXPECT_FALSE(atlas_tile_rect({0, 0}, {16, 16}));
    EXPECT_FALSE(atlas_tile_rect({-1, -1}, {16, 16}));
    // Corners past 32 bits.
    EXPECT_FALSE(atlas_tile_rect({INT32_MAX, -1}, {4, 4}));
}

// Writes {"Id": id, "0": payload} under `name`.
template <class Payload>
FieldVisitor tagged(std::string_view name, std::uint32_t id, Payload payload) {
    FieldVisitor w;
    auto region = *w.enter_region(name);
    (void)w.value("Id", id);
    (void)visit_field(w, "0", payload);
    return w;
}

TEST(TileProperties, NineSliceLengthsAndNamedValues) {
    {
        FieldVisitor w;
        auto region = *w.enter_region("V");
        std::uint32_t id = 3;
        (void)w.value("Id", id);
        auto nine = *w.enter_region("0");
        std::uint32_t length = 4;
        (void)w.value("Length", length);
        for (std::int8_t i = 0; i < 4; ++i) {
            auto item = *w.enter_region(visit_detail::ItemName(std::size_t(i)).view());
            std::int8_t value = std::int8_t(i + 1);
            (void)w.value("ItemData", value);
        }
    }
    {
        FieldVisitor w;
        TileSetPropertyValue v = NineI8{{1, 2, 3, 4, 5, 6, 7, 8, 9}};
        ASSERT_TRUE(visit_field(w, "V", v));
        TileSetPropertyValue back;
        ASSERT_TRUE(read_back(w, "V", back));
        // The nine values print in rows of three with a slash between the rows.
        EXPECT_EQ(std::get<NineI8>(back).debug_text(), "NineI8[1 2 3/4 5 6/7 8 9]");
    }
    {
        // Length 4 and length 12.
        for (std::uint32_t length : {4u, 12u}) {
            FieldVisitor w;
            {
                auto region = *w.enter_region("V");
                std::uint32_t id = 3;
                (void)w.value("Id", id);
                auto nine = *w.enter_region("0");
                (void)w.value("Length", length);
                for (std::uint32_t i = 0; i < length; ++i) {
                    auto item = *w.enter_region(visit_detail::ItemName(i).view());
                    std::int8_t value = std::int8_t(i + 1);
                    (void)w.value("ItemData", value);
                }
            }
            TileSetPropertyValue back;
            auto r = read_back(w, "V", back);
            if (length == 4) {
                ASSERT_TRUE(r);
                EXPECT_EQ(std::get<NineI8>(back).values, (std::array<std::int8_t, 9>{1, 2, 3, 4, 0, 0, 0, 0, 0}));
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().message(), "Not enough space in static array, got 12, needed 9!");
            }
        }
    }
    {
        FieldVisitor w;
        {
            auto region = *w.enter_region("N");
            std::string name = "lava";
            (void)w.value("Name", name);
            {
                // Value has a block of its own so that its region ends before Color is written,
                // which places Color beside Value inside N.
                auto value = *w.enter_region("Value");
                std::uint32_t id = 0;
                (void)w.value("Id", id);
                std::int8_t payload = -5;
                (void)w.value("0", payload);
            }
            Color c = Color::rgb(1, 2, 3);
            (void)w.value("Color", c);
        }
        NamedValue named;
        ASSERT_TRUE(read_back(w, "N", named));
        // Id 0 selects the signed 8-bit alternative. The comparison covers both the alternative
        // and the number, since variants holding different types are never equal.
        EXPECT_EQ(named.value, NamableValue(std::int8_t(-5)));
        EXPECT_EQ(namable_value_debug_text(named.value), "I8(-5)");
        EXPECT_EQ(named.name, "lava");
    }
}

TEST(TileForms, UnknownIdsNameTheirTypes) {
    struct Row {
        std::string_view expected;
        std::function<VisitResult(FieldVisitor&)> read;
        std::uint32_t id;
    };
    // Each row reads as another type, so the read is kept as a function. The ids are unknown to
    // the type in question: 3 for NamableValue and 4 for the others.
    const Row rows[] = {
        {"Unknown ID for type `TileSetPropertyType`: `4`",
         [](FieldVisitor& r) {
             TileSetPropertyType t{};
             return visit_field(r, "V", t);
         },
         4},
        {"Unknown ID for type `NamableValue`: `3`",
         [](FieldVisitor& r) {
             NamableValue t;
             return visit_field(r, "V", t);
         },
         3},
        {"Unknown ID for type `TileSetPropertyValue`: `4`",
         [](FieldVisitor& r) {
             TileSetPropertyValue t;
             return visit_field(r, "V", t);
         },
         4},
        {"Unknown ID for type `TileCollider`: `4`",
         [](FieldVisitor& r) {
             TileCollider t;
             return visit_field(r, "V", t);
         },
         4},
    };
    for (const Row& row : rows) {
        // The payload is present in the tree, so the failure must come from the id and not from a
        // missing field. The message has to name the type, since several types share this tagged
        // layout.
        FieldVisitor w = tagged("V", row.id, std::int32_t(0));
        FieldVisitor r = reread(w);
        auto result = row.read(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), row.expected);
    }
    // A rectangle collider reads nothing past its "Id".
    FieldVisitor w;
    {
        auto region = *w.enter_region("V");
        std::uint32_t id = 1;
        (void)w.value("Id", id);
    }
    FieldVisitor r = reread(w);
    TileCollider c;
    ASSERT_TRUE(visit_field(r, "V", c));
    EXPECT_EQ(c.kind(), TileCollider::Kind::Rectangle);
}

// Embeds the collider in the handle, so its data is available at once and needs no resource hub.
ResourceHandle<CustomTileCollider> custom_collider(std::vector<glm::vec2> vertices,
                                                   std::vector<TriangleDefinition> triangles) {
    CustomTileCollider c;
    c.vertices = std::move(vertices);
    c.triangles = std::move(triangles);
    return ResourceHandle<CustomTileCollider>::new_embedded(std::move(c));
}

TEST(TileColliderShape, RectanglesAndCustomTriangles) {
    std::vector<glm::vec2> vertices;
    std::vector<TriangleDefinition> triangles;
    const glm::mat4 identity(1.0f);
    // Shapes are appended, so triangle indices must be offset by the number of vertices already in
    // the list. The second rectangle's vertices start at index 4, which turns (0, 1, 2) into (4,
    // 5, 6).
    TileCollider::rectangle().build_collider_shape(identity, {0, 0, 0}, vertices, triangles);
    TileCollider::rectangle().build_collider_shape(identity, {1, 0, 0}, vertices, triangles);
    EXPECT_EQ(vertices, (std::vector<glm::vec2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}}));
    EXPECT_EQ(triangles, (std::vector<TriangleDefinition>{{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}}));

    // w = 2 halves x and y; w = 0 leaves them undivided.
    for (float w : {2.0f, 0.0f}) {
        glm::mat4 m(1.0f);
        // The bottom right element becomes the w of a transformed point. With w = 2 the corner (2,
        // 4) becomes (1, 2); with w = 0 the division is skipped, since it would give infinities.
        m[3][3] = w;
        std::vector<glm::vec2> v;
        std::vector<TriangleDefinition> t;
        TileCollider::rectangle().build_collider_shape(m, {2, 4, 0}, v, t);
        EXPECT_EQ(v[0], w == 2.0f ? glm::vec2(1, 2) : glm::vec2(2, 4));
    }

    // After 8 vertices: the triangle shifted by 8 and the vertices at (3, 4).
    const auto custom = custom_collider({{0, 0}, {1, 0}, {0, 1}}, {{{0, 1, 2}}});
    TileCollider::custom(custom).build_collider_shape(identity, {3, 4, 0}, vertices, triangles);
    EXPECT_EQ(triangles.back(), (TriangleDefinition{{8, 9, 10}}));
    EXPECT_EQ(std::vector<glm::vec2>(vertices.begin() + 8, vertices.end()),
              (std::vector<glm::vec2>{{3, 4}, {4, 4}, {3, 5}}));

    // A triangle naming a vertex the collider lacks is dropped with a warning.
    log::Capture capture;
    // The collider has three vertices, so index 3 is out of range and its triangle goes. The other
    // triangle and all three vertices stay, which keeps the remaining indices correct.
    const auto broken = custom_collider({{0, 0}, {1, 0}, {0, 1}}, {{{0, 1, 3}}, {{2, 1, 0}}});
    std::vector<glm::vec2> v;
    std::vector<TriangleDefinition> t;
    TileCollider::custom(broken).build_collider_shape(identity, {0, 0, 0}, v, t);
    EXPECT_EQ(t, (std::vector<TriangleDefinition>{{{2, 1, 0}}}));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_TRUE(capture.contains("dropped"));

    // Nothing from None, Mesh or a collider that is not loaded.
    const ResourceHandle<CustomTileCollider> pending(UntypedResourceHandle::new_unloaded(Uuid::new_v4(),
                                                                                         ResourceKind::external()));
    for (const TileCollider& c : {TileCollider::none(), TileCollider::mesh(), TileCollider::custom(pending)}) {
        std::vector<glm::vec2> vv;
        std::vector<TriangleDefinition> tt;
        c.build_collider_shape(identity, {0, 0, 0}, vv, tt);
        EXPECT_TRUE(vv.empty() && tt.empty()) << c.debug_text();
    }
}

TEST(TileColliderShape, TextFormAndDebugText) {
    const auto c = custom_collider({{0, 0}, {1, 0.5f}}, {{{0, 1, 0}}});
    // Vertices come first in round brackets, then triangles in square ones, separated by spaces.
    // An empty collider gives an empty text.
    EXPECT_EQ(c.data()->text(), "(0, 0) (1, 0.5) [0, 1, 0]");
    EXPECT_EQ(TileCollider::custom(c).debug_text(), "Custom((0, 0) (1, 0.5) [0, 1, 0])");
    EXPECT_EQ(CustomTileCollider().text(), "");
    EXPECT_EQ(TileCollider::rectangle().debug_text(), "Rectangle");

    // The stored form reads back the same lists.
    FieldVisitor w;
    ASSERT_TRUE(c.data()->visit("C", w));
    CustomTileCollider back;
    FieldVisitor r = reread(w);
    ASSERT_TRUE(back.visit("C", r));
    EXPECT_EQ(back.vertices, c.data()->vertices);
    EXPECT_EQ(back.triangles, c.data()->triangles);
}

// Drains the iterator into a list in the order it yields, so the checks on one tile can compare
// positions and handles together.
std::vector<std::pair<glm::ivec2, TileDefinitionHandle>> collect(TileMapDataIterator it) {
    std::vector<std::pair<glm::ivec2, TileDefinitionHandle>> out;
    while (auto cell = it.next()) out.push_back(*cell);
    return out;
}

TEST(TileMapData, ChunksIterateWholeAndBounded) {
    TileMapData data;
    // A chunk is 16 x 16 tiles and its key is the position of its first tile. Cell 17 is column 1
    // of row 1, so in chunk (-16, 0) it is tile (-15, 1).
    data.content[{-16, 0}].cells[17] = handle(0, 0, 1, -1);
    EXPECT_EQ(collect(data.iter()), (std::vector<std::pair<glm::ivec2, TileDefinitionHandle>>{{{-15, 1}, handle(0, 0, 1, -1)}}));

    TileMapData grid;
    grid.set({15, 15}, handle(0, 0, 0, -1));
    grid.set({16, 0}, handle(0, 0, 1, -1));
    grid.set({-1, 0}, handle(0, 0, 2, -1));
    // The three tiles fall into the chunks (0, 0), (16, 0) and (-16, 0), although the first two
    // are only one column apart.
    EXPECT_EQ(grid.content.size(), 3u);
    EXPECT_EQ(collect(grid.iter()).size(), 3u);
    // The rectangle ends before 16, so tile (16, 0) is left out and (15, 15) is still in.
    EXPECT_EQ(collect(grid.bounded_iter(TileRect{{0, 0}, {16, 16}})),
              (std::vector<std::pair<glm::ivec2, TileDefinitionHandle>>{{{15, 15}, handle(0, 0, 0, -1)}}));
    // Unset bounds mean an empty area and yield nothing; they don't stand for an unbounded walk.
    EXPECT_TRUE(collect(grid.bounded_iter(std::nullopt)).empty());
    EXPECT_EQ(grid.get({-1, 0}), handle(0, 0, 2, -1));
    // Keys round down, also below zero: -1 belongs to -16 and -17 to -32, where division that
    // truncates would give 0 and -16. The local variable named data doesn't hide the namespace,
    // because a name before :: is looked up among namespaces and types.
    EXPECT_EQ(data::chunk_key({-1, -17}), glm::ivec2(-16, -32));

    // The bounds from the outer chunks equal those of a walk over every tile.
    const struct {
        int count, mx, my, wx, wy;
    } layouts[] = {{200, 37, 53, 113, 97}, {1, 1, 1, 7, 5}, {40, 7, 11, 300, 5}, {40, 11, 7, 5, 300}, {3, 29, 31, 41, 43}};
    for (const auto& l : layouts) {
        TileMapData scattered;
        for (int i = 0; i < l.count; ++i)
            scattered.set({(i * l.mx) % l.wx - l.wx / 2, (i * l.my) % l.wy - l.wy / 2}, handle(0, 0, 0, -1));
        scattered.content[{400, 400}];  // an empty chunk far out counts for nothing
        std::optional<TileRect> walked;
        for (const auto& [p, h] : collect(scattered.iter())) extend_to_contain(walked, p);
        EXPECT_EQ(scattered.tile_bounds(), walked) << l.count << " tiles, " << l.wx << " x " << l.wy;
    }
    EXPECT_FALSE(TileMapData().tile_bounds());
}

TEST(TileMapData, WritingDropsEmptyChunksAndReadingChecksBlobs) {
    TileMapData data;
    data.set({1, 2}, handle(1, 2, 3, -4));
    data.content[{32, 32}];  // all empty
    FieldVisitor w;
    ASSERT_TRUE(data.visit("Tiles", w));
    // Writing changes the map being written: the empty chunk is removed from data itself, so the
    // content that is compared below has one chunk.
    EXPECT_EQ(data.content.size(), 1u);
    TileMapData back;
    // A tile that isn't in the stored tree, and which reading must therefore remove.
    back.set({100, 100}, handle(0, 0, 0, -1));
    FieldVisitor r = reread(w);
    ASSERT_TRUE(back.visit("Tiles", r));
    EXPECT_EQ(back.content, data.content);

    struct Row {
        std::size_t bytes;
        glm::ivec2 key;
        std::string_view error;
    };
    // A chunk has 256 handles of four 16-bit components, which is 256 * 8 = 2048 bytes. 2040 and
    // 2056 are one handle short and one too many, and 2047 and 2049 don't divide into whole
    // handles. The key INT32_MAX - 15 is refused even though its last tile would be exactly
    // INT32_MAX.
    const Row rows[] = {
        {2040, {0, 0}, "Wrong number of handles in a chunk"},
        {2047, {0, 0}, "Wrong number of handles in a chunk"},
        {2049, {0, 0}, "Wrong number of handles in a chunk"},
        {2056, {0, 0}, "Wrong number of handles in a chunk"},
        {2048, {0, 0}, ""},
        {2048, {INT32_MAX - 15, 0}, "Chunk key (2147483632, 0) lies within 16 of the 32-bit limits"},
        {2048, {0, INT32_MIN}, "Chunk key (0, -2147483648) lies within 16 of the 32-bit limits"},
    };
    for (const Row& row : rows) {
        FieldVisitor bw;
        {
            auto region = *bw.enter_region("Tiles");
            std::uint32_t count = 1;
            (void)bw.value("Count", count);
            auto item = *bw.enter_region("Item0");
            glm::ivec2 key = row.key;
            (void)bw.value("Key", key);
            // Empty handles: every 16-bit component 0x8000.
            std::vector<std::uint8_t> blob(row.bytes);
            for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = i % 2 ? 0x80 : 0x00;
            (void)bw.blob("Value", blob);
        }
        TileMapData read;
        FieldVisitor br = reread(bw);
        auto result = read.visit("Tiles", br);
        if (row.error.empty()) {
            ASSERT_TRUE(result);
            // Reading keeps a chunk that has only empty handles, while iteration skips its cells.
            // The chunk is dropped when the map is next written, so a chunk count says nothing
            // about the number of tiles.
            EXPECT_EQ(read.content.size(), 1u);
            EXPECT_TRUE(collect(read.iter()).empty());
        } else {
            ASSERT_FALSE(result) << row.bytes;
            EXPECT_EQ(result.error().message(), row.error);
        }
    }
}

}  // namespace tilemap_grid_test
}  // namespace quarn
