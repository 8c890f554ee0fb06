#pragma once
// Surface data on the GPU: one geometry buffer per surface, built on first
// use, its vertices and triangles sent again (each on its own) only when
// their counters moved, rebuilt in the same slot when the vertex layout
// changed, and released when no draw asked for it within its time to live
// or when nothing else holds the surface.
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/renderer/cache/cache_entry.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

struct GeometryBufferExt {
    // One static vertex buffer with an attribute per layout attribute, and
    // the triangles as the element buffer.
    static GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> from_surface_data(const SurfaceData& data,
                                                                                   std::string_view name,
                                                                                   GraphicsBackend& backend);
};

struct SurfaceRenderData {
    std::shared_ptr<BackendGeometryBuffer> buffer;
    std::uint64_t vertex_modifications = 0;
    std::uint64_t triangles_modifications = 0;
    std::uint64_t layout_hash = 0;
};

class GeometryCache {
public:
    GeometryCache();

    // The caller has checked that the resource is loaded surface data.
    GraphicsResult<std::shared_ptr<BackendGeometryBuffer>> get(GraphicsBackend& backend, const SurfaceResource& data,
                                                              float time_to_live);
    void update(float dt) { slots_.update(dt); }

    std::size_t alive_count() const { return slots_.alive_count(); }

private:
    CacheSlots<SurfaceRenderData> slots_;
};

}  // namespace quarn
