#pragma once
// Folds the per-pixel object masks of an occlusion test into one 32-bit
// mask per tile, and reads that small image back without waiting.
#include <cstdint>
#include <memory>

#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

class VisibilityBufferOptimizer {
public:
    // The R32UI texture, its frame buffer and the read-back buffer, for
    // width x height tiles.
    static GraphicsResult<VisibilityBufferOptimizer> create(GraphicsBackend& backend, std::uint32_t width,
                                                            std::uint32_t height);

    // Reduces the mask into the texture and schedules its read-back.
    GraphicsResult<void> run(GraphicsBackend& backend, const std::shared_ptr<BackendTexture>& visibility_mask,
                             UniformBufferCache& uniform_buffers, const RendererResources& resources);

    BackendReadBuffer& read_buffer() const { return *read_buffer_; }
    const std::shared_ptr<BackendTexture>& texture() const { return texture_; }
    const std::shared_ptr<BackendFrameBuffer>& frame_buffer() const { return frame_buffer_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    std::shared_ptr<BackendTexture> texture_;
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::shared_ptr<BackendReadBuffer> read_buffer_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace quarn
