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
    // Whether the output's stencil may be overwritten. Where it may, the
    // input is of the viewport's size and the output has a stencil, the
    // pixels FXAA leaves unchanged are copied and the others marked in the
    // stencil, and the filter runs only where the mark is: two draws, the
    // output's stencil set to 1 where the filter ran (and wherever it was 1
    // already), its depth untouched.
    enum class OutputStencil { Kept, Free };

    // One draw of the unit quad over the viewport, or two (see OutputStencil).
    static GraphicsResult<PassCounters> render(GraphicsBackend& backend, Rect viewport,
                                               const std::shared_ptr<BackendTexture>& input,
                                               BackendFrameBuffer& output, UniformBufferCache& uniform_buffer_cache,
                                               const RendererResources& renderer_resources,
                                               OutputStencil output_stencil = OutputStencil::Kept);
};

}  // namespace quarn
