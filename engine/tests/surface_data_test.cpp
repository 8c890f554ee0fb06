/*
 * Checks vertex and triangle buffers, the geometry calculations built on them and the packing of
 * blend shapes into a texture, using small inputs whose results can be worked out by hand. Raw
 * bytes and a layout go into VertexBuffer::new_with_layout, which either refuses them with an
 * error text or yields a buffer that is read by usage and written through views. quad() joins such
 * a buffer with two triangles for the geometry tests. Modification counters count released views,
 * so the order of calls before a counter is read matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/packing.hpp>

#include "engine/scene/mesh/blend_shape.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace surface_data_test {

using U = VertexAttributeUsage;
using T = VertexAttributeDataType;

// Copies the floats bit for bit, four bytes each in the machine's own byte order, which is the
// form new_with_layout takes vertex data in.
std::vector<std::uint8_t> floats_to_bytes(std::initializer_list<float> values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

TEST(SurfaceVertexBuffer, StandardLayoutsHaveTheirSizesAndOffsets) {
    // The offsets are running sums of the attribute sizes. For the static layout 12 + 8 + 12 + 16
    // + 8 gives 56; the animated one replaces the last 8 bytes with 16 for the weights and 4 for
    // the indices, which gives 68.
    struct Case {
        std::span<const VertexAttributeDescriptor> layout;
        std::size_t size;
        std::vector<std::pair<U, std::uint8_t>> offsets;
    };
    const Case cases[] = {
        {static_vertex_layout(), 56, {{U::Position, 0}, {U::TexCoord0, 12}, {U::Normal, 20}, {U::Tangent, 32}, {U::TexCoord1, 48}}},
        {animated_vertex_layout(),
         68,
         {{U::Position, 0}, {U::TexCoord0, 12}, {U::Normal, 20}, {U::Tangent, 32}, {U::BoneWeight, 48}, {U::BoneIndices, 64}}},
    };
    for (const Case& c : cases) {
        auto vb = VertexBuffer::new_with_layout(c.layout, 4, std::vector<std::uint8_t>(4 * c.size));
        ASSERT_TRUE(vb);
        EXPECT_EQ(c.size, vb->vertex_size());
        for (auto [usage, offset] : c.offsets) {
            ASSERT_TRUE(vb->attribute(usage)) << to_string(usage);
            EXPECT_EQ(offset, vb->attribute(usage)->offset) << to_string(usage);
        }
        // One byte short of four vertices must be refused, not rounded down to three. For the
        // static layout the message names 224 and 223.
        auto short_data = VertexBuffer::new_with_layout(c.layout, 4, std::vector<std::uint8_t>(4 * c.size - 1));
        ASSERT_FALSE(short_data);
        EXPECT_EQ(fmt::format("Invalid data size. Expected {}, got {}.", 4 * c.size, 4 * c.size - 1),
                  short_data.error().text());
    }
}

TEST(SurfaceVertexBuffer, LayoutFaultsAreReportedInPairOrder) {
    using K = ValidationError::Kind;
    // The second case holds two faults, a repeated usage and a size of 5, and expects the
    // duplicate, so the comparison of that pair comes before the size check. The last two cases
    // hold a single attribute and therefore no pair, which leaves the size as the only fault; 0
    // and 5 lie just outside the range 1 to 4.
    struct Case {
        std::vector<VertexAttributeDescriptor> layout;
        K kind;
        std::string text;
    };
    const Case cases[] = {
        // Pair (0, 1) shares a location before (1, 2) shares a usage.
        {{{U::Position, T::F32, 3, 0, 0, false}, {U::Normal, T::F32, 3, 0, 0, false}, {U::Normal, T::F32, 3, 0, 2, false}},
         K::ConflictingShaderLocations,
         "Duplicate shader locations were found 0."},
        {{{U::Position, T::F32, 5, 0, 0, false}, {U::Position, T::F32, 3, 0, 1, false}},
         K::DuplicatedAttributeDescriptor,
         "A duplicate of a descriptor was found."},
        {{{U::Position, T::F32, 0, 0, 0, false}}, K::InvalidAttributeSize,
         "Invalid attribute size 0. Must be either 1, 2, 3 or 4"},
        {{{U::Position, T::F32, 5, 0, 0, false}}, K::InvalidAttributeSize,
         "Invalid attribute size 5. Must be either 1, 2, 3 or 4"},
    };
    for (const Case& c : cases) {
        // Zero vertices need zero bytes, so the data size cannot be what makes the call fail.
        auto vb = VertexBuffer::new_with_layout(c.layout, 0, {});
        ASSERT_FALSE(vb) << c.text;
        EXPECT_EQ(c.kind, vb.error().kind);
        EXPECT_EQ(c.text, vb.error().text());
    }
}

TEST(SurfaceVertexBuffer, LayoutHashFollowsTheLayoutOnly) {
    // An empty layout is valid: it gives vertices of no bytes and a hash of 0.
    auto empty = VertexBuffer::new_with_layout({}, 0, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(0u, empty->vertex_size());
    EXPECT_EQ(0u, empty->layout_hash());

    auto a = VertexBuffer::new_with_layout(static_vertex_layout(), 1, std::vector<std::uint8_t>(56));
    // Count and contents both differ from the first buffer, yet the hash must not change.
    auto b = VertexBuffer::new_with_layout(static_vertex_layout(), 2, std::vector<std::uint8_t>(112, 7));
    std::vector<VertexAttributeDescriptor> moved(static_vertex_layout().begin(), static_vertex_layout().end());
    // Only the shader location of the fifth descriptor changes. The new value must not be used by
    // another descriptor, or the buffer would be refused as having conflicting locations.
    moved[4].shader_location = 9;
    auto c = VertexBuffer::new_with_layout(moved, 1, std::vector<std::uint8_t>(56));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->layout_hash(), b->layout_hash());
    EXPECT_NE(a->layout_hash(), c->layout_hash());
}

TEST(SurfaceVertexBuffer, EveryReleasedViewCountsOneModification) {
    auto vb = VertexBuffer::new_with_layout(static_vertex_layout(), 1, std::vector<std::uint8_t>(56));
    ASSERT_TRUE(vb);
    EXPECT_EQ(0u, vb->modifications_counter());
    { auto view = vb->modify(); }
    EXPECT_EQ(1u, vb->modifications_counter());
    {
        // Two writes that succeed and two that fail share one view, and the counter still rises by
        // just one, when the view goes out of scope. The static layout has no BoneWeight, and 55
        // bytes are one short of a vertex, so those two calls return false and leave the vertex
        // count alone.
        auto view = vb->modify();
        EXPECT_TRUE(view.write_3_f32(0, U::Normal, {0, 0, 1}));
        EXPECT_FALSE(view.write_3_f32(0, U::BoneWeight, {1, 0, 0}));
        EXPECT_FALSE(view.push_vertex_raw(std::vector<std::uint8_t>(55)));
        EXPECT_TRUE(view.push_vertex_raw(std::vector<std::uint8_t>(56)));
    }
    EXPECT_EQ(2u, vb->modifications_counter());
    EXPECT_EQ(2u, vb->vertex_count());
    EXPECT_EQ(glm::vec3(0, 0, 1), vb->read_3_f32(0, U::Normal).value());
    auto missing = vb->read_3_f32(0, U::BoneWeight);
    ASSERT_FALSE(missing);
    EXPECT_EQ("No attribute with such usage: BoneWeight", missing.error().text());
    // With two vertices the valid indices are 0 and 1, so 2 is the first one past the end.
    EXPECT_FALSE(vb->read_3_f32(2, U::Position));

    TriangleBuffer triangles;
    {
        // The offset is added to each index as the triangle is stored, so a mesh appended after
        // ten vertices can keep its own numbering.
        auto view = triangles.modify();
        const TriangleDefinition t{{0, 1, 2}};
        view.push_triangles_with_offset(10, std::span(&t, 1));
    }
    ASSERT_EQ(1u, triangles.size());
    EXPECT_EQ((TriangleDefinition{{10, 11, 12}}), triangles.triangles()[0]);
    EXPECT_EQ(1u, triangles.modifications_counter());
}

// A unit quad in the XY plane, normals +Z, texture coordinates growing with
// x and y; its tangents are (1, 0, 0) with w = +1.
SurfaceData quad(std::span<const VertexAttributeDescriptor> layout = static_vertex_layout()) {
    std::vector<std::uint8_t> bytes;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        // Fourteen floats make one static vertex of 56 bytes: position, first texture coordinates,
        // normal, tangent, second texture coordinates. The tangent starts as zero, so a tangent
        // read later must have been calculated.
        auto v = floats_to_bytes({c[0], c[1], 0, c[0], c[1], 0, 0, 1, 0, 0, 0, 0, 0, 0});
        // A layout with a single descriptor is taken to be position only, and just the first 12
        // bytes of each vertex are kept. A caller passing another layout must match one of these
        // two strides.
        bytes.insert(bytes.end(), v.begin(), v.begin() + long(layout.size() == 1 ? 12 : 56));
    }
    auto vb = VertexBuffer::new_with_layout(layout, 4, std::move(bytes));
    EXPECT_TRUE(vb);
    return SurfaceData(std::move(*vb), TriangleBuffer(std::vector<TriangleDefinition>{{{0, 1, 2}}, {{0, 2, 3}}}));
}

TEST(SurfaceGeometry, TangentsOfAQuadFollowItsTextureCoordinates) {
    SurfaceData data = quad();
    ASSERT_TRUE(data.calculate_tangents());
    // From corner 0 to corner 1 both x and u grow by 1, which gives (1, 0, 0). The cross product
    // of normal and tangent is (0, 1, 0), the direction in which v grows, hence w = +1.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(glm::vec4(1, 0, 0, 1), data.vertex_buffer().read_4_f32(i, U::Tangent).value());
    // Read before calculate_normals runs, since that call modifies the buffer as well.
    EXPECT_EQ(1u, data.vertex_buffer().modifications_counter());

    ASSERT_TRUE(data.calculate_normals());
    EXPECT_EQ(glm::vec3(0, 0, 1), data.vertex_buffer().read_3_f32(1, U::Normal).value());
}

TEST(SurfaceGeometry, MissingAttributesFailAndDegenerateTrianglesAreLogged) {
    const VertexAttributeDescriptor position_only[] = {{U::Position, T::F32, 3, 0, 0, false}};
    SurfaceData bare = quad(position_only);
    auto normals = bare.calculate_normals();
    ASSERT_FALSE(normals);
    EXPECT_EQ("No attribute with such usage: Normal", normals.error().text());
    // The failed call had already opened its view, and releasing it counts even though no normal
    // was written.
    EXPECT_EQ(1u, bare.vertex_buffer().modifications_counter());
    auto tangents = bare.calculate_tangents();
    ASSERT_FALSE(tangents);
    EXPECT_EQ("No attribute with such usage: TexCoord0", tangents.error().text());
    // Still 1: the missing texture coordinates are reported without a further modification being
    // counted.
    EXPECT_EQ(1u, bare.vertex_buffer().modifications_counter());

    // All bytes are zero, so the three vertices coincide and the triangle has neither area nor
    // texture extent.
    auto vb = VertexBuffer::new_with_layout(static_vertex_layout(), 3, std::vector<std::uint8_t>(3 * 56));
    SurfaceData degenerate(std::move(*vb), TriangleBuffer(std::vector<TriangleDefinition>{{{0, 1, 2}}}));
    // The capture has to exist before the calculation, which succeeds and reports the triangle
    // only through the log.
    log::Capture logs;
    ASSERT_TRUE(degenerate.calculate_tangents());
    EXPECT_EQ(1u, logs.count("Degenerated triangle found when calculating tangents. Lighting may be incorrect! "
                             "Triangle indices: [0, 1, 2]"));
}

TEST(SurfaceGeometry, CopiesShareTheCacheSlotAndNewDataHasItsOwn) {
    SurfaceData a = quad();
    SurfaceData copy = a;
    SurfaceData other = quad();
    // Copies share one slot, so an index given through one copy is seen by the other. Surfaces
    // built separately must not share it, even with equal contents.
    EXPECT_EQ(a.shared_cache_index(), copy.shared_cache_index());
    EXPECT_NE(a.shared_cache_index(), other.shared_cache_index());
    EXPECT_FALSE(a.cache_index().is_assigned());
}

TEST(SurfaceBlendShapes, StorageTextureLaysOutTargetsAsSlices) {
    InputBlendShapeData smile{"Smile", 50.0f, {}, {}, {}};
    InputBlendShapeData empty{"Empty", 0.0f, {}, {}, {}};
    InputBlendShapeData blink{"Blink", 100.0f, {}, {}, {}};
    blink.positions[700] = to_half3(1.0f, 2.0f, 3.0f);
    blink.tangents[700] = to_half3(-1.0f, 0.0f, 0.5f);
    // Index 1020 lies past the 1000 vertices but inside the 2 * 512 = 1024 that the texture has
    // room for, so it is still stored.
    blink.normals[1020] = to_half3(4.0f, 0.0f, 0.0f);

    auto c = BlendShapesContainer::from_lists(1000, {smile, empty, blink});
    ASSERT_EQ(3u, c.blend_shapes.size());
    EXPECT_EQ((BlendShape{50.0f, "Smile"}), c.blend_shapes[0]);
    EXPECT_EQ((BlendShape{0.0f, "Empty"}), c.blend_shapes[1]);
    ASSERT_TRUE(c.blend_shape_storage);
    auto texture = c.blend_shape_storage->data();
    ASSERT_TRUE(texture);
    EXPECT_EQ(TexturePixelKind::RGB16F, texture->pixel_kind());
    // A row holds 512 vertices of three texels each, which makes 1536. 1000 vertices need two such
    // rows, and each of the three shapes takes one slice, the one without offsets included.
    EXPECT_EQ(1536u, texture->kind().width());
    EXPECT_EQ(2u, texture->kind().height());
    EXPECT_EQ(3u, texture->kind().depth());

    // Texel (x, y, z) holds three halves at ((z * H + y) * 3W + x) * 6.
    auto texel = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        // The 2 is the height of this texture and 1536 its width. Texel (564, 1, 2) starts at byte
        // ((2 * 2 + 1) * 1536 + 564) * 6 = 49464.
        HalfVec3 h;
        std::memcpy(h.data(), texture->data().data() + ((std::size_t(z) * 2 + y) * 1536 + x) * 6, 6);
        return glm::vec3(glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]));
    };
    // Vertex 700 is in row 1 at column 700 - 512 = 188, so its texels start at 3 * 188 = 564.
    // Position, normal and tangent follow in that order; the normal was not given and reads as
    // zero.
    EXPECT_EQ(glm::vec3(1, 2, 3), texel(564, 1, 2));
    EXPECT_EQ(glm::vec3(0, 0, 0), texel(565, 1, 2));
    EXPECT_EQ(glm::vec3(-1, 0, 0.5f), texel(566, 1, 2));
    EXPECT_EQ(glm::vec3(4, 0, 0), texel(3 * (1020 % 512) + 1, 1, 2));
    // The same vertex in the slice of the shape without offsets, showing that slices do not spill
    // into each other.
    EXPECT_EQ(glm::vec3(0, 0, 0), texel(564, 1, 1));

    struct Size {
        std::uint32_t vertices, width, height;
    };
    // Below 512 vertices the width shrinks to 3 * 300 = 900; one vertex more than a full row adds
    // a second row.
    for (const Size s : {Size{300, 900, 1}, Size{513, 1536, 2}}) {
        auto sized = BlendShapesContainer::from_lists(s.vertices, {smile});
        auto t = sized.blend_shape_storage->data();
        EXPECT_EQ(s.width, t->kind().width()) << s.vertices;
        EXPECT_EQ(s.height, t->kind().height()) << s.vertices;
    }
    // With no vertices there is nothing to store, but the shape stays in the list so that its name
    // and weight are kept.
    auto no_vertices = BlendShapesContainer::from_lists(0, {smile});
    EXPECT_EQ(1u, no_vertices.blend_shapes.size());
    EXPECT_FALSE(no_vertices.blend_shape_storage);
    EXPECT_FALSE(BlendShapesContainer::fits(512 * 16385, 1));
}

}  // namespace
}  // namespace quarn
