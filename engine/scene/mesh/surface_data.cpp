/*
 * Builds surface geometry from raw meshes or empty reserved buffers, derives normals and tangents,
 * applies matrices, and reads or writes the stored form. The geometry methods share one pattern:
 * triangles index into the vertex buffer, values are read by attribute usage, and results go back
 * through the view from modify(). Tangents are built against the stored normals, so those must be
 * filled in first. A failed vertex read or write is returned to the caller, while an out-of-range
 * index met during a calculation is treated as a broken invariant.
 */
#include "engine/scene/mesh/surface_data.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

namespace {

// Valid indices run from 0 to vertex_count - 1, so with no vertices every triangle fails. `what`
// names the calling method in the message.
void check_triangle(const TriangleDefinition& t, std::uint32_t vertex_count, std::string_view what) {
    for (std::uint32_t i : t.indices)
        if (i >= vertex_count)
            invariant_failed("SurfaceData::{}: triangle indices are below the vertex count {}, got {}", what,
                             vertex_count, i);
}

std::string vec_text(const glm::vec3& v) { return fmt::format("[{}, {}, {}]", v.x, v.y, v.z); }

}  // namespace

Uuid SurfaceData::static_type_uuid() {
    static const Uuid id = Uuid::from_literal("8a23a414-e66d-4e12-9628-92c6ab49c2f0");
    return id;
}

std::expected<void, VertexFetchError> SurfaceData::calculate_normals() {
    const std::uint32_t count = vertex_buffer_.vertex_count();
    VertexBufferRefMut view = vertex_buffer_.modify();
    for (const TriangleDefinition& t : geometry_buffer_.triangles()) {
        check_triangle(t, count, "calculate_normals");
        glm::vec3 p[3];
        for (std::size_t k = 0; k < 3; ++k) {
            auto pos = view.buffer().read_3_f32(t[k], VertexAttributeUsage::Position);
            if (!pos) return std::unexpected(pos.error());
            p[k] = *pos;
        }
        // The cross product points to the side from which the corners run counter-clockwise:
        // (0,0,0), (1,0,0), (1,1,0) gives (0,0,1). Its length is twice the triangle's area, hence
        // the division.
        const glm::vec3 c = glm::cross(p[1] - p[0], p[2] - p[0]);
        const glm::vec3 normal = c / glm::length(c);
        for (std::size_t k = 0; k < 3; ++k)
            if (auto w = view.write_3_f32(t[k], VertexAttributeUsage::Normal, normal); !w) return w;
    }
    return {};
}

