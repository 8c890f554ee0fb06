// Debug lines are not drawn yet.
#include "engine/renderer/debug_renderer.hpp"

namespace quarn {

GraphicsResult<DebugRenderer> DebugRenderer::create(GraphicsBackend&) { return DebugRenderer{}; }

void DebugRenderer::set_lines(std::span<const Line>) {}

GraphicsResult<PassCounters> DebugRenderer::render(GraphicsBackend&, UniformBufferCache&, Rect,
                                                   const std::shared_ptr<BackendFrameBuffer>&, const glm::mat4&,
                                                   const RendererResources&) {
    return PassCounters{};
}

}  // namespace quarn
