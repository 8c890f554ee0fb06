#include "engine/renderer/cache/dynamic_surface_cache.hpp"

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn {

std::optional<SurfaceResource> DynamicSurfaceCache::get_or_create(std::uint64_t key,
                                                                  std::span<const VertexAttributeDescriptor> layout) {
    if (auto it = surfaces_.find(key); it != surfaces_.end()) {
        bool same = false;
        if (auto data = it->second.data()) same = data->vertex_buffer().has_layout(layout);
        if (!same) {
            EngineLog::err(fmt::format("Dynamic surface {} has another vertex layout; the geometry is not drawn.", key));
            return std::nullopt;
        }
        return it->second;
    }
    SurfaceResource surface = SurfaceResource::new_embedded(
        SurfaceData::with_reserved_layout(layout, VERTEX_BYTES_RESERVED, TRIANGLES_RESERVED));
    surfaces_.emplace(key, surface);
    return surface;
}

void DynamicSurfaceCache::clear() {
    for (auto& [key, surface] : surfaces_) {
        auto data = surface.data();
        if (!data) continue;
        data->modify_vertex_buffer().clear();
        data->modify_geometry_buffer().clear();
    }
}

}  // namespace quarn
