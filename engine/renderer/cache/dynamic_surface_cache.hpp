#pragma once
// The surfaces that streamed geometry (particles, sprites, batched children)
// is appended to, one per 64-bit key, kept for the renderer's life and
// emptied once per frame so their memory and GPU geometry are reused.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

class DynamicSurfaceCache {
public:
    // Room reserved in a new surface.
    static constexpr std::size_t VERTEX_BYTES_RESERVED = 4096;
    static constexpr std::size_t TRIANGLES_RESERVED = 12288;

    // The surface of the key, made empty with the layout on first use. A key
    // whose surface has another layout is refused (logged, none returned):
    // vertices of one layout appended to another would be read wrongly.
    std::optional<SurfaceResource> get_or_create(std::uint64_t key,
                                                 std::span<const VertexAttributeDescriptor> layout);
    // Every surface keeps its entry and layout but loses its vertices and
    // triangles; both counters rise by one.
    void clear();

    std::size_t size() const { return surfaces_.size(); }

private:
    std::unordered_map<std::uint64_t, SurfaceResource> surfaces_;
};

}  // namespace quarn