std::expected<void, VertexFetchError> SurfaceData::calculate_tangents() {
    using Usage = VertexAttributeUsage;
    const std::uint32_t count = vertex_buffer_.vertex_count();
    // Per-vertex sums of the directions in which u (tan1) and v (tan2) grow. Triangles sharing a
    // vertex add to the same slot, which smooths the tangent across them.
    std::vector<glm::vec3> tan1(count, glm::vec3(0.0f));
    std::vector<glm::vec3> tan2(count, glm::vec3(0.0f));
    const VertexBuffer& vb = vertex_buffer_;

    for (const TriangleDefinition& t : geometry_buffer_.triangles()) {
        // Must run before the sums below, which are indexed by the triangle's raw vertex numbers.
        check_triangle(t, count, "calculate_tangents");
        glm::vec3 p[3];
        glm::vec2 w[3];
        for (std::size_t k = 0; k < 3; ++k) {
            auto pos = vb.read_3_f32(t[k], Usage::Position);
            if (!pos) return std::unexpected(pos.error());
            p[k] = *pos;
        }
        if (p[0] == p[1] || p[0] == p[2] || p[1] == p[2])
            EngineLog::warn(fmt::format("Degenerated triangle found when calculating tangents. Lighting may be "
                                        "incorrect! Triangle indices: [{}, {}, {}]. Triangle vertices: {} {} {}",
                                        t[0], t[1], t[2], vec_text(p[0]), vec_text(p[1]), vec_text(p[2])));
        for (std::size_t k = 0; k < 3; ++k) {
            auto uv = vb.read_2_f32(t[k], Usage::TexCoord0);
            if (!uv) return std::unexpected(uv.error());
            w[k] = *uv;
        }
        const float x1 = p[1].x - p[0].x, x2 = p[2].x - p[0].x;
        const float y1 = p[1].y - p[0].y, y2 = p[2].y - p[0].y;
        const float z1 = p[1].z - p[0].z, z2 = p[2].z - p[0].z;
        const float s1 = w[1].x - w[0].x, s2 = w[2].x - w[0].x;
        const float t1 = w[1].y - w[0].y, t2 = w[2].y - w[0].y;
        // Inverse of the triangle's determinant in texture space. Corners (0,0), (1,0), (1,1) with
        // uv (0,1), (1,1), (1,0) give s1=1, t1=0, s2=1, t2=-1, so r=-1, sdir=(1,0,0) and
        // tdir=(0,-1,0): u grows along +X and v along -Y.
        const float r = 1.0f / (s1 * t2 - s2 * t1);
        const glm::vec3 sdir((t2 * x1 - t1 * x2) * r, (t2 * y1 - t1 * y2) * r, (t2 * z1 - t1 * z2) * r);
        const glm::vec3 tdir((s1 * x2 - s2 * x1) * r, (s1 * y2 - s2 * y1) * r, (s1 * z2 - s2 * z1) * r);
        for (std::size_t k = 0; k < 3; ++k) {
            tan1[t[k]] += sdir;
            tan2[t[k]] += tdir;
        }
    }

    // The mutable view is opened only after every triangle has been read, so an error in the first
    // pass leaves the vertices untouched.
    VertexBufferRefMut view = vertex_buffer_.modify();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto n = view.buffer().read_3_f32(i, Usage::Normal);
        if (!n) return std::unexpected(n.error());
        const glm::vec3 t = tan1[i];
        // Gram-Schmidt step: subtracts the part of the summed tangent that lies along the normal.
        // It cancels exactly only for a normal of unit length.
        const glm::vec3 g = t - *n * glm::dot(*n, t);
        const float length = glm::length(g);
        // A vertex that no triangle uses has a zero sum and gets the fixed direction (0, 1, 0). A
        // NaN length also fails the comparison and takes the same fallback.
        const glm::vec3 tangent = length > std::numeric_limits<float>::epsilon() ? g / length : glm::vec3(0, 1, 0);
        const float side = glm::dot(glm::cross(*n, t), tan2[i]);
        // Stored in w: 1 when normal x tangent agrees with the direction of growing v, -1 when it
        // opposes it. The sign bit decides, so -0.0 gives -1, and a NaN is passed on as it is.
        const float handedness = std::isnan(side) ? side : std::signbit(side) ? -1.0f : 1.0f;
        if (auto wr = view.write_4_f32(i, Usage::Tangent, glm::vec4(tangent, handedness)); !wr) return wr;
    }
    return {};
}

SurfaceData SurfaceData::from_raw_mesh(RawMesh<StaticVertex> mesh) {
    std::vector<std::uint8_t> bytes(mesh.vertices.size() * sizeof(StaticVertex));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(bytes.data(), mesh.vertices.data(), bytes.size());
    auto vertices = VertexBuffer::new_with_layout(static_vertex_layout(), std::uint32_t(mesh.vertices.size()),
                                                  std::move(bytes));
    if (!vertices)
        invariant_failed("SurfaceData::from_raw_mesh: static vertices fit their layout, got {}", vertices.error().text());
    return SurfaceData(std::move(*vertices), TriangleBuffer(std::move(mesh.triangles)));
}

SurfaceData SurfaceData::with_reserved_layout(std::span<const VertexAttributeDescriptor> layout,
                                              std::size_t vertex_bytes, std::size_t triangles) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(vertex_bytes);
    auto vertices = VertexBuffer::new_with_layout(layout, 0, std::move(bytes));
    if (!vertices)
        invariant_failed("SurfaceData::with_reserved_layout: the layout is valid, got {}", vertices.error().text());
    // Moving the vector into the TriangleBuffer keeps its capacity, so the first `triangles`
    // pushes need no reallocation.
    std::vector<TriangleDefinition> list;
    list.reserve(triangles);
    return SurfaceData(std::move(*vertices), TriangleBuffer(std::move(list)));
}

