/*
 * Hands out reusable surfaces for streamed geometry and recycles them between frames.
 * get_or_create first looks for the bundle key among this frame's surfaces, then takes the next
 * unused surface of the kind, and makes one only when the kind has run out. clear empties what was
 * handed out, makes it free again and periodically trims each kind to its recent peak.
 */
#include "engine/renderer/cache/dynamic_surface_cache.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// Data that cannot be had counts as a mismatch, so the caller gets either a surface with this
// layout or nothing.
std::optional<SurfaceResource> with_layout(const SurfaceResource& surface,
                                           std::span<const VertexAttributeDescriptor> layout, std::uint64_t key) {
    bool same = false;
    if (auto data = surface.data()) same = data->vertex_buffer().has_layout(layout);
    if (!same) {
        EngineLog::err(fmt::format("Dynamic surface {} has another vertex layout; the geometry is not drawn.", key));
        return std::nullopt;
    }
    return surface;
}

}  // namespace

std::optional<SurfaceResource> DynamicSurfaceCache::get_or_create(std::uint64_t surface_key, std::uint64_t bundle_key,
                                                                  std::span<const VertexAttributeDescriptor> layout) {
    // A repeated key must not advance used: keys 7, 9, 7 of one fresh kind get its surfaces 0, 1,
    // 0 and leave used at 2.
    if (auto it = frame_surfaces_.find(bundle_key); it != frame_surfaces_.end())
        return with_layout(it->second, layout, bundle_key);

    Kind& kind = kinds_[surface_key];
    if (!kind.listed) {
        kind.listed = true;
        touched_.push_back(surface_key);
    }
    if (kind.used < kind.surfaces.size()) {
        // A hash collision of two kinds must not mix their layouts.
        auto reused = with_layout(kind.surfaces[kind.used], layout, bundle_key);
        // used stays put on a refusal, so the refused surface is still next in line for its own
        // kind.
        if (!reused) return std::nullopt;
        ++kind.used;
        frame_surfaces_.emplace(bundle_key, *reused);
        return reused;
    }
    // Room grows with what is pushed and stays for the next frames.
    SurfaceResource surface = SurfaceResource::new_embedded(SurfaceData::with_reserved_layout(layout, 0, 0));
    kind.surfaces.push_back(surface);
    ++kind.used;
    ++surface_count_;
    frame_surfaces_.emplace(bundle_key, surface);
    return surface;
}

void DynamicSurfaceCache::clear() {
    // Only surfaces handed out since the last clear hold anything.
    for (std::uint64_t key : touched_) {
        auto it = kinds_.find(key);
        if (it == kinds_.end()) continue;
        Kind& kind = it->second;
        for (std::size_t i = 0; i < kind.used; ++i) {
            auto data = kind.surfaces[i].data();
            if (!data) continue;
            data->modify_vertex_buffer().clear();
            data->modify_geometry_buffer().clear();
        }
        kind.peak = std::max(kind.peak, kind.used);
        kind.used = 0;
        kind.listed = false;
    }
    touched_.clear();
    frame_surfaces_.clear();

    // Every FRAMES_TO_LIVE frames, what no frame of the window used goes.
    if (++frame_ % FRAMES_TO_LIVE != 0) return;
    for (auto it = kinds_.begin(); it != kinds_.end();) {
        Kind& kind = it->second;
        // Surfaces are handed out from the front, so those past the peak went unused for the whole
        // window. With 5 surfaces and a peak of 3, the last 2 go and surface_count_ falls by 2.
        if (kind.surfaces.size() > kind.peak) {
            surface_count_ -= kind.surfaces.size() - kind.peak;
            kind.surfaces.resize(kind.peak);
        }
        kind.peak = 0;
        it = kind.surfaces.empty() ? kinds_.erase(it) : std::next(it);
    }
}

std::size_t DynamicSurfaceCache::reserved_bytes() const {
    std::size_t bytes = 0;
    for (const auto& [key, kind] : kinds_)
        for (const SurfaceResource& surface : kind.surfaces)
            if (auto data = surface.data())
                bytes += data->vertex_buffer().reserved_bytes() + data->geometry_buffer().reserved_bytes();
    return bytes;
}

}  // namespace quarn
