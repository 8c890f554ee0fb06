/*
 * Mirrors surface data in GPU geometry buffers and keeps the two in step. GeometryCache::get finds
 * the surface's entry through the cache index in its data, builds the buffer on a miss, then
 * compares the layout hash and the two modification counters stored at the last upload with the
 * current ones. Only what differs is sent, and the stored values move with it, so an unchanged
 * surface costs no upload.
 */
#include "engine/renderer/cache/geometry_cache.hpp"

#include <vector>


namespace quarn {

namespace {

AttributeType attribute_type(VertexAttributeDataType type) {
    switch (type) {
        case VertexAttributeDataType::F32: return AttributeType::Float;
        case VertexAttributeDataType::U32: return AttributeType::UnsignedInt;
        case VertexAttributeDataType::U16: return AttributeType::UnsignedShort;
        case VertexAttributeDataType::U8: return AttributeType::UnsignedByte;
    }
    return AttributeType::Float;
}

// A view of the same memory, with no copy, so it must not outlive the surface's triangles. Equal
// sizes keep the element count right.
std::span<const TriangleIndices> as_indices(std::span<const TriangleDefinition> triangles) {
    static_assert(sizeof(TriangleDefinition) == sizeof(TriangleIndices));
    return {reinterpret_cast<const TriangleIndices*>(triangles.data()), triangles.size()};
}

// Null for other resource data, in which case CacheSlots has no cell to unassign.
CacheIndex* surface_cell(ResourceData& data) {
    auto* surface = dynamic_cast<SurfaceData*>(&data);
    return surface ? surface->shared_cache_index().get() : nullptr;
}

// The counters and hash must come from the same data the buffer was filled from; otherwise get
// would miss a change or send one twice.
SurfaceRenderData render_data(std::shared_ptr<BackendGeometryBuffer> buffer, const SurfaceData& data) {
    return {std::move(buffer), data.vertex_buffer().modifications_counter(),
            data.geometry_buffer().modifications_counter(), data.vertex_buffer().layout_hash()};
}

}  // namespace

GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> GeometryBufferExt::from_surface_data(const SurfaceData& data,
                                                                                           std::string_view name,
                                                                                           GraphicsBackend& backend) {
    const VertexBuffer& vertices = data.vertex_buffer();
    VertexBufferSpec stream;
    stream.usage = BufferUsageHint::StaticDraw;
    stream.element_size = vertices.vertex_size();
    stream.data = std::vector<std::uint8_t>(vertices.raw_data().begin(), vertices.raw_data().end());
    for (const VertexAttribute& a : vertices.layout())
        stream.attributes.push_back(AttributeSpec{a.shader_location, attribute_type(a.data_type), a.size, a.normalized, a.divisor});
    GeometrySpec spec;
    spec.name = std::string(name);
    // The single vertex stream is buffer 0, the index get uses when it sends vertices again.
    spec.buffers.push_back(std::move(stream));
    spec.elements = ElementSpec::triangles(as_indices(data.geometry_buffer().triangles()));
    spec.usage = BufferUsageHint::StaticDraw;
    return backend.create_geometry_buffer(std::move(spec));
}

GeometryCache::GeometryCache() : slots_(&surface_cell) {}

GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> GeometryCache::get(GraphicsBackend& backend,
                                                                         const SurfaceResource& resource,
                                                                         float time_to_live) {
    auto data = resource.data();
    if (!data) return std::unexpected(GraphicsError::custom("Surface data is not loaded!"));
    const SurfaceData& surface = *data;
    CacheIndex& cell = *surface.shared_cache_index();
    CacheEntry<SurfaceRenderData>* entry = slots_.get(cell);
    if (entry) {
        entry->time_to_live = time_to_live;
    } else {
        auto buffer = GeometryBufferExt::from_surface_data(surface, "GeometryBuffer", backend);
        if (!buffer) return std::unexpected(std::move(buffer).error());
        entry = &slots_.insert(render_data(std::move(*buffer), surface), time_to_live, resource.untyped(), cell);
    }

    SurfaceRenderData& gpu = entry->value;
    // The attributes are given when a buffer is created, so bytes in another layout need a new
    // buffer. If that fails, the entry keeps its old hash and the next call tries again.
    if (gpu.layout_hash != surface.vertex_buffer().layout_hash()) {
        auto rebuilt = GeometryBufferExt::from_surface_data(surface, "GeometryBuffer", backend);
        if (!rebuilt) return std::unexpected(std::move(rebuilt).error());
        gpu = render_data(std::move(*rebuilt), surface);
    } else {
        // The counters are independent: with vertices at 5 against a stored 4 and triangles at 7
        // against 7, only the vertices are sent.
        if (gpu.vertex_modifications != surface.vertex_buffer().modifications_counter()) {
            gpu.buffer->set_buffer_data(0, surface.vertex_buffer().raw_data());
            gpu.vertex_modifications = surface.vertex_buffer().modifications_counter();
        }
        if (gpu.triangles_modifications != surface.geometry_buffer().modifications_counter()) {
            gpu.buffer->set_triangles(as_indices(surface.geometry_buffer().triangles()));
            gpu.triangles_modifications = surface.geometry_buffer().modifications_counter();
        }
    }
    return gpu.buffer;
}

}  // namespace quarn