std::expected<void, VertexFetchError> SurfaceData::transform_geometry(const glm::mat4& m) {
    using Usage = VertexAttributeUsage;
    // The inverse transpose keeps normals perpendicular under uneven scale. Scaling x by 2 turns
    // the normal (1,1,0) into (0.5,1,0) and the surface direction (1,-1,0) into (2,-1,0), whose
    // dot product is still 0. Taking the 3x3 part drops the translation. The exact zero test
    // avoids inverting a singular matrix.
    const glm::mat3 normal_matrix =
        glm::determinant(m) == 0.0f ? glm::mat3(0.0f) : glm::mat3(glm::transpose(glm::inverse(m)));
    VertexBufferRefMut view = vertex_buffer_.modify();
    for (std::uint32_t i = 0; i < view.buffer().vertex_count(); ++i) {
        auto p = view.buffer().read_3_f32(i, Usage::Position);
        if (!p) return std::unexpected(p.error());
        glm::vec4 q = m * glm::vec4(*p, 1.0f);
        glm::vec3 moved(q);
        // For an affine matrix w is 1 and this changes nothing; a projective one needs the divide.
        // A point with w = 0 keeps its undivided coordinates.
        if (q.w != 0.0f) moved /= q.w;
        if (auto w = view.write_3_f32(i, Usage::Position, moved); !w) return w;
        auto n = view.buffer().read_3_f32(i, Usage::Normal);
        if (!n) return std::unexpected(n.error());
        // Vertices are rewritten in place one at a time, so an error here leaves the earlier
        // vertices, and this one's position, already transformed.
        if (auto w = view.write_3_f32(i, Usage::Normal, normal_matrix * *n); !w) return w;
        auto t = view.buffer().read_4_f32(i, Usage::Tangent);
        if (!t) return std::unexpected(t.error());
        if (auto w = view.write_4_f32(i, Usage::Tangent, glm::vec4(normal_matrix * glm::vec3(*t), t->w)); !w) return w;
    }
    return {};
}

void SurfaceData::describe_fields(Describer& d) {
    d.type("quarn_impl::scene::mesh::surface::SurfaceData",
           meta::Doc{" Data source of a surface. Each surface can share same data source, this is used in instancing "
                     "technique to render multiple instances of same model at different places."});
    d.field("vertex_buffer", vertex_buffer_, meta::Display{"Vertex Buffer"});
    d.field("geometry_buffer", geometry_buffer_, meta::Display{"Geometry Buffer"});
    // Transient, in line with the stored form, which holds the two buffers alone.
    d.field("blend_shapes_container", blend_shapes_container_, meta::Display{"Blend Shapes Container"},
            meta::Transient{});
}

VisitResult SurfaceData::visit(std::string_view name, FieldVisitor& v) {
    QUARN_VISIT_TRY(ResourceData::visit(name, v));
    // Only a read can bring in foreign indices. They are checked once both buffers are filled,
    // because neither knows the other's size, and a bad one comes back as an ordinary error
    // instead of reaching check_triangle later.
    if (!v.is_reading()) return {};
    const std::uint32_t count = vertex_buffer_.vertex_count();
    for (const TriangleDefinition& t : geometry_buffer_.triangles())
        for (std::uint32_t i : t.indices)
            if (i >= count)
                return std::unexpected(FieldVisitError::custom(
                    fmt::format("A triangle names vertex {}, but the surface has {} vertices", i, count)));
    return {};
}

std::expected<void, std::string> SurfaceData::save(const std::filesystem::path& path) {
    FieldVisitor visitor;
    // The whole tree is built in memory first, so a failed visit returns before the file is
    // touched.
    if (auto r = visit("SurfaceData", visitor); !r) return std::unexpected(r.error().message());
    if (auto r = visitor.save_text_to_file(path); !r) return std::unexpected(r.error().message());
    return {};
}

}  // namespace quarn
