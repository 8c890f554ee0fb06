/*
 * Exercises the path from glTF bytes to readable vertex data. Documents are assembled in memory
 * and parsed, which must keep image and buffer sources as written and refuse any of the listed
 * broken references, ranges and containers with a telling message. A refused document must also
 * leave the scene graph as it was. The accessor test then loads one document holding many
 * accessors and reads them as floats or unsigned integers, separating bad requests from data that
 * is simply absent.
 */
#include <gtest/gtest.h>

#include <functional>

#include <tiny_gltf.h>

#include "engine/resource/gltf/accessor.hpp"
#include "engine/resource/gltf/document.hpp"
#include "engine/scene/scene.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_document_test {

using namespace gltf_test;

// One triangle mesh on one node: the base that each malformed case breaks.
GltfBuilder triangle_document() {
    // The helpers `mesh` and `node` take the members of a JSON object without its outer braces,
    // while the `materials` and `nodes` lists hold whole objects. Cases that append with one form
    // and overwrite with the other rely on this.
    GltfBuilder b;
    const int positions = b.vec3(triangle_positions());
    b.materials.push_back("{}");
    // Doubled braces are fmt escapes: with accessor 0 the text becomes
    // `"attributes":{"POSITION":0},"material":0`.
    b.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":0)", positions));
    b.node(R"("name":"Tri","mesh":0)");
    return b;
}

TEST(ImportDocument, ReadsGlbAndJsonAndKeepsImageSourcesUnread) {
    GltfBuilder b = triangle_document();
    b.images.push_back(R"({"uri":"data:image/png;base64,QUJD"})");
    b.images.push_back(fmt::format(R"({{"bufferView":0,"mimeType":"image/png"}})"));
    b.textures.push_back(R"({"source":1})");

    // The string from `glb()` is gone after this statement, so the checks below can use only what
    // the parse result holds itself.
    auto glb = parse_gltf(as_bytes(b.glb()));
    ASSERT_TRUE(glb) << glb.error().text;
    ASSERT_TRUE(glb->binary_chunk_offset);
    EXPECT_EQ(b.bin.size(), glb->binary_chunk_size);
    ASSERT_EQ(1u, glb->document.buffer_sources().size());
    // A buffer stored in the GLB chunk has no URI; that absence is what tells it apart from
    // external and data URI buffers.
    EXPECT_FALSE(glb->document.buffer_sources()[0].uri);
    const auto& model = glb->document.model();
    ASSERT_EQ(2u, model.images.size());
    EXPECT_EQ("data:image/png;base64,QUJD", model.images[0].uri);
    // In tinygltf, -1 means that no buffer view is named, so an image has either a URI or a view
    // index of 0 or more.
    EXPECT_EQ(-1, model.images[0].bufferView);
    // The pixel array stays empty because parsing leaves the image undecoded; the URI above
    // survives as text.
    EXPECT_TRUE(model.images[0].image.empty());
    EXPECT_EQ("", model.images[1].uri);
    EXPECT_EQ(0, model.images[1].bufferView);
    EXPECT_EQ("image/png", model.images[1].mimeType);

    GltfBuilder text;
    text.buffers.push_back(R"({"byteLength":4,"uri":"data:application/octet-stream;base64,AAAAAA=="})");
    auto json = parse_gltf(as_bytes(text.json()));
    ASSERT_TRUE(json) << json.error().text;
    EXPECT_FALSE(json->binary_chunk_offset);
    EXPECT_EQ("data:application/octet-stream;base64,AAAAAA==", json->document.buffer_sources()[0].uri.value());
}

