// One view of one scene: G-buffer, lighting into the HDR frame, the forward
// objects over it, HDR to LDR and FXAA into the view's LDR frame (through a
// copy where the view covers part of it) and the scene's debug lines.
#include <algorithm>

#include <fmt/format.h>

#include "engine/core/renderer.hpp"
#include "engine/renderer/blit.hpp"
#include "engine/renderer/fxaa_renderer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// Translates the scene's rasterization setting into the backend's own enum.
PolygonFillMode fill_mode(RasterizationMode mode) {
    switch (mode) {
        case RasterizationMode::Point: return PolygonFillMode::Point;
        case RasterizationMode::Line: return PolygonFillMode::Line;
        case RasterizationMode::Fill: return PolygonFillMode::Fill;
    }
    // Reached only by a value outside the three enumerators; such a mode draws filled rather than
    // failing.
    return PolygonFillMode::Fill;
}

// What a container needs to know of its target: pixel size, and whether the LDR frame must be a
// cube. For a cube, size is that of one face.
struct TargetShape {
    glm::vec2 size;
    bool cube = false;
};

// Fails when the resource has no data, or when its texture is neither a rectangle nor a cube, so a
// container is never sized from a texture that cannot supply both sides.
GraphicsResult<TargetShape> render_target_shape(const ResourceHandle<TextureAsset>& target) {
    auto texture = target.data();
    if (texture) {
        const TextureKind& kind = texture->kind();
        if (kind.type() == TextureKind::Type::Rectangle)
            return TargetShape{{float(kind.width()), float(kind.height())}, false};
        // Cube faces are square, so the width serves for both sides: a cube of width 512 gives 512
        // x 512.
        if (kind.type() == TextureKind::Type::Cube) return TargetShape{{float(kind.width()), float(kind.width())}, true};
    }
    return std::unexpected(GraphicsError::custom("Render target must be a valid rectangle or cube texture!"));
}

// The cascades of the directional light the lighting just drew, if any.
std::optional<CsmBlockData> csm_block(const DeferredLightRenderer& lights) {
    // Without recorded cascade data the forward pass gets no block at all, rather than one with
    // empty textures.
    if (!lights.csm_data) return std::nullopt;
    const ForwardCsmData& recorded = *lights.csm_data;
    CsmBlockData block;
    block.light_view_projection_matrices = recorded.light_view_proj_matrices;
    block.cascade_distances = recorded.cascade_distances;
    block.shadow_bias = recorded.shadow_bias;
    block.shadows_enabled = recorded.shadows_enabled;
    block.soft_shadows = recorded.soft_shadows;
    for (std::size_t i = 0; i < 3; ++i) {
        const CsmCascade& cascade = lights.csm_renderer.cascades()[i];
        // Checked before the cascade's texture is taken. A missing attachment is a broken
        // invariant and not a GraphicsError, so the caller gets no result to handle.
        if (!cascade.frame_buffer || !cascade.frame_buffer->depth_attachment())
            invariant_failed("a shadow cascade frame buffer has a depth attachment (cascade {})", i);
        block.cascades[i] = cascade.texture();
    }
    return block;
}

// The two active reflection probes; none when neither slot is set.
std::optional<IblBlockData> ibl_block(const Scene& scene, const RenderDataContainer& container,
                                      const RendererResources& resources) {
    // One set slot is enough to build the block; the other is then filled with fallbacks below.
    if (!scene.active_hdri_probes[0] && !scene.active_hdri_probes[1]) return std::nullopt;
    IblBlockData block;
    // Keeps the weight between the two slots in range: a scene value of 1.3 becomes 1.
    block.probe_blend = std::clamp(scene.hdri_probe_blend, 0.0f, 1.0f);
    block.skybox_lighting = true;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        const auto& index = scene.active_hdri_probes[slot];
        // The index comes from the scene and may be absent, past the end, or name an empty entry.
        // In each case the slot keeps its default contents.
        if (index && *index < scene.hdri_probe_geometries.size() && scene.hdri_probe_geometries[*index]) {
            const HdriProbeGeometry& g = *scene.hdri_probe_geometries[*index];
            block.slots[slot] = IblProbeSlot{g.min, g.max, g.capture_position, 1.0f};
        }
        // Looked up apart from the geometry, with the same three checks against the container's
        // own list, because a probe can have its box in the scene and no convolution in this
        // container.
        const HdriProbeConvolution* convolution =
            index && *index < container.hdri_probe_convolutions.size() && container.hdri_probe_convolutions[*index]
                ? &*container.hdri_probe_convolutions[*index]
                : nullptr;
        // Both maps of a slot are filled either way, with the dummy environment standing in, so
        // the block never carries an unset texture.
        block.prefiltered_specular_maps[slot] =
            convolution ? convolution->specular.cube_map() : resources.environment_dummy;
        block.irradiance_maps[slot] = convolution ? convolution->irradiance.cube_map() : resources.environment_dummy;
    }
    return block;
}

