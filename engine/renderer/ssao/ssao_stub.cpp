// Occlusion is not computed yet: the blurred target stays white, which the
// ambient pass reads as "not occluded".
#include "engine/renderer/ssao/ssao_renderer.hpp"

namespace quarn {

// Makes just the one float target at half the given size, with each side held at 1 or more: 1280 x
// 1 gives 640 x 1. An error from either back-end call is returned before a renderer is built.
GraphicsResult<ScreenSpaceAmbientOcclusionRenderer> ScreenSpaceAmbientOcclusionRenderer::create(
    GraphicsBackend& backend, std::int32_t width, std::int32_t height) {
    auto texture = backend.create_2d_render_target("BlurTexture", GpuPixelFormat::R32F,
                                                   std::uint32_t(std::max(width / 2, 1)),
                                                   std::uint32_t(std::max(height / 2, 1)));
    if (!texture) return std::unexpected(texture.error());
    auto frame_buffer = backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, *texture}});
    if (!frame_buffer) return std::unexpected(frame_buffer.error());
    ScreenSpaceAmbientOcclusionRenderer renderer;
    renderer.blur_frame_buffer_ = *frame_buffer;
    return renderer;
}

// Issues no draw and reads none of its arguments, so the target keeps the contents it had before
// the call, and the caller gets default counters and no error.
GraphicsResult<PassCounters> ScreenSpaceAmbientOcclusionRenderer::render(GraphicsBackend&, const GBuffer&,
                                                                         const glm::mat4&, const glm::mat4&,
                                                                         const std::shared_ptr<BackendGeometryBuffer>&,
                                                                         const RendererResources&,
                                                                         UniformBufferCache&) {
    return PassCounters{};
}

}  // namespace quarn
