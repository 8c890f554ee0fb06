/*
 * Builds small glTF documents in memory, imports their meshes and checks the triangles, vertex
 * layouts, converted attributes, blend shapes and errors that come out. A test first adds
 * accessors to a GltfBuilder, because the primitive's JSON text names them by the index the
 * builder returns. meshes_of then serialises the builder, loads the result and calls
 * import_meshes; one_surface wraps that for one mesh with one primitive. Failures travel as the
 * error side of std::expected, so a test has to establish success before it looks inside a result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/resource/gltf/meshes.hpp"
#include "engine/resource/gltf/surface.hpp"
#include "foundation/log/log.hpp"
#include "gltf_test_support.hpp"

namespace quarn {
namespace gltf_mesh_test {

using namespace gltf_test;
using U = VertexAttributeUsage;
using Tri = TriangleDefinition;

// Vertex i is (i, i % 2, i / 2) with integer division, so vertex 5 is (5, 1, 2). The growing x
// keeps all vertices distinct.
std::vector<float> positions(std::size_t n) {
    std::vector<float> p;
    for (std::size_t i = 0; i < n; ++i) p.insert(p.end(), {float(i), float(i % 2), float(i / 2)});
    return p;
}

// The document's meshes with one default material per glTF material.
std::expected<std::vector<MeshData>, GltfLoadError> meshes_of(const GltfBuilder& b) {
    // Kept in a local because both the document and the buffers are read from it during the import
    // call below.
    const Loaded doc = load_document(b.glb());
    std::vector<MaterialResource> materials;
    // One entry per glTF material keeps the indices aligned: "material":0 in a primitive picks
    // element 0, and an index equal to the count is out of range.
    for (std::size_t i = 0; i < b.materials.size(); ++i) materials.push_back(MaterialResource::new_embedded(MaterialAsset()));
    return import_meshes(doc.document(), materials, doc.buffers);
}

// The one surface of the one mesh.
struct OneSurface {
    std::expected<std::vector<MeshData>, GltfLoadError> meshes;
    // Gives null when the import failed, when there is no mesh or when the mesh kept no surface,
    // so one ASSERT_TRUE covers all three. The raw pointer owns nothing; keep the OneSurface alive
    // while using it.
    const SurfaceData* data() const {
        if (!meshes || meshes->empty() || (*meshes)[0].surfaces.empty()) return nullptr;
        return (*(*meshes)[0].surfaces[0].data).data().get();
    }
};

// `primitive` is the inside of a primitive object without its braces, and its accessors must
// already be in `b`. Use a fresh builder for each call: a second call would append another mesh,
// while data() looks only at the first.
OneSurface one_surface(GltfBuilder& b, const std::string& primitive) {
    b.materials.push_back("{}");
    b.mesh(primitive + R"(,"material":0)");
    return {meshes_of(b)};
}

std::vector<Tri> triangles_of(const SurfaceData& d) {
    return {d.geometry_buffer().triangles().begin(), d.geometry_buffer().triangles().end()};
}

// Modes 4, 5 and 6 are glTF's triangles, strip and fan. In the five-vertex strip the middle
// triangle is {1, 3, 2}, not {1, 2, 3}, which keeps the winding the same along the strip. The fan
// puts its hub last, and its indices 7 to 10 show that triangles hold the looked-up vertex
// numbers, not positions in the index list.
TEST(ImportMesh, TopologiesGiveTheirTrianglesOrTheirErrors) {
    struct Case {
        int mode;
        std::size_t vertices;
        // Empty means that the primitive gets no "indices" member at all, so its vertices are
        // taken in order.
        std::vector<std::uint32_t> indices;
        std::vector<Tri> triangles;
        std::string error;
    };
    const Case cases[] = {
        {4, 6, {}, {{{0, 1, 2}}, {{3, 4, 5}}}, ""},
        {4, 7, {}, {}, "Cannot have 7 vertices triangles."},
        {4, 0, {}, {}, "Cannot have 0 vertices triangles."},
        {5, 5, {}, {{{0, 1, 2}}, {{1, 3, 2}}, {{2, 3, 4}}}, ""},
        {5, 2, {}, {}, "Cannot have 2 vertices triangle strip."},
        {6, 11, {7, 8, 9, 10}, {{{8, 9, 7}}, {{9, 10, 7}}}, ""},
        {6, 2, {}, {}, "Cannot have 2 vertices triangle fan."},
        {4, 3, {0, 1, 3}, {}, "Invalid index"},
        {9, 3, {}, {}, "Invalid mode"},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        // Keeps the binary chunk non-empty when there are no vertices.
        b.view_of(std::vector<float>{0.0f});
        // Doubled braces are fmt escapes for literal JSON braces; the single pairs are replaced by
        // the accessor index and the mode.
        std::string primitive = fmt::format(R"("attributes":{{"POSITION":{}}},"mode":{})", b.vec3(positions(c.vertices)), c.mode);
        if (!c.indices.empty()) primitive += fmt::format(R"(,"indices":{})", b.scalars(c.indices));
        const OneSurface s = one_surface(b, primitive);
        if (!c.error.empty()) {
            ASSERT_FALSE(s.meshes) << c.error;
            EXPECT_EQ(GltfLoadError::Kind::Surface, s.meshes.error().kind);
            EXPECT_EQ(c.error, s.meshes.error().text());
            // A refused primitive has no surface data, so the triangle checks below would have
            // nothing to read.
            continue;
        }
        ASSERT_TRUE(s.data()) << c.mode;
        EXPECT_EQ(c.triangles, triangles_of(*s.data())) << c.mode;
    }
}

// A normal or a first texture coordinate is enough to select the 56-byte static layout, while
// weights and joints select the 68-byte skinned one. A position alone stays at three floats, 12
// bytes.
TEST(ImportMesh, LayoutFollowsTheAttributesThatCanBeRead) {
    struct Case {
        const char* what;
        std::vector<std::string> attributes;  // of POSITION, NORMAL, TEXCOORD_0, WEIGHTS_0, JOINTS_0
        std::size_t vertex_size;
    };
    const Case cases[] = {
        {"skinned", {"POSITION", "WEIGHTS_0", "JOINTS_0"}, 68},
        {"static", {"POSITION", "NORMAL"}, 56},
        {"position only", {"POSITION"}, 12},
        {"texture coordinates keep the static layout", {"POSITION", "TEXCOORD_0"}, 56},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        std::vector<std::string> members;
        // Each branch writes three elements, one per vertex of the triangle, because differing
        // counts would be refused. The twelve joint bytes, for example, make three VEC4 values.
        for (const std::string& a : c.attributes) {
            int accessor = 0;
            if (a == "POSITION" || a == "NORMAL") accessor = b.vec3({0, 0, 1, 1, 0, 1, 0, 1, 1});
            if (a == "TEXCOORD_0") accessor = b.vec2({0, 0, 1, 0, 0, 1});
            if (a == "WEIGHTS_0") accessor = b.vec4({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
            if (a == "JOINTS_0") accessor = b.values(std::vector<std::uint8_t>(12, 0), UBYTE, "VEC4", 4);
            members.push_back(fmt::format(R"("{}":{})", a, accessor));
        }
        const OneSurface s = one_surface(b, R"("attributes":{)" + join(members) + "}");
        // error() may be called only when the import failed; a successful import without a surface
        // prints an empty detail instead.
        ASSERT_TRUE(s.data()) << c.what << ": " << (s.meshes ? "" : s.meshes.error().text());
        EXPECT_EQ(c.vertex_size, s.data()->vertex_buffer().vertex_size()) << c.what;
        // Picks the one case that has coordinates but no normals, where both vectors must be
        // generated. The edges run along +x and +y in the plane z = 1, which gives the normal (0,
        // 0, 1); u grows along +x, which gives the tangent (1, 0, 0).
        if (c.vertex_size == 56 && c.attributes.size() == 2 && c.attributes[1] == "TEXCOORD_0") {
            // Computed flat normals, then tangents.
            EXPECT_EQ(glm::vec3(0, 0, 1), s.data()->vertex_buffer().read_3_f32(0, U::Normal).value());
            EXPECT_EQ(glm::vec4(1, 0, 0, 1), s.data()->vertex_buffer().read_4_f32(0, U::Tangent).value());
        }
    }
}

TEST(ImportMesh, SkinnedAndStaticAttributesAreConvertedOrRefused) {
    // The attributes object stays open until the return, so that JOINTS_0 can be appended or left
    // out. Joints are 16-bit here to allow values that do not fit the single byte a vertex stores
    // for each bone.
    auto skinned = [](std::vector<std::uint16_t> joints, std::vector<std::uint8_t> weights, bool with_joints = true) {
        GltfBuilder b;
        std::string p = fmt::format(R"("attributes":{{"POSITION":{},"WEIGHTS_0":{})", b.vec3(triangle_positions()),
                                    b.values(weights, UBYTE, "VEC4", 4, R"(,"normalized":true)"));
        if (with_joints) p += fmt::format(R"(,"JOINTS_0":{})", b.values(joints, USHORT, "VEC4", 4));
        return one_surface(b, p + "}");
    };
    // Normalised bytes are divided by 255: 255 becomes 1 and 51 becomes 0.2. The third vertex's
    // weights sum to only 0.4, which shows whether the importer rescales them.
    const std::vector<std::uint8_t> weights{255, 0, 0, 0, 0, 255, 0, 0, 51, 51, 0, 0};
    // 255 is the largest joint that still fits a byte; the first failure case below uses 256. The
    // second vertex has four different joints, so a change in their order would show.
    const OneSurface kept = skinned({255, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}, weights);
    ASSERT_TRUE(kept.data());
    const VertexBuffer& vb = kept.data()->vertex_buffer();
    EXPECT_EQ(glm::vec4(1, 0, 0, 0), vb.read_4_f32(0, U::BoneWeight).value());
    // Not renormalised.
    EXPECT_EQ(glm::vec4(0.2f, 0.2f, 0, 0), vb.read_4_f32(2, U::BoneWeight).value());
    // Skips one whole 68-byte vertex and then 64 bytes to reach the four bone index bytes of
    // vertex 1.
    const std::uint8_t* indices = vb.raw_data().data() + 68 + 64;
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3, 4}), std::vector<std::uint8_t>(indices, indices + 4));
    // The highest joint of the surface's vertices, here from vertex 0. It is kept so that a skin
    // with too few joints can be refused later.
    EXPECT_EQ(std::optional<std::uint8_t>(255), (*kept.meshes)[0].max_bone_index[0]);

    struct Failure {
        const char* what;
        OneSurface surface;
        std::string text;
    };
    // The imports run while this array is initialised. "short joints" supplies four values, a
    // single VEC4, against three vertices.
    const Failure failures[] = {
        {"joint 256", skinned({256, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, weights), "Invalid bone index"},
        {"no joints", skinned({}, weights, false), "Missing bone index"},
        {"short joints", skinned({0, 0, 0, 0}, weights), "Count mismatch"},
    };
    for (const Failure& f : failures) {
        ASSERT_FALSE(f.surface.meshes) << f.what;
        EXPECT_EQ(f.text, f.surface.meshes.error().text()) << f.what;
    }

    GltfBuilder b;
    // One normal for three positions is an error; a short list of normals is not padded.
    const OneSurface short_normals = one_surface(
        b, fmt::format(R"("attributes":{{"POSITION":{},"NORMAL":{}}})", b.vec3(triangle_positions()), b.vec3({0, 0, 1})));
    ASSERT_FALSE(short_normals.meshes);
    EXPECT_EQ("Count mismatch", short_normals.meshes.error().text());

    GltfBuilder c;
    // A short second coordinate set is accepted, unlike short normals: vertex 0 gets the one value
    // given and vertex 2 stays zero.
    const OneSurface short_uv1 = one_surface(
        c, fmt::format(R"("attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_1":{}}})", c.vec3(triangle_positions()),
                       c.vec3({0, 0, 1, 0, 0, 1, 0, 0, 1}), c.vec2({0.5f, 0.25f})));
    ASSERT_TRUE(short_uv1.data());
    EXPECT_EQ(glm::vec2(0.5f, 0.25f), short_uv1.data()->vertex_buffer().read_2_f32(0, U::TexCoord1).value());
    EXPECT_EQ(glm::vec2(0, 0), short_uv1.data()->vertex_buffer().read_2_f32(2, U::TexCoord1).value());
    // Named NORMAL without TEXCOORD_0: no tangents are computed.
    EXPECT_EQ(glm::vec4(0), short_uv1.data()->vertex_buffer().read_4_f32(0, U::Tangent).value());

    GltfBuilder d;
    const OneSurface missing = one_surface(d, R"("attributes":{})");
    ASSERT_FALSE(missing.meshes);
    EXPECT_EQ("Missing position", missing.meshes.error().text());

    GltfBuilder e;
    // Nine bytes give three VEC3 elements, so the count is right and the component type is what
    // gets refused. The error kind is Gltf, not Surface.
    const OneSurface byte_positions =
        one_surface(e, fmt::format(R"("attributes":{{"POSITION":{}}})", e.values(std::vector<std::uint8_t>(9), UBYTE, "VEC3", 3)));
    ASSERT_FALSE(byte_positions.meshes);
    EXPECT_EQ(GltfLoadError::Kind::Gltf, byte_positions.meshes.error().kind);
}

// Here the normals come from the document and only the tangents are computed. Vertex 1 is read so
// that a result written to the first vertex alone would not pass.
TEST(ImportMesh, StaticPrimitiveGetsTangentsComputedFromItsNormalsAndCoordinates) {
    GltfBuilder b;
    const OneSurface s = one_surface(
        b, fmt::format(R"("attributes":{{"POSITION":{},"NORMAL":{},"TEXCOORD_0":{}}})", b.vec3(triangle_positions()),
                       b.vec3({0, 0, 1, 0, 0, 1, 0, 0, 1}), b.vec2({0, 0, 1, 0, 0, 1})));
    ASSERT_TRUE(s.data());
    EXPECT_EQ(glm::vec4(1, 0, 0, 1), s.data()->vertex_buffer().read_4_f32(1, U::Tangent).value());
    EXPECT_EQ(glm::vec3(0, 0, 1), s.data()->vertex_buffer().read_3_f32(1, U::Normal).value());
}

// Weights are scaled to percent, so 0.5 becomes 50. One entry that is not a string discards the
// whole name list with a warning, and each shape is then named by its index. A list that is merely
// short keeps its names and fills the rest with indices, without a warning.
TEST(ImportMesh, MorphTargetsBecomeNamedWeightedBlendShapes) {
    struct Case {
        const char* what;
        std::string extras;
        std::vector<BlendShape> shapes;
        bool warned;
    };
    const Case cases[] = {
        {"names", R"("extras":{"targetNames":["Smile","Blink"]})", {{50, "Smile"}, {100, "Blink"}}, false},
        {"a number among the names", R"("extras":{"targetNames":["Smile",3]})", {{50, "0"}, {100, "1"}}, true},
        {"names that are no list", R"("extras":{"targetNames":"Smile"})", {{50, "0"}, {100, "1"}}, true},
        {"no names", R"("extras":{"other":1})", {{50, "0"}, {100, "1"}}, false},
        {"one name", R"("extras":{"targetNames":["Smile"]})", {{50, "Smile"}, {100, "1"}}, false},
    };
    for (const Case& c : cases) {
        GltfBuilder b;
        const int pos = b.vec3(triangle_positions());
        // Only the y of the second vertex moves. The negative zeros here and in `still` must not
        // count as movement.
        const int moved = b.vec3({0, 0, 0, 0, 1, 0, -0.0f, 0, 0});
        const int still = b.vec3({0, 0, 0, -0.0f, 0, 0, 0, 0, 0});
        b.materials.push_back("{}");
        b.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":0,"targets":[{{"POSITION":{}}},{{"POSITION":{}}}])",
                           pos, moved, still),
               R"(,"weights":[0.5,1],)" + c.extras);
        // Must exist before the import runs, or the warning would be missed.
        log::Capture logs;
        auto meshes = meshes_of(b);
        ASSERT_TRUE(meshes) << c.what << ": " << meshes.error().text();
        EXPECT_EQ(c.shapes, (*meshes)[0].blend_shapes) << c.what;
        EXPECT_EQ(c.warned, logs.contains("glTF: Unable to extract blend shape names from JSON: ")) << c.what;

        auto data = (*(*meshes)[0].surfaces[0].data).data();
        ASSERT_TRUE(data->blend_shapes_container());
        // Vertex 1 of target 0 moved; everything else, -0 included, is zero.
        auto storage = data->blend_shapes_container()->blend_shape_storage->data();
        const auto texels = storage->data();
        std::size_t non_zero = 0;
        // Walks the storage as 16-bit half floats. memcpy reads each one without assuming that the
        // byte data is aligned for them.
        for (std::size_t i = 0; i < texels.size(); i += 2) {
            std::uint16_t h;
            std::memcpy(&h, texels.data() + i, 2);
            // The mask drops the sign bit, so negative zero, 0x8000, counts as zero.
            non_zero += (h & 0x7FFF) != 0;
        }
        EXPECT_EQ(1u, non_zero) << c.what;
    }
}

TEST(ImportMesh, PrimitivesWithoutMaterialOrTrianglesGetNoSurface) {
    GltfBuilder b;
    const int pos = b.vec3(triangle_positions());
    const int target = b.vec3({0, 1, 0, 0, 0, 0, 0, 0, 0});
    b.materials.push_back("{}");
    const std::string plain = fmt::format(R"({{"attributes":{{"POSITION":{}}},"material":0}})", pos);
    const std::string morphed =
        fmt::format(R"({{"attributes":{{"POSITION":{}}},"material":0,"targets":[{{"POSITION":{}}}]}})", pos, target);
    // Whole mesh objects are assigned directly because some of them need two primitives. The first
    // mesh pairs a point primitive, mode 0, with a triangle; the second has no material; the third
    // puts a plain primitive before a morphed one.
    b.meshes = {
        fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":{}}},"mode":0,"material":0}},{}]}})", pos, plain),
        fmt::format(R"({{"primitives":[{{"attributes":{{"POSITION":{}}}}}]}})", pos),
        fmt::format(R"({{"primitives":[{},{}]}})", plain, morphed),
    };
    auto meshes = meshes_of(b);
    ASSERT_TRUE(meshes) << meshes.error().text();
    ASSERT_EQ(3u, meshes->size());
    EXPECT_EQ(1u, (*meshes)[0].surfaces.size());
    // A mesh whose primitives are all skipped still takes its place in the result, so mesh indices
    // keep matching the document.
    EXPECT_TRUE((*meshes)[1].surfaces.empty());
    EXPECT_TRUE((*meshes)[1].blend_shapes.empty());
    // The first kept surface decides the mesh's blend shapes.
    EXPECT_EQ(2u, (*meshes)[2].surfaces.size());
    EXPECT_TRUE((*meshes)[2].blend_shapes.empty());
    // Every surface has its own data, already loaded, marked changed.
    const Surface& first = (*meshes)[2].surfaces[0];
    // Both primitives read the same position accessor, yet their resources must not be shared.
    EXPECT_NE(first.data->resource_uuid(), (*meshes)[2].surfaces[1].data->resource_uuid());
    EXPECT_TRUE(first.data->is_ok());
    EXPECT_TRUE(first.data->kind().is_external());
    EXPECT_TRUE(first.data.is_modified());
    EXPECT_TRUE(first.material.is_modified());

    GltfBuilder past;
    past.materials.push_back("{}");
    // Only material 0 exists. Naming a missing material fails the import, whereas naming none just
    // skips the primitive.
    past.mesh(fmt::format(R"("attributes":{{"POSITION":{}}},"material":1)", past.vec3(triangle_positions())));
    auto invalid = meshes_of(past);
    ASSERT_FALSE(invalid);
    // A vertex index out of range gives the same text under the kind Surface, so the kind is what
    // tells the two errors apart.
    EXPECT_EQ(GltfLoadError::Kind::InvalidIndex, invalid.error().kind);
    EXPECT_EQ("Invalid index", invalid.error().text());
}

}  // namespace
}  // namespace quarn
