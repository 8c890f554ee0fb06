// User interfaces are not drawn yet.
#include "engine/renderer/ui_renderer.hpp"

#include "engine/core/renderer.hpp"

namespace quarn {

GraphicsResult<UiRenderer> UiRenderer::create(GraphicsBackend&) { return UiRenderer{}; }

GraphicsResult<void> Renderer::render_user_interfaces(ObjectPool<UiContext>&, ResourceHub&) { return {}; }

}  // namespace quarn
