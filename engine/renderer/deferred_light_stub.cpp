// Lighting is not built yet: the HDR frame keeps its clear colour.
#include "engine/renderer/deferred_light.hpp"

namespace quarn {

// Builds the three shadow renderers in turn and returns the first error it meets; the ones already
// built are then destroyed as their locals go out of scope.
GraphicsResult<DeferredLightRenderer> DeferredLightRenderer::create(GraphicsBackend& backend) {
    auto spot = SpotShadowMapRenderer::create(backend, 1024, ShadowMapPrecision::Full);
    if (!spot) return std::unexpected(spot.error());
    auto point = PointShadowMapRenderer::create(backend, 1024, ShadowMapPrecision::Full);
    if (!point) return std::unexpected(point.error());
    auto csm = CsmRenderer::create(backend, 2048, ShadowMapPrecision::Full);
    if (!csm) return std::unexpected(csm.error());
    return DeferredLightRenderer{std::move(*spot), std::move(*point), std::move(*csm), std::nullopt};
}

GraphicsResult<DeferredLightingResult> DeferredLightRenderer::render(const DeferredLightingContext&) {
    // This object outlives a single observer's frame, so cascades kept from an earlier call would
    // otherwise be read by the next forward pass.
    csm_data.reset();
    return DeferredLightingResult{};
}

}  // namespace quarn
