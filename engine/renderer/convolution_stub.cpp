// The cube maps exist but nothing is convolved into them yet.
#include "engine/renderer/convolution.hpp"

namespace quarn {

namespace {

// Makes one cube texture the only colour attachment, so that both cube_map methods can take index
// 0.
GraphicsResult<std::shared_ptr<BackendFrameBuffer>> cube_target(GraphicsBackend& backend, std::string name,
                                                               std::uint32_t size) {
    auto cube = backend.create_texture(
        TextureSpec{std::move(name), TextureShape::cube(size), GpuPixelFormat::RGBA16F, 1, 0, 1000, std::nullopt});
    if (!cube) return std::unexpected(cube.error());
    return backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, *cube}});
}

}  // namespace

// engine/renderer/convolution.cpp defines this member too, so a program can link only one of the
// two files.
GraphicsResult<EnvironmentMapSpecularConvolution> EnvironmentMapSpecularConvolution::create(GraphicsBackend& backend,
                                                                                          std::uint32_t size) {
    auto frame_buffer = cube_target(backend, "EnvironmentMapSpecularConvolution", size);
    if (!frame_buffer) return std::unexpected(frame_buffer.error());
    EnvironmentMapSpecularConvolution convolution;
    convolution.frame_buffer_ = *frame_buffer;
    // DeferredLightRenderer::render compares size() with the side it wants and makes a new map
    // when they differ; with size_ left at 0 it would do so at each recalculation. mip_count_
    // keeps its initial 1.
    convolution.size_ = size;
    return convolution;
}

GraphicsResult<PassCounters> EnvironmentMapSpecularConvolution::render(GraphicsBackend&,
                                                                       const std::shared_ptr<BackendTexture>&,
                                                                       UniformBufferCache&,
                                                                       const RendererResources&) {
    // Reports success with empty counters, so the caller goes on as after a finished convolution:
    // it clears its recalculation flag or stores the probe's entry.
    return PassCounters{};
}

const std::shared_ptr<BackendTexture>& EnvironmentMapSpecularConvolution::cube_map() const {
    return frame_buffer_->color_attachments()[0].texture;
}

GraphicsResult<EnvironmentMapIrradianceConvolution> EnvironmentMapIrradianceConvolution::create(
    GraphicsBackend& backend) {
    // The side repeats kSize, which size() reports, so the two have to change together.
    auto frame_buffer = cube_target(backend, "EnvironmentMapIrradianceConvolution", 32);
    if (!frame_buffer) return std::unexpected(frame_buffer.error());
    EnvironmentMapIrradianceConvolution convolution;
    convolution.frame_buffer_ = *frame_buffer;
    return convolution;
}

GraphicsResult<PassCounters> EnvironmentMapIrradianceConvolution::render(GraphicsBackend&,
                                                                         const std::shared_ptr<BackendTexture>&,
                                                                         UniformBufferCache&,
                                                                         const RendererResources&) {
    // Leaves the cube map's texels as they are; neither the source nor the buffer cache is
    // touched.
    return PassCounters{};
}

const std::shared_ptr<BackendTexture>& EnvironmentMapIrradianceConvolution::cube_map() const {
    return frame_buffer_->color_attachments()[0].texture;
}

}  // namespace quarn