TEST(ImportDocument, RefusesBrokenIndicesRangesAndContainers) {
    struct Case {
        const char* what;
        // Why it is refused, so that no case passes for another reason.
        const char* reason;
        // Builds the input on demand, so each case starts from its own fresh document.
        std::function<std::string()> bytes;
    };
    // Wraps an edit of the valid triangle document into a byte source. The inner lambda copies
    // `edit`, because the parameter no longer exists when the case finally runs. Each edit should
    // break one thing only, or another check could answer first.
    auto edited = [](std::function<void(GltfBuilder&)> edit) {
        return [edit] {
            GltfBuilder b = triangle_document();
            edit(b);
            return b.glb();
        };
    };
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Sixteen bytes cover the 12-byte GLB header but only half of the 8-byte chunk header after
    // it. For accessors, four float VEC3 need 48 bytes and one starting at byte 32 ends at 44,
    // both past the 36 bytes of three positions. An accessor with no buffer view has nothing to
    // bound its count, hence the separate limit that 2^30 elements exceed.
    const Case cases[] = {
        {"no glTF at all", "neither a GLB file nor JSON", [] { return std::string("hello, world"); }},
        {"deeply nested JSON", "nested too deeply", [deep] { return R"({"asset":{"version":"2.0"},"extras":)" + deep + "}"; }},
        {"GLB shorter than its header", "shorter than its header", [] { return GltfBuilder::glb_bytes("{}", "").substr(0, 16); }},
        {"GLB declaring more bytes than it has", "the header declares",
         [] {
             std::string glb = GltfBuilder::glb_bytes(R"({"asset":{"version":"2.0"}})", "");
             // Byte 8 is the low byte of the little-endian total length, so a file of a few dozen
             // bytes now claims 255.
             glb[8] = char(0xFF);
             return glb;
         }},
        {"node mesh", "mesh 5 does not exist", edited([](GltfBuilder& b) { b.node(R"("mesh":5)"); })},
        {"node skin", "skin 0 does not exist", edited([](GltfBuilder& b) { b.node(R"("skin":0)"); })},
        {"node child", "child 9 does not exist", edited([](GltfBuilder& b) { b.node(R"("children":[9])"); })},
        {"child cycle", "is its own ancestor", edited([](GltfBuilder& b) {
             // Node 0 leads to node 1 and back. Each has exactly one parent, so a check for shared
             // children alone would not notice the loop.
             b.nodes[0] = R"({"children":[1]})";
             b.node(R"("children":[0])");
         })},
        {"child of two parents", "is a child of both", edited([](GltfBuilder& b) {
             // Nodes 1 and 2 both claim node 0. There is no loop here, which keeps this case apart
             // from the cycle above.
             b.node(R"("children":[0])");
             b.node(R"("children":[0])");
         })},
        {"skin joint", "joint 7 does not exist", edited([](GltfBuilder& b) { b.skins.push_back(R"({"joints":[0,7]})"); })},
        {"skin matrices", "inverseBindMatrices names accessor 9", edited([](GltfBuilder& b) { b.skins.push_back(R"({"joints":[0],"inverseBindMatrices":9})"); })},
        {"accessor buffer view", "bufferView 4 does not exist", edited([](GltfBuilder& b) { b.accessor(4, FLOAT, 1, "VEC3"); })},
        {"accessor past its view", "lie outside bufferView 0", edited([](GltfBuilder& b) { b.accessor(0, FLOAT, 4, "VEC3"); })},
        {"accessor offset past its view", "from byte 32 lie outside", edited([](GltfBuilder& b) { b.accessor(0, FLOAT, 1, "VEC3", R"(,"byteOffset":32)"); })},
        {"unbacked accessor too large", "without a buffer view are too many", edited([](GltfBuilder& b) { b.accessor(-1, FLOAT, 1u << 30, "VEC3"); })},
        {"view past its buffer (64-bit wrap)", "lie outside buffer 0", edited([](GltfBuilder& b) {
             // The offset is 2^64 - 8, so adding the length of 16 in 64 bits wraps round to 8,
             // which would seem to fit the buffer. The range test must not rely on that plain sum.
             b.views.push_back(R"({"buffer":0,"byteOffset":18446744073709551608,"byteLength":16})");
         })},
        {"view of a missing buffer", "buffer 3 does not exist", edited([](GltfBuilder& b) { b.views.push_back(R"({"buffer":3,"byteLength":4})"); })},
        {"primitive attribute", "names accessor 12", edited([](GltfBuilder& b) { b.mesh(R"("attributes":{"POSITION":12})"); })},
        {"morph target", "morph target POSITION names accessor 8", edited([](GltfBuilder& b) { b.mesh(R"("attributes":{"POSITION":0},"targets":[{"POSITION":8}])"); })},
        {"texture source", "image 0 does not exist", edited([](GltfBuilder& b) { b.textures.push_back(R"({"source":0})"); })},
        {"texture sampler", "sampler 2 does not exist", edited([](GltfBuilder& b) {
             // The texture needs a valid image 0, otherwise the missing source would be reported
             // instead of the sampler. The file itself need not exist, as parsing does not open
             // it.
             b.images.push_back(R"({"uri":"a.png"})");
             b.textures.push_back(R"({"source":0,"sampler":2})");
         })},
        {"image buffer view", "image 0: bufferView 6", edited([](GltfBuilder& b) { b.images.push_back(R"({"bufferView":6,"mimeType":"image/png"})"); })},
        {"animation sampler", "sampler 1 does not exist", edited([](GltfBuilder& b) {
             // The only sampler is number 0 and its accessors exist, so the channel's sampler
             // index is the sole fault.
             b.animations.push_back(R"({"channels":[{"sampler":1,"target":{"node":0,"path":"translation"}}],)"
                                    R"("samplers":[{"input":0,"output":0}]})");
         })},
        {"animation target", "target node 4 does not exist", edited([](GltfBuilder& b) {
             b.animations.push_back(R"({"channels":[{"sampler":0,"target":{"node":4,"path":"translation"}}],)"
                                    R"("samplers":[{"input":0,"output":0}]})");
         })},
        {"animation accessor", "names a missing accessor", edited([](GltfBuilder& b) {
             // Input accessor 0 is the triangle's positions; output 5 is the one that does not
             // exist.
             b.animations.push_back(R"({"channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}],)"
                                    R"("samplers":[{"input":0,"output":5}]})");
         })},
    };
    for (const Case& c : cases) {
        const std::string bytes = c.bytes();
        auto parsed = parse_gltf(as_bytes(bytes));
        ASSERT_FALSE(parsed) << c.what;
        // A substring match lets the message add context, such as which node is at fault, without
        // loosening the reason.
        EXPECT_NE(std::string::npos, parsed.error().text.find(c.reason)) << c.what << ": " << parsed.error().text;
    }

    // Through the import, a broken document is the glTF error kind and adds
    // nothing to the graph.
    GltfBuilder b = triangle_document();
    b.nodes[0] = R"({"mesh":3})";
    Scene scene = Scene::create();
    auto imported = gltf::import_from_slice(b.glb(), std::nullopt, scene.graph, context_for("memory/bad.glb"));
    ASSERT_FALSE(imported);
    EXPECT_EQ(GltfLoadError::Kind::Gltf, imported.error().kind);
    EXPECT_EQ("node 0: mesh 3 does not exist", imported.error().text());
    // The single live node is the one a new scene starts with.
    EXPECT_EQ(1u, scene.graph.pool().alive_count());
}

