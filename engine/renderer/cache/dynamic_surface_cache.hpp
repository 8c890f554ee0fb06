#pragma once
// The surfaces that streamed geometry (particles, sprites, batched children)
// is appended to. A surface belongs to what it draws (material, layout,
// path), not to a frame's bundle: the n-th bundle of that kind in a frame
// gets the kind's n-th surface, so surfaces, their memory and their GPU
// geometry are reused from frame to frame however the bundles' depths
// change. Within a frame one bundle key always names one surface, so every
// collection of the frame that pushes under the key appends to it.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

class DynamicSurfaceCache {
public:
    // Frames (clears) a surface stays cached without being handed out.
    static constexpr std::uint32_t FRAMES_TO_LIVE = 8;

    // The surface for the bundle `bundle_key` of this frame, taken from the
    // surfaces of `surface_key` (made empty with the layout when none is
    // free). A surface with another layout is refused (logged, none
    // returned): vertices of one layout appended to another would be read
    // wrongly.
    std::optional<SurfaceResource> get_or_create(std::uint64_t surface_key, std::uint64_t bundle_key,
                                                 std::span<const VertexAttributeDescriptor> layout);
    // Starts a frame: the surfaces handed out since the last clear keep
    // their layout and memory but lose their vertices and triangles (both
    // counters rise by one); those not handed out for FRAMES_TO_LIVE frames
    // are dropped.
    void clear();

    // Surfaces cached.
    std::size_t size() const { return surface_count_; }
    // Bytes reserved by the cached surfaces' vertices and triangles.
    std::size_t reserved_bytes() const;

private:
    struct Kind {
        std::vector<SurfaceResource> surfaces;
        // Surfaces handed out this frame: the first `used` ones.
        std::size_t used = 0;
        // The most surfaces handed out in one frame since `peak_frame`.
        std::size_t peak = 0;
        std::uint64_t peak_frame = 0;
        bool listed = false;
    };

    std::unordered_map<std::uint64_t, Kind> kinds_;
    // This frame's bundle keys and the surfaces they were given.
    std::unordered_map<std::uint64_t, SurfaceResource> frame_surfaces_;
    // Kinds that handed out a surface this frame.
    std::vector<std::uint64_t> touched_;
    std::uint64_t frame_ = 0;
    std::size_t surface_count_ = 0;
};

}  // namespace quarn
