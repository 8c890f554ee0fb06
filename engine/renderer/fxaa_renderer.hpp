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
    // Whether the output's pixels in the viewport already equal the input's.
    // When they do, the input is of the viewport's size and the output has a
    // stencil, the pixels FXAA leaves unchanged are marked off first and not
    // filtered at all: two draws, the output's stencil set to 1 where the
    // filter ran and left as it was elsewhere.
    enum class Output { Separate, HoldsInput };

    // One draw of the unit quad over the viewport, or two (see Output).
    static GraphicsResult<PassCounters> render(GraphicsBackend& backend, Rect viewport,
                                               const std::shared_ptr<BackendTexture>& input,
                                               BackendFrameBuffer& output, UniformBufferCache& uniform_buffer_cache,
                                               const RendererResources& renderer_resources,
                                               Output output_kind = Output::Separate);
};

}  // namespace quarn