TEST(ImportAccessor, ReadsConvertAppliesSparsePartsAndStayInsideLoadedBytes) {
    GltfBuilder b;
    // Two VEC2 elements interleaved with 4 bytes of padding: stride 12.
    const int strided = b.accessor(b.view_of(std::vector<float>{1, 2, -7, 3, 4, -7}, 12), FLOAT, 2, "VEC2");
    // Normalised bytes are divided by 255, so 51 reads as 0.2.
    const int bytes = b.accessor(b.view_of(std::vector<std::uint8_t>{255, 0, 51, 255}), UBYTE, 2, "VEC2",
                                 R"(,"normalized":true)");
    const int shorts = b.accessor(b.view_of(std::vector<std::uint16_t>{65535, 0}), USHORT, 1, "VEC2",
                                  R"(,"normalized":true)");
    const int raw_bytes = b.accessor(b.view_of(std::vector<std::uint8_t>{1, 2, 3, 4}), UBYTE, 2, "VEC2");
    const int base = b.view_of(std::vector<float>{1, 1, 1, 2, 2, 2, 3, 3, 3});
    // Indices and values pair up by position: the nines go to element 2 and the eights to element
    // 0, leaving element 1 untouched.
    const int indices = b.view_of(std::vector<std::uint16_t>{2, 0});
    const int values = b.view_of(std::vector<float>{9, 9, 9, 8, 8, 8});
    const std::string sparse = fmt::format(
        R"(,"sparse":{{"count":2,"indices":{{"bufferView":{},"componentType":{}}},"values":{{"bufferView":{}}}}})",
        indices, USHORT, values);
    const int patched = b.accessor(base, FLOAT, 3, "VEC3", sparse);
    // With no buffer view the base is all zeros, and the same patch gives eights, zeros, nines.
    const int zeros_patched = b.accessor(-1, FLOAT, 3, "VEC3", sparse);
    // The first sparse index is 2 but the accessor has one element, so only index 0 would be
    // valid. The document still loads; the fault shows when this accessor is read.
    const int bad_sparse = b.accessor(-1, FLOAT, 1, "VEC3",
                                      fmt::format(R"(,"sparse":{{"count":1,"indices":{{"bufferView":{},)"
                                                  R"("componentType":{}}},"values":{{"bufferView":{}}}}})",
                                                  indices, USHORT, values));
    const int unbacked = b.accessor(-1, FLOAT, 2, "VEC3");
    const Loaded doc = load_document(b.glb());
    using F = FloatComponents;
    auto floats = [&](int a, AccessorShape shape, F allowed) {
        return read_floats(doc.document(), doc.buffers, std::size_t(a), shape, allowed);
    };

    // The -7 padding must not appear: a reader that ignored the stride of 12 would return 1, 2,
    // -7, 3.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4}), floats(strided, AccessorShape::Vec2, F::Float).value().value());
    EXPECT_EQ((std::vector<float>{1, 0, 0.2f, 1}), floats(bytes, AccessorShape::Vec2, F::FloatOrUnitUnsigned).value().value());
    EXPECT_EQ((std::vector<float>{1, 0}), floats(shorts, AccessorShape::Vec2, F::FloatOrUnitUnsigned).value().value());
    EXPECT_EQ((std::vector<float>{8, 8, 8, 2, 2, 2, 9, 9, 9}), floats(patched, AccessorShape::Vec3, F::Float).value().value());
    EXPECT_EQ((std::vector<float>{8, 8, 8, 0, 0, 0, 9, 9, 9}),
              floats(zeros_patched, AccessorShape::Vec3, F::Float).value().value());
    // Results have two layers. `value()` opens the outer one, which holds errors, and the inner
    // optional is empty when the accessor is valid but has no stored data. The refusals below test
    // the outer layer instead.
    EXPECT_FALSE(floats(unbacked, AccessorShape::Vec3, F::Float).value());

    // Wrong type or component type, unnormalised bytes for floats, sparse
    // indices past the count: errors, not reads.
    EXPECT_FALSE(floats(strided, AccessorShape::Vec3, F::Float));
    EXPECT_FALSE(floats(bytes, AccessorShape::Vec2, F::Float));
    // Widening the allowed types does not help bytes that lack the normalised flag, since they are
    // plain integers.
    EXPECT_FALSE(floats(raw_bytes, AccessorShape::Vec2, F::FloatOrUnitUnsigned));
    EXPECT_FALSE(floats(bad_sparse, AccessorShape::Vec3, F::Float));
    auto as_unsigned = read_unsigned(doc.document(), doc.buffers, std::size_t(raw_bytes), AccessorShape::Vec2, 2);
    ASSERT_TRUE(as_unsigned && *as_unsigned);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), (*as_unsigned)->values);
    // The mirror case: same shape and component type as `raw_bytes`, but the normalised flag makes
    // them fractions, so they are refused as integers.
    EXPECT_FALSE(read_unsigned(doc.document(), doc.buffers, std::size_t(bytes), AccessorShape::Vec2, 2));

    // Buffers shorter than declared, or not loaded at all: nothing to read.
    const std::vector<GltfBuffer> short_buffers{GltfBuffer(std::string(8, '\0'))};
    // Eight bytes cannot cover the base data, so the read yields an empty optional and not an
    // error.
    EXPECT_FALSE(read_floats(doc.document(), short_buffers, std::size_t(patched), AccessorShape::Vec3, F::Float).value());
    // With an empty buffer list, buffer 0 itself is absent; this too has to end as nothing to
    // read.
    EXPECT_FALSE(read_floats(doc.document(), {}, std::size_t(strided), AccessorShape::Vec2, F::Float).value());
}

}  // namespace
}  // namespace quarn