// Draws the forward bundles into the HDR frame. Call it after the deferred lighting, whose
// cascades it reuses, and after the scene colour copy, which its shaders sample.
GraphicsResult<PassCounters> render_forward(Renderer& r, const Observer& observer, const Scene& scene,
                                            const RenderDataBundleStorage& storage, RenderDataContainer& container) {
    const DebugScope scope = r.backend->begin_scope("ForwardRendering");
    BundleDrawContext context;
    context.texture_cache = &r.texture_cache;
    context.render_pass_name = render_pass_names().forward;
    context.frame_buffer = container.hdr_scene_frame_buffer.get();
    context.uniform_memory = &r.uniform_memory_allocator;
    context.light_position = glm::vec3(0.0f);
    context.renderer_resources = &r.renderer_resources;
    context.viewport = observer.viewport;
    // Depth is sampled from the G-buffer and colour from the copy, so the pass does not sample the
    // HDR colour it is writing.
    context.scene_depth = container.gbuffer.depth_texture();
    context.scene_color = container.scene_color_copy_texture();
    context.csm = csm_block(r.deferred_light_renderer);
    context.ibl = ibl_block(scene, container, r.renderer_resources);
    context.ambient_color = scene.rendering_options->ambient_lighting_color;
    context.use_parallax_mapping = r.quality_settings().parallax_mapping_enabled;
    return render_to_frame_buffer(
        storage, BundleDrawCaches{*r.backend, r.geometry_cache, r.shader_cache, r.surface_problems},
        [](const RenderDataBundle& bundle) { return bundle.path == RenderPath::Forward; },
        [](const SurfaceInstanceData&) { return true; }, context);
}

}  // namespace

