#pragma once
// Full-screen draws: the viewport matrix that stretches the unit quad over a
// viewport, and the copy of a texture into a frame buffer through the Blit
// shader.
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>

#include "engine/renderer/render_pass.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

// The orthographic box x 0..width, y height (bottom) .. 0 (top), z -1..1,
// times a scale by (width, height, 1): the unit quad's y = 0 edge lands at
// the top of the viewport. Both sides at least 1.
glm::mat4 make_viewport_matrix(std::int32_t width, std::int32_t height);

GraphicsResult<DrawCounters> blit_pixels(UniformBufferCache& uniform_buffers, BackendFrameBuffer& destination,
                                         const std::shared_ptr<BackendTexture>& source,
                                         const RenderPassContainer& blit_shader, Rect viewport,
                                         const RendererResources& resources);

}  // namespace quarn
