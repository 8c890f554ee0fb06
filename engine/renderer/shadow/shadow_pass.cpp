/*
 * Holds the steps the shadow renderers have in common: choosing formats and edges, checking the
 * light's range and matrices, and running one pass. A pass first collects the bundles visible to
 * the light camera, then draws them into the target. Neither step clears, so the caller must clear
 * the target beforehand. Nothing is kept between calls here; caches and the problem log arrive by
 * reference in ShadowPassSources.
 */
#include "engine/renderer/shadow/shadow_pass.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/renderer/render_collect.hpp"
#include "engine/renderer/uniform_blocks.hpp"

namespace quarn {

// Half selects 16-bit normalized depth, and every other value falls through to 32-bit float.
GpuPixelFormat shadow_map_format(ShadowMapPrecision precision) {
    return precision == ShadowMapPrecision::Half ? GpuPixelFormat::D16 : GpuPixelFormat::D32F;
}

std::uint32_t shadow_cascade_edge(std::uint64_t size, std::size_t cascade) {
    // The shift is capped at 63 because shifting a 64-bit value by 64 or more is undefined. Size 3
    // at cascade 2 shifts to 0 and is raised to 1.
    const std::uint64_t edge = std::max<std::uint64_t>(size >> std::min<std::size_t>(cascade, 63), 1);
    // Clamps instead of wrapping: an edge of 2^32 would otherwise turn into 0.
    return std::uint32_t(std::min<std::uint64_t>(edge, UINT32_MAX));
}

GraphicsResult<std::shared_ptr<BackendFrameBuffer>> make_depth_only_target(GraphicsBackend& backend,
                                                                           std::string_view name,
                                                                           ShadowMapPrecision precision,
                                                                           std::uint32_t edge) {
    auto texture = backend.create_2d_render_target(name, shadow_map_format(precision), edge, edge);
    if (!texture) return std::unexpected(std::move(texture).error());
    return backend.create_frame_buffer(FrameAttachment{AttachmentRole::Depth, std::move(*texture), 0}, {});
}

// NaN fails the comparison and infinity fails the finite test, so both are refused. A far distance
// of exactly 0.01 leaves a difference of 0 and is refused too.
bool usable_shadow_far_distance(float z_far) {
    // Within float precision of the near distance the projection divides
    // by (almost) zero; below it the depth range is inverted.
    return z_far - kShadowCameraNear > kShadowCameraNear * FLT_EPSILON && std::isfinite(z_far);
}

bool is_finite_matrix(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// Depth 1 is the far end of the range, so the first surface drawn at a pixel can replace it.
// Colour is left alone, which is why the point renderer clears its distances separately.
void clear_shadow_depth(BackendFrameBuffer& target, Rect viewport) {
    target.clear(viewport, std::nullopt, 1.0f, std::nullopt);
}

RenderDataBundleStorage collect_shadow_bundles(const ShadowPassSources& sources, const ObserverInfo& camera,
                                               const InternedString& pass_name) {
    return RenderDataBundleStorage::from_graph(sources.graph, sources.render_mask, sources.elapsed_time, camera,
                                               pass_name.view(), false, sources.dynamic_surface_cache);
}

GraphicsResult<PassCounters> draw_shadow_bundles(const ShadowPassSources& sources,
                                                 const RenderDataBundleStorage& storage, BackendFrameBuffer& target,
                                                 Rect viewport, const InternedString& pass_name,
                                                 glm::vec3 light_position) {
    BundleDrawContext draw;
    draw.texture_cache = &sources.texture_cache;
    draw.render_pass_name = pass_name;
    draw.frame_buffer = &target;
    draw.uniform_memory = &sources.uniform_memory_allocator;
    draw.light_position = light_position;
    draw.renderer_resources = &sources.renderer_resources;
    draw.viewport = viewport;
    draw.ambient_color = Color{255, 255, 255, 255};
    draw.use_parallax_mapping = false;
    const BundleDrawCaches caches{sources.backend, sources.geometry_cache, sources.shader_cache, sources.problems};
    // Both filters accept everything, since the selection was already made when the bundles were
    // collected.
    return render_to_frame_buffer(
        storage, caches, [](const RenderDataBundle&) { return true; }, [](const SurfaceInstanceData&) { return true; },
        draw);
}

GraphicsResult<PassCounters> draw_shadow_pass(const ShadowPassSources& sources, BackendFrameBuffer& target,
                                              Rect viewport, const ObserverInfo& camera,
                                              const InternedString& pass_name, glm::vec3 light_position) {
    // The collected storage is a temporary that lives until the draw returns, so the draw can
    // refer to it throughout.
    return draw_shadow_bundles(sources, collect_shadow_bundles(sources, camera, pass_name), target, viewport,
                               pass_name, light_position);
}

}  // namespace quarn
