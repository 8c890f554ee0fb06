#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/resource/fbx/document.hpp"
#include "engine/resource/fbx/scene.hpp"
#include "tools/datagen/fbx/fbx_writer.hpp"

namespace quarn {
namespace fbx_binary_test {

namespace fbx = datagen::fbx;

std::span<const std::uint8_t> bytes_of(const fbx::Bytes& b) { return b; }

// Names, typed attributes and children, in order.
std::string dump(const FbxDocument& doc, PoolHandle<FbxNode> h) {
    const FbxNode& n = doc.nodes.borrow(h);
    std::string out = n.name + "(";
    for (const FbxAttribute& a : n.attributes) out += std::to_string(a.value.index()) + ":" + a.as_string() + ";";
    out += ")";
    for (PoolHandle<FbxNode> c : n.children) {
        if (doc.nodes.borrow(c).parent != h) out += "<wrong parent>";
        out += "{" + dump(doc, c) + "}";
    }
    return out;
}

std::vector<fbx::Record> sample_records() {
    fbx::Record top("Top");
    top.boolean(true).i16(-3).i32(-70000).f32(1.5f).f64(0.25).i64(-5000000000).object_name("Cube", "Model");
    top.add({'Z', {}, {}, 0, {}, {}, {}, {}});  // an unknown code: consumed, adds nothing
    const std::uint8_t raw[] = {1, 2, 0xff};
    top.raw(raw);
    const double d[] = {1.0, -2.5, 3.0};
    const std::int32_t i[] = {0, -1, 7};
    top.f64s(d);
    top.open("Inner").i32s(i).open("Leaf").str("x");
    const float f[] = {0.5f};
    const std::int64_t l[] = {1, 2};
    const bool b[] = {true, false};
    top.open("Arrays").f32s(f).i64s(l).bools(b);
    return {top, fbx::Record("Empty")};
}

TEST(FbxBinaryReader, VersionsAndEncodingsGiveOneTree) {
    const std::vector<fbx::Record> records = sample_records();
    std::optional<std::string> first;
    for (std::int32_t version : {7400, 7500})
        for (bool compress : {false, true}) {
            auto doc = read_fbx_document(bytes_of(fbx::write_binary(records, {version, compress})));
            ASSERT_TRUE(doc) << version << compress << ": " << doc.error().debug_text();
            const std::string tree = dump(*doc, doc->root);
            if (!first) first = tree;
            EXPECT_EQ(*first, tree) << version << " compressed " << compress;
        }
    // Typed values; the S cut keeps the object name; the unknown code left
    // nothing; arrays become "a" children ahead of nested records.
    EXPECT_EQ("__ROOT__(){Top(4:true;2:-3;2:-70000;1:1.5;0:0.25;3:-5000000000;5:Cube;6:\x01\x02\xef\xbf\xbd;)"
              "{a(0:1;0:-2.5;0:3;)}{Inner(){a(2:0;2:-1;2:7;)}{Leaf(5:x;)}}"
              "{Arrays(){a(1:0.5;)}{a(3:1;3:2;)}{a(4:true;4:false;)}}}{Empty()}",
              *first);
}

// A valid array header followed by `stream` in place of the elements.
fbx::Bytes array_file(std::uint32_t count, std::uint32_t encoding, fbx::Bytes stream, std::int32_t version = 7400,
                      char code = 'd') {
    fbx::Record r("R");
    fbx::Attribute a{code, {}, {}, count, count, encoding, std::move(stream), {}};
    r.add(std::move(a));
    return fbx::write_binary(std::vector{r}, {version, false});
}

TEST(FbxBinaryReader, BrokenFilesFailCleanly) {
    const std::vector<std::uint8_t> eight_doubles(64, 0);
    fbx::Bytes zlib_short = fbx::detail::deflate(eight_doubles);
    fbx::Bytes corrupt = zlib_short;
    corrupt[0] = 0x00;
    fbx::Bytes nested_null = fbx::write_binary(std::vector{fbx::Record("A").child(fbx::Record("B"))});
    nested_null[nested_null.size() - 16 - 13 - 1] = 1;  // last byte of A's null record
    // A's nested list cut short by a null record where B should be.
    fbx::Bytes early_null = fbx::write_binary(std::vector{fbx::Record("A").child(fbx::Record("B")).child(fbx::Record("C"))});
    std::fill(early_null.begin() + 27 + 14, early_null.begin() + 27 + 14 + 13, 0);
    fbx::Record huge("H");
    huge.claimed_attribute_count = std::uint64_t{1} << 63;
    fbx::Bytes bad_name = fbx::write_binary(std::vector{fbx::Record("N\xff")});
    fbx::Bytes bad_string = fbx::write_binary(std::vector{fbx::Record("S").str("\xc3\x28")});
    const fbx::Bytes header = fbx::binary_header(7400);
    // Eight doubles that claim sixteen: the other eight would be the next
    // record's bytes.
    fbx::Record claims_more("R");
    claims_more.add({'d', {}, fbx::Bytes(64, 0), 8, 16, 0, std::nullopt, {}});
    const fbx::Bytes next_record =
        fbx::write_binary(std::vector{claims_more, fbx::Record("Next").raw(fbx::Bytes(200, 7))});
    // A few KiB of zlib that inflate to one bool past the element limit.
    const fbx::Bytes bomb = fbx::detail::deflate(std::vector<std::uint8_t>(FBX_MAX_ARRAY_ELEMENTS + 1, 0));

    struct Case {
        const char* name;
        fbx::Bytes data;
        FbxError error;
    };
    const std::vector<Case> cases = {
        {"version 7099", fbx::binary_header(7099), FbxError::unsupported_version(7099)},
        {"header cut short", fbx::Bytes(header.begin(), header.begin() + 24), FbxError::unexpected_end()},
        {"raw elements past their record's end", next_record, FbxError::unexpected_end()},
        {"2^31 raw elements in a small file", array_file(0x80000000u, 0, fbx::Bytes(16, 0)), FbxError::unexpected_end()},
        {"zlib bomb past the element limit", array_file(FBX_MAX_ARRAY_ELEMENTS + 1, 1, bomb, 7400, 'b'),
         FbxError::custom("an array of 4194305 elements is longer than the 4194304 allowed")},
        {"raw array past the data", array_file(1000, 0, fbx::Bytes(16, 0)), FbxError::unexpected_end()},
        {"2^32 - 1 elements over a short zlib stream", array_file(0xffffffffu, 1, zlib_short), FbxError::unexpected_end()},
        {"zlib stream shorter than its count", array_file(9, 1, zlib_short), FbxError::unexpected_end()},
        {"corrupt zlib stream", array_file(8, 1, corrupt), FbxError::custom("zlib: incorrect header check")},
        {"nesting 100,000 deep", fbx::nested_binary(100'000),
         FbxError::custom("FBX records are nested deeper than 1024 levels")},
        {"attribute count 2^63", fbx::write_binary(std::vector{huge}, {7500, false}), FbxError::unexpected_end()},
        {"nonzero nested null record", nested_null, FbxError::of(FbxError::Kind::InvalidNullRecord)},
        {"early null record in a nested list", early_null, FbxError::of(FbxError::Kind::InvalidNullRecord)},
        {"record name not UTF-8", bad_name, FbxError::of(FbxError::Kind::InvalidString)},
        {"string not UTF-8", bad_string, FbxError::of(FbxError::Kind::InvalidString)},
    };
    for (const Case& c : cases) {
        auto doc = read_fbx_document(bytes_of(c.data));
        ASSERT_FALSE(doc) << c.name;
        EXPECT_EQ(c.error, doc.error()) << c.name << ": " << doc.error().debug_text();
    }

    // The limits themselves are accepted.
    EXPECT_TRUE(read_fbx_document(bytes_of(fbx::binary_header(7100))));
    EXPECT_TRUE(read_fbx_document(bytes_of(fbx::nested_binary(1024, 7500))));
    EXPECT_TRUE(read_fbx_document(bytes_of(array_file(8, 1, zlib_short))));
    // A stream that holds more than its count is read up to the count.
    auto capped = read_fbx_document(bytes_of(array_file(4, 1, zlib_short)));
    ASSERT_TRUE(capped) << capped.error().debug_text();
    EXPECT_EQ(4u, capped->nodes.borrow(capped->nodes.borrow(capped->nodes.borrow(capped->root).children[0]).children[0])
                      .attributes.size());
}

TEST(FbxBinaryReader, SeededMutationsNeverCrash) {
    // A whole scene, so mutations reach the scene reader too.
    std::vector<fbx::Record> records = sample_records();
    records.push_back(fbx::header_extension(7400));
    fbx::Record& objects = records.emplace_back("Objects");
    fbx::Record& model = objects.open("Model");
    model.i64(5).object_name("M", "Model").str("Mesh");
    model.open("Properties70").child(fbx::property("Lcl Rotation", "Lcl Rotation", {0.0, 90.0, 0.0}));
    fbx::Record& geometry = objects.open("Geometry");
    geometry.i64(6).object_name("G", "Geometry").str("Mesh");
    const double v[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::int32_t idx[] = {0, 1, 2, -4};
    geometry.open("Vertices").f64s(v);
    geometry.open("PolygonVertexIndex").i32s(idx);
    records.emplace_back("Connections").child(fbx::connection(6, 5)).child(fbx::connection(5, 0));

    for (bool compress : {false, true}) {
        const fbx::Bytes original = fbx::write_binary(records, {7400, compress});
        std::mt19937 random(compress ? 7u : 3u);
        for (int round = 0; round < 500; ++round) {
            fbx::Bytes data = original;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits && data.size() > 27; ++e) {
                const std::size_t at = 27 + random() % (data.size() - 27);
                switch (random() % 3) {
                    case 0: data[at] = std::uint8_t(random()); break;
                    case 1: data[at] ^= std::uint8_t(1u << (random() % 8)); break;
                    default: data.resize(at); break;
                }
            }
            auto doc = read_fbx_document(bytes_of(data));
            if (doc) (void)FbxScene::from_document(*doc);
        }
    }
}

TEST(FbxAttributeConversion, NumbersAndTexts) {
    using A = FbxAttribute;
    using Raw = FbxAttribute::Raw;
    struct Case {
        A attribute;
        std::optional<std::int32_t> i32;
        std::string text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {A::text("+12"), 12, "+12"},
        {A::text("-2147483648"), std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        {A::text("2147483648"), std::nullopt, "2147483648"},
        {A::text("1 2"), std::nullopt, "1 2"},
        {A::text(""), std::nullopt, ""},
        {A::text("+"), std::nullopt, "+"},
        {A::text("-"), std::nullopt, "-"},
        {A::text("+-1"), std::nullopt, "+-1"},
        {A{std::int64_t{4294967297}}, 1, "4294967297"},
        {A{1e20}, std::numeric_limits<std::int32_t>::max(), "100000000000000000000"},
        {A{-1e20}, std::numeric_limits<std::int32_t>::min(), "-100000000000000000000"},
        {A{-2.9}, -2, "-2.9"},
        {A{nan}, 0, "NaN"},
        {A{0.5}, 0, "0.5"},
        {A{3.0f}, 3, "3"},
        {A{true}, 1, "true"},
        {A{std::int32_t{-7}}, -7, "-7"},
        {A{Raw{'o', 'k', 0xc3}}, std::nullopt, "ok\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        const std::string shown = c.attribute.as_string();
        EXPECT_EQ(c.text, shown);
        auto i = c.attribute.as_i32();
        EXPECT_EQ(c.i32, i ? std::optional(*i) : std::nullopt) << shown;
    }
    EXPECT_EQ("Unable to convert string 1 2 to i32", A::text("1 2").as_i32().error());
    EXPECT_EQ("Unable to convert string x to f64", A::text("x").as_f64().error());
    EXPECT_EQ("Unable to convert raw data to i64", A{Raw{}}.as_i64().error());
    EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), A{1e300}.as_i64().value());
    EXPECT_EQ(-1.5, A::text("-1.5").as_f64().value());
    EXPECT_EQ(2.0f, A::text("+2").as_f32().value());
}

TEST(FbxDocumentSearch, FindsDepthFirstFromTheRecordItself) {
    fbx::Record top("X");
    top.open("A").open("X").i32(1);
    top.open("X").i32(2);
    auto doc = read_fbx_document(bytes_of(fbx::write_binary(std::vector{top})));
    ASSERT_TRUE(doc);
    const PoolHandle<FbxNode> x = doc->nodes.borrow(doc->root).children[0];
    EXPECT_EQ(x, find_fbx_node(doc->nodes, x, "X").value());
    const FbxNode* deep = fbx_node_by_name(doc->nodes, doc->root, "A").value();
    EXPECT_EQ(1, fbx_node_by_name(doc->nodes, deep->children[0], "X").value()->attributes[0].as_i32().value());
    const PoolHandle<FbxNode> second = doc->nodes.borrow(x).children[1];
    EXPECT_EQ(second, find_fbx_node(doc->nodes, second, "X").value());
    EXPECT_EQ("FBX DOM: Unable to find Y node", find_fbx_node(doc->nodes, doc->root, "Y").error());
    EXPECT_EQ("Unable to get 3 attribute because index out of bounds.", deep->get_attrib(3).error());
}

}  // namespace fbx_binary_test
}  // namespace quarn
