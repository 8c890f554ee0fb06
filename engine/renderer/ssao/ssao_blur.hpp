#pragma once
// The 4 x 4 box blur that smooths the occlusion target; its texture is
// what the ambient pass reads.
#include <cstdint>
#include <memory>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

class SsaoBlur {
public:
    static GraphicsResult<SsaoBlur> create(GraphicsBackend& backend, std::uint32_t width, std::uint32_t height);

    // One draw over the whole target; the target is not cleared, the quad
    // covers it.
    GraphicsResult<DrawCounters> render(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& input,
                                        BackendGeometryBuffer& quad, const RendererResources& renderer_resources,
                                        UniformBufferCache& uniform_buffer_cache);

    const std::shared_ptr<BackendTexture>& result() const { return frame_buffer_->color_attachments()[0].texture; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace quarn
