#pragma once
// Screen-space ambient occlusion of one view: darkens the ambient light in
// creases from the G-buffer's depth and normals, then blurs the result.
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class GBuffer;
class UniformBufferCache;
struct RendererResources;

class ScreenSpaceAmbientOcclusionRenderer {
public:
    static GraphicsResult<ScreenSpaceAmbientOcclusionRenderer> create(GraphicsBackend& backend, std::int32_t width,
                                                                      std::int32_t height);

    // Two draws: occlusion, then blur.
    GraphicsResult<PassCounters> render(GraphicsBackend& backend, const GBuffer& gbuffer,
                                        const glm::mat4& projection_matrix, const glm::mat4& view_matrix,
                                        const std::shared_ptr<BackendGeometryBuffer>& quad,
                                        const RendererResources& renderer_resources,
                                        UniformBufferCache& uniform_buffer_cache);

    // The blurred occlusion, bound as the ambient pass's "aoSampler".
    const std::shared_ptr<BackendTexture>& ao_map() const { return blur_frame_buffer_->color_attachments()[0].texture; }

    float radius = 0.5f;

private:
    std::shared_ptr<BackendFrameBuffer> blur_frame_buffer_;
};

}  // namespace quarn