// Picks the container to draw into, then runs the passes in a fixed order, each reading what the
// one before left there. The first failure returns at once and the later passes do not run; what
// was already drawn stays in the buffers. On success the pointer refers to a container the
// renderer still owns.
GraphicsResult<RenderDataContainer*> Renderer::render_scene_observer(const Observer& observer,
                                                                     PoolHandle<Scene> scene_handle, Scene& scene,
                                                                     float elapsed_time, float, ResourceHub& hub,
                                                                     bool need_recalculate_convolution) {
    // The scene's entry must have been made before this call; it is not created on demand.
    auto found = scene_render_data_.find(scene_handle);
    if (found == scene_render_data_.end())
        return std::unexpected(
            GraphicsError::custom(fmt::format("No associated render data for {} scene!", scene_handle)));
    SceneRenderData& scene_data = found->second;

    // An observer without a render target shares the scene's container, while one with a target
    // gets its own, keyed by the observer's handle.
    RenderDataContainer* container = &scene_data.scene_data;
    if (observer.render_target) {
        auto shape = render_target_shape(*observer.render_target);
        if (!shape) return std::unexpected(std::move(shape).error());
        auto own = scene_data.observer_data.find(observer.handle);
        if (own != scene_data.observer_data.end()) {
            // The container is kept between frames, so it has to follow a target that changed size
            // or switched between rectangle and cube.
            if (auto resized = recreate_render_data_if_needed(*backend, own->second, shape->size, shape->cube,
                                                              to_string(scene_handle));
                !resized)
                return std::unexpected(std::move(resized).error());
        } else {
            // First time this observer is drawn: the container is built in the target's shape and
            // stored for later frames.
            auto made = RenderDataContainer::create(*backend, shape->size, shape->cube);
            if (!made) return std::unexpected(std::move(made).error());
            own = scene_data.observer_data.emplace(observer.handle, std::move(*made)).first;
            EngineLog::info(
                fmt::format("A new associated scene rendering data was created for observer {}!", observer.handle));
        }
        container = &own->second;
        // Has to come before the passes that write the LDR frame, since it chooses the cube face
        // they land on.
        if (observer.reflection_probe_data)
            container->ldr_scene_frame_buffer->set_cubemap_face(0, observer.reflection_probe_data->cube_face, 0);
        // Ties the target resource to the container's LDR texture, so the frame drawn below is
        // what the texture cache holds for that target.
        if (auto registered =
                texture_cache.try_register(*backend, *observer.render_target, container->ldr_scene_frame_texture());
            !registered)
            return std::unexpected(std::move(registered).error());
    }
    RenderDataContainer& c = *container;
    // Or-ed in and not assigned: a request still pending in the container survives a call that
    // passes false.
    c.need_recalculate_convolution |= need_recalculate_convolution;
    // Containers made after the last settings change take the radius too.
    c.ssao_renderer.radius = std::abs(quality_settings_.ssao_radius);

    ObserverData& observer_data = visibility_cache.observer_data(observer.handle, scene.graph);

    auto storage = RenderDataBundleStorage::from_graph(scene.graph, observer.render_mask, elapsed_time,
                                                       observer.position, "GBuffer", true, dynamic_surface_cache);
    // Bundles for a probe's capture go on without an environment map; those of cameras keep
    // theirs.
    if (observer.reflection_probe_data) storage.clear_environment_map();

    // Only the G-buffer honours the scene's wireframe or point mode.
    backend->set_polygon_fill_mode(PolygonFace::FrontAndBack,
                                   fill_mode(scene.rendering_options->polygon_rasterization_mode));
    // Must come first among the passes: the depth copy, the lighting and the forward pass all read
    // the G-buffer filled here.
    auto filled = c.gbuffer.fill(GBufferFillContext{*backend, observer, geometry_cache, storage, texture_cache,
                                                    shader_cache, renderer_resources,
                                                    quality_settings_.parallax_mapping_enabled, scene.graph,
                                                    uniform_buffer_cache, uniform_memory_allocator, surface_problems,
                                                    quality_settings_.occlusion_culling_enabled});
    if (!filled) return std::unexpected(std::move(filled).error());
    add_checked(c.statistics.geometry, *filled);
    // Polygon mode is backend state that outlives the fill, and the screen passes that follow
    // would otherwise be drawn as lines or points too.
    backend->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Fill);

    {
        const DebugScope copy_scope = backend->begin_scope("DepthStencilCopy");
        const std::array<std::int32_t, 4> gbuffer_rect{0, 0, c.gbuffer.width(), c.gbuffer.height()};
        // Gives the HDR frame the opaque depth, so forward objects can be hidden by what the
        // G-buffer drew. Equal rectangles on both sides mean no scaling; colour is left out.
        c.gbuffer.frame_buffer()->blit_to(*c.hdr_scene_frame_buffer, gbuffer_rect, gbuffer_rect, false, true, true);
        const auto& clear_color = scene.rendering_options->clear_color;
        // Comes after the blit on purpose: the stencil is set to 0 inside the viewport, while the
        // empty depth argument keeps the depth just copied. The scene's own clear colour wins over
        // the renderer's default when it is set.
        c.hdr_scene_frame_buffer->clear(
            observer.viewport, clear_color ? Rgba8{clear_color->r, clear_color->g, clear_color->b, clear_color->a}
                                           : back_buffer_clear_color,
            std::nullopt, 0);
    }

    const bool probe = observer.reflection_probe_data.has_value();
    // The SSAO renderer and the convolutions come from the container, so they persist between
    // frames for each target. A probe brings its own ambient colour and lighting source; a camera
    // takes the scene's.
    auto lit = deferred_light_renderer.render(DeferredLightingContext{
        .backend = *backend,
        .scene = scene,
        .observer = observer,
        .gbuffer = c.gbuffer,
        .bundle_storage = storage,
        .settings = quality_settings_,
        .frame_buffer = c.hdr_scene_frame_buffer,
        .texture_cache = texture_cache,
        .geometry_cache = geometry_cache,
        .shader_cache = shader_cache,
        .renderer_resources = renderer_resources,
        .uniform_buffer_cache = uniform_buffer_cache,
        .uniform_memory_allocator = uniform_memory_allocator,
        .dynamic_surface_cache = dynamic_surface_cache,
        .resource_hub = hub,
        .visibility_cache = observer_data.visibility_cache,
        .ssao_renderer = c.ssao_renderer,
        .environment_map_specular_convolution = c.environment_map_specular_convolution,
        .environment_map_irradiance_convolution = c.environment_map_irradiance_convolution,
        .need_recalculate_convolution = c.need_recalculate_convolution,
        .hdri_probe_convolutions = c.hdri_probe_convolutions,
        .elapsed_time = elapsed_time,
        .ambient_color = probe ? observer.reflection_probe_data->ambient_lighting_color
                               : scene.rendering_options->ambient_lighting_color,
        .environment_lighting_source = probe ? observer.reflection_probe_data->environment_lighting_source
                                             : scene.rendering_options->environment_lighting_source,
    });
    if (!lit) return std::unexpected(std::move(lit).error());
    c.statistics.lighting += lit->lighting;
    add_checked(c.statistics.geometry, lit->counters);

    // The forward shaders sample the lit colour from a copy, so they may
    // write the frame they read.
    {
        const DebugScope copy_scope = backend->begin_scope("SceneColorCopy");
        const std::array<std::int32_t, 4> view_rect{0, 0, observer.viewport.width, observer.viewport.height};
        c.hdr_scene_frame_buffer->blit_to(*c.scene_color_copy_frame_buffer, view_rect, view_rect, true, false, false);
    }

    auto forward = render_forward(*this, observer, scene, storage, c);
    if (!forward) return std::unexpected(std::move(forward).error());
    add_checked(c.statistics.geometry, *forward);

    // User passes run here on linear HDR colour, after the forward objects and before the mapping
    // to LDR, in the order of the list. An error from one ends the view.
    for (std::size_t i = 0; i < scene_render_passes.size(); ++i) {
        const DebugScope pass_scope = backend->begin_scope(fmt::format("UserRenderPass::on_hdr_render {}", i));
        if (auto done = scene_render_passes[i]->on_hdr_render(observer, c); !done) return std::unexpected(done.error());
    }

    // Where the view covers the whole frame its last pass writes the view's
    // LDR frame itself: a copy there would only move each texel onto its own
    // place. A smaller view keeps the copy, which stretches the frame over it.
    const TextureShape ldr_shape = c.ldr_scene_frame_texture()->kind();
    // True only for a view at the origin with the frame's exact size. For a 1920 x 1080 frame, a
    // 1920 x 1080 view at 0,0 qualifies; a 960 x 1080 split-screen half does not.
    const bool whole_frame = observer.viewport.x == 0 && observer.viewport.y == 0 &&
                             std::uint32_t(observer.viewport.width) == ldr_shape.width &&
                             std::uint32_t(observer.viewport.height) == ldr_shape.height;
    const bool fxaa = quality_settings_.fxaa_enabled;
    // Four routes follow. Whole frame: straight to the LDR frame, or through temp 0 and FXAA into
    // it. Partial view: temp 0, then temp 1 if FXAA is on, then the copy. FXAA needs its input in
    // a texture other than its output, which is why it always forces temp 0 here.
    BackendFrameBuffer& mapped_target = whole_frame && !fxaa ? *c.ldr_scene_frame_buffer : *c.ldr_temp_frame_buffers[0];
    auto mapped = c.hdr_renderer.render(HdrRenderArgs{observer.viewport, *backend, c.hdr_scene_frame_texture(),
                                                      mapped_target, uniform_buffer_cache, renderer_resources});
    if (!mapped) return std::unexpected(std::move(mapped).error());
    add_checked(c.statistics.geometry, *mapped);
    // Index of the temp frame holding the finished image; only the copy for a partial view reads
    // it.
    std::size_t result = 0;
    if (fxaa) {
        // The shared depth-stencil's stencil is read by nothing after the
        // lighting, so FXAA may mark its edge pixels there.
        auto smoothed = FxaaRenderer::render(*backend, observer.viewport, c.ldr_temp_frame_texture(0),
                                             whole_frame ? *c.ldr_scene_frame_buffer : *c.ldr_temp_frame_buffers[1],
                                             uniform_buffer_cache, renderer_resources,
                                             FxaaRenderer::OutputStencil::Free);
        if (!smoothed) return std::unexpected(std::move(smoothed).error());
        add_checked(c.statistics.geometry, *smoothed);
        result = 1;
    }
    // Restricted to the viewport, so other views sharing this LDR frame keep their part of it.
    if (!whole_frame) {
        auto copied = [&] {
            const DebugScope copy_scope = backend->begin_scope("LdrCopy");
            return blit_pixels(uniform_buffer_cache, *c.ldr_scene_frame_buffer, c.ldr_temp_frame_texture(result),
                               *renderer_resources.shaders.blit, observer.viewport, renderer_resources);
        }();
        if (!copied) return std::unexpected(std::move(copied).error());
        add_checked(c.statistics.geometry, PassCounters{1, copied->triangles});
    }

    // Drawn after tone mapping and FXAA, so the lines keep their own colours and are not smoothed.
    // The list is set anew for each view, because one debug renderer serves them all.
    scene_debug_renderer.set_lines(scene.drawing_context.lines);
    auto lines = scene_debug_renderer.render(*backend, uniform_buffer_cache, observer.viewport,
                                             c.ldr_scene_frame_buffer, observer.position.view_projection(),
                                             renderer_resources);
    if (!lines) return std::unexpected(std::move(lines).error());
    add_checked(c.statistics.geometry, *lines);

    // Last chance to draw over the view: these passes see the finished LDR frame, debug lines
    // included.
    for (std::size_t i = 0; i < scene_render_passes.size(); ++i) {
        const DebugScope pass_scope = backend->begin_scope(fmt::format("UserRenderPass::on_ldr_render {}", i));
        if (auto done = scene_render_passes[i]->on_ldr_render(observer, c); !done) return std::unexpected(done.error());
    }
    return &c;
}

}  // namespace quarn
