#pragma once
// Edge-walking FXAA over a finished LDR frame: low-contrast pixels are left
// as they are, pixels on an edge are resampled a fraction of a texel across
// it.
#include <memory>

#include "engine/renderer/bundle_draw.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

class UniformBufferCache;
struct RendererResources;

class FxaaRenderer {
public:
    // One draw of the unit quad over the viewport.
    static GraphicsResult<PassCounters> render(GraphicsBackend& backend, Rect viewport,
                                               const std::shared_ptr<BackendTexture>& input,
                                               BackendFrameBuffer& output, UniformBufferCache& uniform_buffer_cache,
                                               const RendererResources& renderer_resources);
};

}  // namespace quarn
