/*
 * Merges draw data into batches, looked up by a hash of the vertex layout and the material's
 * identity. Whole surfaces arrive through push, which copies their vertices and moves the copies
 * by the instance's world transform. Loose triangles arrive through push_triangles, where the
 * callback writes into the batch's buffers and no transform is applied. The vertex helpers work on
 * raw bytes: the layout is first reduced to a few byte offsets, which then serve for the whole run
 * of vertices.
 */
#include "engine/scene/mesh/batch_container.hpp"

#include <cstring>

#include "foundation/log/fatal.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

namespace {

constexpr std::size_t BATCH_VERTEX_BYTES = 4096;
constexpr std::size_t BATCH_TRIANGLES = 4096;

std::uint64_t material_key(const MaterialResource& m) { return std::uint64_t(m.untyped().identity_hash()); }

// Byte offsets within one vertex; -1 marks an attribute that is missing or has another shape and
// is therefore left alone.
struct VertexTransformPlan {
    int position = -1;
    int normal = -1;
    int tangent = -1;
};

// The width matters because load3 and store3 copy twelve raw bytes, which is three components of
// four bytes.
bool has_4_byte_components(const VertexAttribute& a, std::uint8_t count) {
    return a.size == count && component_size(a.data_type) == 4;
}

VertexTransformPlan plan_for(std::span<const VertexAttribute> layout) {
    VertexTransformPlan plan;
    for (const VertexAttribute& a : layout) {
        if (a.usage == VertexAttributeUsage::Position && has_4_byte_components(a, 3)) plan.position = a.offset;
        if (a.usage == VertexAttributeUsage::Normal && has_4_byte_components(a, 3)) plan.normal = a.offset;
        if (a.usage == VertexAttributeUsage::Tangent && has_4_byte_components(a, 4)) plan.tangent = a.offset;
    }
    return plan;
}

// Copied with memcpy because an attribute may start at a byte address that is not aligned for a
// float.
glm::vec3 load3(const std::uint8_t* p) {
    glm::vec3 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store3(std::uint8_t* p, const glm::vec3& v) { std::memcpy(p, &v, sizeof v); }

// d is the w that the matrix's bottom row gives a direction whose own w is 0. Dividing before the
// basis is applied equals dividing after it, as the basis is linear. When d is 0 the direction is
// not divided.
glm::vec3 transform_direction(const glm::mat4& m, const glm::mat3& basis, glm::vec3 dir) {
    const float d = m[0][3] * dir.x + m[1][3] * dir.y + m[2][3] * dir.z;
    if (d != 0.0f) dir /= d;
    return basis * dir;
}

void apply(std::uint8_t* vertex, const VertexTransformPlan& plan, const glm::mat4& m, const glm::mat3& basis) {
    if (plan.position >= 0) {
        const glm::vec4 q = m * glm::vec4(load3(vertex + plan.position), 1.0f);
        store3(vertex + plan.position, q.w != 0.0f ? glm::vec3(q) / q.w : glm::vec3(q));
    }
    if (plan.normal >= 0) store3(vertex + plan.normal, transform_direction(m, basis, load3(vertex + plan.normal)));
    // Three components are loaded and stored, so the tangent's fourth keeps its value.
    if (plan.tangent >= 0) store3(vertex + plan.tangent, transform_direction(m, basis, load3(vertex + plan.tangent)));
}

}  // namespace

void transform_vertex(std::span<std::uint8_t> vertex, std::span<const VertexAttribute> layout, const glm::mat4& m) {
    // Passing the whole span as the stride makes it a run of one vertex; an empty span returns
    // early there.
    transform_vertices(vertex, vertex.size(), layout, m);
}

void transform_vertices(std::span<std::uint8_t> vertices, std::size_t vertex_size,
                        std::span<const VertexAttribute> layout, const glm::mat4& m) {
    // A zero stride would divide by zero when the end is computed.
    if (vertex_size == 0) return;
    const VertexTransformPlan plan = plan_for(layout);
    const glm::mat3 basis(m);
    const bool affine = m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f;
    // Rounded down to whole vertices so that the loops, which test for equality, land exactly on
    // the end. With 100 bytes and a stride of 32 it stops at 96, and the last 4 bytes stay
    // untouched.
    std::uint8_t* const end = vertices.data() + vertices.size() / vertex_size * vertex_size;
    if (!affine) {
        for (std::uint8_t* v = vertices.data(); v != end; v += vertex_size) apply(v, plan, m, basis);
        return;
    }
    // The common case: w stays 1 and directions need no division.
    const glm::vec3 translation(m[3]);
    // With all three attributes present, the loop needs no test per vertex.
    if (plan.position >= 0 && plan.normal >= 0 && plan.tangent >= 0) {
        for (std::uint8_t* v = vertices.data(); v != end; v += vertex_size) {
            store3(v + plan.position, basis * load3(v + plan.position) + translation);
            store3(v + plan.normal, basis * load3(v + plan.normal));
            store3(v + plan.tangent, basis * load3(v + plan.tangent));
        }
        return;
    }
    for (std::uint8_t* v = vertices.data(); v != end; v += vertex_size) {
        if (plan.position >= 0) store3(v + plan.position, basis * load3(v + plan.position) + translation);
        if (plan.normal >= 0) store3(v + plan.normal, basis * load3(v + plan.normal));
        if (plan.tangent >= 0) store3(v + plan.tangent, basis * load3(v + plan.tangent));
    }
}

void append_transformed(VertexBufferRefMut& vertices, TriangleBufferRefMut& triangles, const SurfaceData& source,
                        const glm::mat4& m) {
    const VertexBuffer& from = source.vertex_buffer();
    // Read before the append, since it becomes the index offset. With 100 vertices already there,
    // a source triangle (0, 1, 2) is stored as (100, 101, 102).
    const std::uint32_t start = vertices.buffer().vertex_count();
    if (vertices.buffer().vertex_size() != from.vertex_size()) invariant_failed("Vertex size must match!");
    if (from.vertex_count() > 0) {
        auto appended = vertices.extend_from_slice(from.raw_data());
        if (!appended) invariant_failed("Vertex size must match!");
        // Just the appended range is moved. Earlier vertices have already had their own transform
        // and would be moved twice.
        transform_vertices(*appended, from.vertex_size(), from.layout(), m);
    }
    triangles.push_triangles_with_offset(start, source.geometry_buffer().triangles());
}

void BatchContainer::push_triangles(DynamicSurfaceCache&, std::span<const VertexAttributeDescriptor> layout,
                                    const MaterialResource& material, RenderPath, std::uint64_t, ErasedPoolHandle,
                                    TriangleFill fill) {
    // This method and push share a batch for the same layout and material only if hash_descriptors
    // feeds the hasher the same sequence as the loop in push.
    FxHasher h;
    hash_descriptors(h, layout);
    h.write_u64(material_key(material));
    auto [it, fresh] = batches.try_emplace(h.finish());
    if (fresh)
        it->second = Batch{SurfaceResource::new_embedded(
                               SurfaceData::with_reserved_layout(layout, BATCH_VERTEX_BYTES, BATCH_TRIANGLES)),
                           material};
    auto data = it->second.data.data();
    // If the surface data cannot be had, fill is not called and these triangles are dropped
    // without an error.
    if (!data) return;
    VertexBufferRefMut vertices = data->modify_vertex_buffer();
    TriangleBufferRefMut triangles = data->modify_geometry_buffer();
    fill(vertices, triangles);
}

void BatchContainer::push(const SurfaceResource& surface, const MaterialResource& material, RenderPath,
                          std::uint64_t, SurfaceInstanceData instance) {
    auto source = surface.data();
    // Returning before the lookup means an unavailable source leaves no empty batch behind.
    if (!source) return;
    const VertexBuffer& from = source->vertex_buffer();
    FxHasher h;
    // The attribute count goes in first, so layouts of different lengths differ from the first
    // value hashed.
    h.write_usize(from.layout().size());
    for (const VertexAttribute& a : from.layout()) {
        // A difference in any of these fields is meant to lead to a separate batch, which keeps
        // the vertex sizes equal for append_transformed.
        h.write_u32(std::uint32_t(a.usage));
        h.write_u8(std::uint8_t(a.data_type));
        h.write_u8(a.size);
        h.write_u8(a.divisor);
        h.write_u8(a.offset);
        h.write_u8(a.shader_location);
        h.write_u8(a.normalized ? 1 : 0);
    }
    h.write_u64(material_key(material));
    auto [it, fresh] = batches.try_emplace(h.finish());
    if (fresh) {
        const VertexLayoutDescriptors layout = from.descriptors();
        it->second = Batch{SurfaceResource::new_embedded(
                               SurfaceData::with_reserved_layout(layout.view(), BATCH_VERTEX_BYTES, BATCH_TRIANGLES)),
                           material};
    }
    auto batch = it->second.data.data();
    if (!batch) return;
    VertexBufferRefMut vertices = batch->modify_vertex_buffer();
    TriangleBufferRefMut triangles = batch->modify_geometry_buffer();
    append_transformed(vertices, triangles, *source, instance.world_transform);
}

}  // namespace quarn
