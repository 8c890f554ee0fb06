#pragma once
// Drawing the bundles of one collection through one render pass of their
// materials: blocks written and uploaded once, bundles whose pass does not
// blend before those whose pass does, every shader resource resolved by
// name, one draw per instance. A bundle that cannot be drawn is logged once
// for its surface and skipped; a back-end failure ends the call.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>

#include "engine/renderer/render_collect.hpp"
#include "engine/renderer/uniform_blocks.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class GeometryCache;
class ShaderCache;

struct PassCounters {
    std::size_t draw_calls = 0;
    std::size_t triangles = 0;

    PassCounters& operator+=(const PassCounters& o) {
        draw_calls += o.draw_calls;
        triangles += o.triangles;
        return *this;
    }
    bool operator==(const PassCounters&) const = default;
};

// Surfaces whose drawing problem was already reported; lives as long as
// the renderer, so a fault that recurs every frame is reported once.
class SurfaceLogOnce {
public:
    // True the first time for the key.
    bool first(std::uint64_t surface_key) { return seen_.insert(surface_key).second; }

private:
    std::unordered_set<std::uint64_t> seen_;
};

using BundleFilter = std::function<bool(const RenderDataBundle&)>;
using InstanceFilter = std::function<bool(const SurfaceInstanceData&)>;

struct BundleDrawCaches {
    GraphicsBackend& backend;
    GeometryCache& geometry;
    ShaderCache& shaders;
    SurfaceLogOnce& problems;
};

GraphicsResult<PassCounters> render_to_frame_buffer(const RenderDataBundleStorage& storage,
                                                    const BundleDrawCaches& caches, const BundleFilter& bundle_filter,
                                                    const InstanceFilter& instance_filter,
                                                    const BundleDrawContext& context);

}  // namespace quarn
