/*
 * Keeps three depth-only frame buffers and renders one spot light's view into the cascade the
 * caller picks. The caller supplies finished view and projection matrices; rendering checks them,
 * packs them into a camera, clears the cascade and runs the shared shadow pass. The depth texture
 * itself is the result, with no colour attachment beside it.
 */
#include "engine/renderer/shadow/spot_shadow_renderer.hpp"

#include <algorithm>

#include "engine/renderer/render_collect.hpp"
#include "engine/renderer/render_pass.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

GraphicsResult<SpotShadowMapRenderer> SpotShadowMapRenderer::create(GraphicsBackend& backend, std::uint64_t size,
                                                                    ShadowMapPrecision precision) {
    SpotShadowMapRenderer renderer;
    renderer.size_ = size;
    renderer.precision_ = precision;
    // Size 1024 gives edges 1024, 512 and 256; the first failure ends creation with the backend's
    // error.
    for (std::size_t i = 0; i < renderer.cascades_.size(); ++i) {
        auto frame_buffer =
            make_depth_only_target(backend, "SpotShadowMapCascade", precision, shadow_cascade_edge(size, i));
        if (!frame_buffer) return std::unexpected(std::move(frame_buffer).error());
        renderer.cascades_[i] = std::move(*frame_buffer);
    }
    return renderer;
}

GraphicsResult<ShadowPassCounters> SpotShadowMapRenderer::render(
    GraphicsBackend& backend, Graph& graph, BitMask render_mask, float elapsed_time, glm::vec3 light_position,
    const glm::mat4& light_view, float z_far, const glm::mat4& light_projection, GeometryCache& geometry_cache,
    std::size_t cascade, ShaderCache& shader_cache, TextureCache& texture_cache,
    const RendererResources& renderer_resources, UniformMemoryAllocator& uniform_memory_allocator,
    DynamicSurfaceCache& dynamic_surface_cache, ResourceHub&) {
    const DebugScope scope = backend.begin_scope("SpotShadowMap");
    if (cascade >= cascades_.size())
        invariant_failed("spot shadow map: the cascade index must be below 3, got {}", cascade);
    // One test of the product covers both matrices, since a NaN or infinity in either carries into
    // it. Returning before the clear preserves the cascade's previous contents.
    if (!usable_shadow_far_distance(z_far) || !is_finite_matrix(light_projection * light_view))
        return ShadowPassCounters{};

    const std::int32_t side = std::int32_t(std::min<std::uint32_t>(shadow_cascade_edge(size_, cascade), INT32_MAX));
    const Rect viewport{0, 0, side, side};
    ObserverInfo camera;
    camera.view_matrix = light_view;
    camera.projection_matrix = light_projection;
    camera.observer_position = light_position;
    camera.z_near = kShadowCameraNear;
    // The range is not derived from light_projection, so the caller must pass a z_far that matches
    // that matrix.
    camera.z_far = z_far;
    const ShadowPassSources sources{backend,       graph,          render_mask,        elapsed_time,
                                    geometry_cache, shader_cache,  texture_cache,      renderer_resources,
                                    uniform_memory_allocator, dynamic_surface_cache, problems_};
    BackendFrameBuffer& target = *cascades_[cascade];
    // The cascade is reused, so depth from its last render would otherwise hide surfaces of this
    // one.
    clear_shadow_depth(target, viewport);
    // The light block gets a zero position; the real one reaches the pass only through the camera.
    auto drawn =
        draw_shadow_pass(sources, target, viewport, camera, render_pass_names().spot_shadow, glm::vec3(0.0f));
    if (!drawn) return std::unexpected(std::move(drawn).error());
    // A pass that drew nothing still counts as shadowed.
    return ShadowPassCounters{*drawn, true};
}

}  // namespace quarn
