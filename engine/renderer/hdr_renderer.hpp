#pragma once
// HDR to LDR: the lit frame converted from linear to sRGB, then pulled
// towards or away from grey by the world saturation and scaled by the world
// brightness. No eye adaptation, exposure or colour table: those would need
// measuring the frame, which no output reads, so nothing for them is made.
#include <cstdint>
#include <memory>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

struct HdrRenderArgs {
    Rect viewport;
    GraphicsBackend& backend;
    const std::shared_ptr<BackendTexture>& hdr_scene_frame;
    BackendFrameBuffer& ldr_frame_buffer;
    UniformBufferCache& uniform_buffer_cache;
    const RendererResources& renderer_resources;
};

class HighDynamicRangeRenderer {
public:
    static GraphicsResult<HighDynamicRangeRenderer> create(GraphicsBackend& backend, std::uint32_t width,
                                                           std::uint32_t height);

    // One draw of the unit quad over the viewport.
    GraphicsResult<PassCounters> render(const HdrRenderArgs& args) const;
};

}  // namespace quarn
