#pragma once
// Screen-space ambient occlusion of one view: darkens the ambient light in
// creases from the G-buffer's depth and normals, at half resolution, then
// blurs the result.
#include <array>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/ssao/ssao_blur.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class GBuffer;
class UniformBufferCache;
struct RendererResources;

class ScreenSpaceAmbientOcclusionRenderer {
public:
    static constexpr std::size_t kKernelSize = 32;

    // Targets of half the given size (at least 1 x 1); a fresh random kernel
    // and noise from the calling thread's generator. The first error is
    // returned and what was made before it is released.
    static GraphicsResult<ScreenSpaceAmbientOcclusionRenderer> create(GraphicsBackend& backend, std::int32_t width,
                                                                      std::int32_t height);

    // Two draws: occlusion, then blur.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const GBuffer& gbuffer,
                                        const glm::mat4& projection_matrix, const glm::mat4& view_matrix,
                                        const std::shared_ptr<BackendGeometryBuffer>& quad,
                                        const RendererResources& renderer_resources,
                                        UniformBufferCache& uniform_buffer_cache);

    // The blurred occlusion, bound as the ambient pass's "aoSampler".
    const std::shared_ptr<BackendTexture>& ao_map() const { return blur_.result(); }

    const std::array<glm::vec3, kKernelSize>& kernel() const { return kernel_; }
    const std::shared_ptr<BackendTexture>& noise() const { return noise_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    float radius = 0.5f;

private:
    SsaoBlur blur_;
    std::shared_ptr<BackendFrameBuffer> frame_buffer_;
    std::shared_ptr<BackendTexture> noise_;
    std::array<glm::vec3, kKernelSize> kernel_{};
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
};

}  // namespace quarn
