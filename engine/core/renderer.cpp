/*
 * Builds the renderer and drives each frame from the reset of per-frame state to presentation.
 * render_frame goes through the enabled scenes, then lays user interfaces and screen-space lines
 * over the result, serves a waiting screenshot and swaps the buffers. Render targets are kept per
 * scene between frames and dropped once the scene's handle is no longer valid. Errors travel up as
 * values and end the frame at once, so a failed frame is not presented. The full time of one frame
 * becomes the time step of the next.
 */
#include "engine/core/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <stb_image_write.h>
#include <glm/ext/matrix_clip_space.hpp>

#include "engine/core/scene_container.hpp"
#include "engine/renderer/blit.hpp"
#include "engine/renderer/observer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

// Each call makes a channel of its own, so reading the texture events takes nothing away from the
// shader events.
Receiver<ResourceHubEvent> subscribe(ResourceHub& hub) {
    auto [sender, receiver] = channel<ResourceHubEvent>();
    hub.add_event_sender(std::move(sender));
    return std::move(receiver);
}

// A shadow renderer of the wanted size and precision: the current one when
// it already is, else a new one in its place.
template <class ShadowRenderer>
GraphicsResult<void> rebuild_if_changed(GraphicsBackend& backend, ShadowRenderer& current, std::uint64_t size,
                                        ShadowMapPrecision precision) {
    if (current.size() == size && current.precision() == precision) return {};
    auto made = ShadowRenderer::create(backend, size, precision);
    if (!made) return std::unexpected(std::move(made).error());
    // The current renderer is replaced only once the new one exists, so a failed creation leaves
    // it in use.
    current = std::move(*made);
    return {};
}

}  // namespace

// Carries what new_ has already created into the constructor. Creation can fail, and a constructor
// has no result through which to return the error.
struct Renderer::Parts {
    std::shared_ptr<GraphicsBackend> backend;
    Receiver<ResourceHubEvent> texture_events;
    Receiver<ResourceHubEvent> shader_events;
    std::shared_ptr<BackendFrameBuffer> back_buffer;
    DeferredLightRenderer deferred_light_renderer;
    RendererResources renderer_resources;
    UiRenderer ui_renderer;
    DebugRenderer scene_debug_renderer;
    DebugRenderer screen_space_debug_renderer;
};

// Members are initialised in the order the class declares them, not the order written here.
// backend is declared first, so the uniform buffer cache and the uniform memory allocator read the
// filled member; parts.backend has been moved from by then.
Renderer::Renderer(Parts parts, ResourceHub&, Clock& clock)
    : backend(std::move(parts.backend)),
      back_buffer(std::move(parts.back_buffer)),
      deferred_light_renderer(std::move(parts.deferred_light_renderer)),
      renderer_resources(std::move(parts.renderer_resources)),
      ui_renderer(std::move(parts.ui_renderer)),
      scene_debug_renderer(std::move(parts.scene_debug_renderer)),
      screen_space_debug_renderer(std::move(parts.screen_space_debug_renderer)),
      uniform_buffer_cache(backend),
      texture_events(std::move(parts.texture_events)),
      shader_events(std::move(parts.shader_events)),
      uniform_memory_allocator(UniformMemoryAllocator::for_capabilities(backend->capabilities())),
      clock_(&clock) {
    const Instant now = clock_->now();
    statistics.frame_start = now;
    statistics.last_fps_commit_time = now;
}

// Declares var as the whole result and returns its error from the enclosing function, so the value
// is reached with *var afterwards. It expands to two statements and cannot be the body of an if
// without braces.
#define QUARN_TRY_MAKE(var, expression)                                  \
    auto var = (expression);                                             \
    if (!var) return std::unexpected(std::move(var).error())

GraphicsResult<std::shared_ptr<Renderer>> Renderer::new_(std::shared_ptr<GraphicsBackend> backend,
                                                         PhysicalSize frame_size, ResourceHub& hub, Clock& clock) {
    auto texture_events = subscribe(hub);
    auto shader_events = subscribe(hub);
    EngineLog::info("Graphics Server Capabilities\n" + backend->capabilities().debug_text());
    auto back_buffer = backend->back_buffer();
    QUARN_TRY_MAKE(lights, DeferredLightRenderer::create(*backend));
    QUARN_TRY_MAKE(resources, RendererResources::create(*backend));
    QUARN_TRY_MAKE(ui, UiRenderer::create(*backend));
    QUARN_TRY_MAKE(scene_lines, DebugRenderer::create(*backend));
    QUARN_TRY_MAKE(screen_lines, DebugRenderer::create(*backend));
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<Renderer> renderer(new Renderer(
        Parts{backend, std::move(texture_events), std::move(shader_events), std::move(back_buffer), std::move(*lights),
              std::move(*resources), std::move(*ui), std::move(*scene_lines), std::move(*screen_lines)},
        hub, clock));
    // Stored without a minimum, so a window that starts with a side of 0 reaches the early return
    // in render_frame.
    renderer->frame_size = frame_size;
    return renderer;
}

#undef QUARN_TRY_MAKE

void Renderer::set_frame_size(std::uint32_t width, std::uint32_t height) {
    frame_size = PhysicalSize{std::max(width, 1u), std::max(height, 1u)};
    backend->set_frame_size(width, height);
}

float Renderer::seconds_since(Instant earlier) const { return as_secs_f32(elapsed_since(earlier, clock_->now())); }

// The pointer leads into the map and is good only until render_frame erases the entry of a scene
// that is gone.
const SceneRenderData* Renderer::scene_render_data(PoolHandle<Scene> scene) const {
    auto found = scene_render_data_.find(scene);
    return found == scene_render_data_.end() ? nullptr : &found->second;
}

GraphicsResult<void> Renderer::render_frame(SceneContainer& scenes, float elapsed_time,
                                            ObjectPool<UiContext>& user_interfaces, ResourceHub& hub) {
    // A window of zero size draws nothing until it is resized.
    if (frame_size.width == 0 || frame_size.height == 0) return {};
    const Rect whole{0, 0, std::int32_t(frame_size.width), std::int32_t(frame_size.height)};

    // All scenes and views of a frame share these caches, so they are reset once here, before the
    // first draw, and not between scenes.
    uniform_buffer_cache.mark_all_unused();
    uniform_memory_allocator.clear();
    dynamic_surface_cache.clear();
    // Frees the render targets of scenes removed since the last frame. It has to come before
    // drawing, which looks entries up by handle.
    std::erase_if(scene_render_data_, [&](const auto& entry) { return !scenes.is_valid_handle(entry.first); });
    backend->invalidate_resource_bindings_cache();
    statistics.frame_start = clock_->now();
    // Each scene adds its counters to these, so they must start every frame at zero.
    statistics.lighting = {};
    statistics.geometry = {};
    // Without an enabled scene that draws to the window, this colour is what shows behind the user
    // interfaces.
    back_buffer->clear(whole, back_buffer_clear_color, 1.0f, 0);

    if (auto drawn = render_scenes(scenes, elapsed_time, hub); !drawn) return drawn;

    // The fill mode is back end state that outlasts the scenes; a line mode left on by them would
    // otherwise carry over to the user interfaces.
    backend->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Fill);
    if (auto drawn = render_user_interfaces(user_interfaces, hub); !drawn) return drawn;
    // y grows downwards, as screen coordinates do.
    const glm::mat4 screen = glm::ortho(0.0f, float(whole.width), float(whole.height), 0.0f, -1.0f, 1.0f);
    if (auto drawn = screen_space_debug_renderer.render(*backend, uniform_buffer_cache, whole, back_buffer, screen,
                                                        renderer_resources);
        !drawn)
        return std::unexpected(std::move(drawn).error());

    // Must stay before the swap, after which the back buffer's contents can no longer be relied
    // on, and after the last draw, so that everything is in the picture.
    if (screenshot_request_) serve_screenshot_request();
    finish_frame_statistics();
    if (auto presented = backend->swap_buffers(); !presented) return presented;
    // Taken after the swap, so it includes any wait for the display, while pure_frame_time was
    // taken before it. render_scenes hands this value on as dt in the next frame.
    statistics.capped_frame_time = seconds_since(statistics.frame_start);
    statistics.pipeline = backend->pipeline_statistics();
    return {};
}

void Renderer::serve_screenshot_request() {
    // The request is taken out before anything can fail, so a failed capture is not tried again
    // each frame, and on_unreadable may place a new request without having it wiped.
    ScreenshotRequest request = std::move(*screenshot_request_);
    screenshot_request_.reset();
    const std::size_t width = frame_size.width, height = frame_size.height;
    const std::optional<std::vector<std::uint8_t>> rgba = back_buffer->read_pixels(ReadTarget::Color);
    if (!rgba) {
        if (request.on_unreadable) request.on_unreadable();
        return;
    }
    // The loops below index the pixels by width and height without further checks, so the byte
    // count must match exactly: a 2x2 frame needs 16 bytes.
    if (rgba->size() != width * height * 4) {
        log::error("quarn::renderer", "screenshot: read {} bytes for a {}x{} frame, '{}' not written", rgba->size(),
                   width, height, request.path.string());
        return;
    }
    // Read-back rows start at the bottom; the image's at the top.
    std::vector<std::uint8_t> rgb(width * height * 3);
    for (std::size_t y = 0; y < height; ++y) {
        // With a height of 600, output row 0 reads source row 599 and output row 599 reads source
        // row 0. Source pixels take four bytes and output pixels three, since alpha is dropped.
        const std::uint8_t* from = rgba->data() + (height - 1 - y) * width * 4;
        std::uint8_t* to = rgb.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c) to[x * 3 + c] = from[x * 4 + c];
    }
    // The last argument is the length of a row in bytes; rows are packed without padding. A return
    // of 0 means the file was not written.
    if (!stbi_write_png(request.path.string().c_str(), int(width), int(height), 3, rgb.data(), int(width * 3)))
        log::error("quarn::renderer", "screenshot: cannot write '{}'", request.path.string());
}

GraphicsResult<void> Renderer::render_scenes(SceneContainer& scenes, float elapsed_time, ResourceHub& hub) {
    // The previous frame's time, presentation included.
    const float dt = statistics.capped_frame_time;
    for (auto&& [handle, scene] : scenes.pairs()) {
        if (!*scene.enabled) continue;
        // The first failing scene ends the loop, so the scenes after it are not drawn in this
        // frame.
        if (auto drawn = render_scene(handle, scene, elapsed_time, dt, hub); !drawn)
            return std::unexpected(std::move(drawn).error());
    }
    return {};
}

void Renderer::finish_frame_statistics() {
    statistics.texture_cache_size = texture_cache.alive_count();
    statistics.geometry_cache_size = geometry_cache.alive_count();
    statistics.shader_cache_size = shader_cache.alive_count();
    statistics.uniform_buffer_count = uniform_buffer_cache.buffer_count();
    statistics.pure_frame_time = seconds_since(statistics.frame_start);
    statistics.frame_counter = checked_add(statistics.frame_counter, 1);
    // If 1.01 s have passed when the 61st frame ends, 61 becomes the published rate and counting
    // starts again from 0. Until then the previous figure stays.
    if (seconds_since(statistics.last_fps_commit_time) >= 1.0f) {
        statistics.frames_per_second = statistics.frame_counter;
        statistics.frame_counter = 0;
        statistics.last_fps_commit_time = clock_->now();
    }
}

// The result points into scene_render_data_, so it must not be kept once the scene is gone.
GraphicsResult<SceneRenderData*> Renderer::render_scene(PoolHandle<Scene> scene_handle, Scene& scene,
                                                        float elapsed_time, float dt, ResourceHub& hub) {
    const DebugScope scope = backend->begin_scope(fmt::format("Scene {:#x}", reinterpret_cast<std::uintptr_t>(&scene)));

    const auto& render_target = scene.rendering_options->render_target;
    glm::vec2 size{float(frame_size.width), float(frame_size.height)};
    if (render_target) {
        // The target's size is read from its data, so a texture whose data is null ends here just
        // like one of another kind.
        auto texture = render_target->data();
        if (!texture || texture->kind().type() != TextureKind::Type::Rectangle)
            stop("only rectangle textures can be used as render target!");
        size = {float(texture->kind().width()), float(texture->kind().height())};
    }
    // Keeps the render targets from having an empty side: 0x256 becomes 1x256.
    size = glm::max(size, glm::vec2(1.0f));

    auto found = scene_render_data_.find(scene_handle);
    if (found != scene_render_data_.end()) {
        // Runs on every draw, so a resized window or target texture is picked up the next time the
        // scene is drawn.
        if (auto resized = recreate_render_data_if_needed(*backend, found->second.scene_data, size, false,
                                                          to_string(scene_handle));
            !resized)
            return std::unexpected(std::move(resized).error());
    } else {
        auto container = RenderDataContainer::create(*backend, size, false);
        if (!container) return std::unexpected(std::move(container).error());
        found = scene_render_data_.emplace(scene_handle, SceneRenderData{std::move(*container), {}}).first;
        EngineLog::info(fmt::format("A new associated scene rendering data was created for scene {}!", scene_handle));
    }
    SceneRenderData& data = found->second;

    // The back end's counters run on across scenes, so this reading is subtracted at the end: 40
    // here and 55 there give the scene 15.
    const BackendPipelineStats start = backend->pipeline_statistics();
    data.scene_data.statistics = {};
    if (render_target) {
        // Ties the scene's LDR frame texture to the target resource in the cache, so whatever
        // samples that resource gets the scene's image without a copy. It follows the resize step,
        // which may have put a new texture in place.
        if (auto registered = texture_cache.try_register(*backend, *render_target,
                                                         data.scene_data.ldr_scene_frame_texture());
            !registered)
            return std::unexpected(std::move(registered).error());
    }
    // Drops the per-view data of cameras and probes that were removed from the graph.
    std::erase_if(data.observer_data, [&](const auto& entry) { return !scene.graph.is_valid_handle(entry.first); });

    const ObserversCollection observers = ObserversCollection::from_scene(scene, size);
    // Probes are drawn before the cameras so that the cameras can use this frame's faces. They
    // pass false themselves and ask for no new convolution.
    for (const Observer& observer : observers.reflection_probes) {
        const DebugScope probe_scope = backend->begin_scope(fmt::format("Reflection Probe {}", observer.handle));
        if (auto drawn = render_scene_observer(observer, scene_handle, scene, elapsed_time, dt, hub, false); !drawn)
            return std::unexpected(std::move(drawn).error());
    }
    // Probe faces drawn this frame change what the cameras' environment
    // convolutions must be made from.
    const bool probes_drawn = !observers.reflection_probes.empty();
    for (const Observer& observer : observers.cameras) {
        const DebugScope camera_scope = backend->begin_scope(fmt::format("Camera {}", observer.handle));
        if (auto drawn = render_scene_observer(observer, scene_handle, scene, elapsed_time, dt, hub, probes_drawn);
            !drawn)
            return std::unexpected(std::move(drawn).error());
    }
    visibility_cache.update_observers(scene.graph);

    // A scene with its own target stays off the back buffer; its image is reached through that
    // texture alone.
    if (!render_target) {
        const Rect whole{0, 0, std::int32_t(frame_size.width), std::int32_t(frame_size.height)};
        const DebugScope copy_scope = backend->begin_scope("BackBufferCopy");
        auto copied = blit_pixels(uniform_buffer_cache, *back_buffer, data.scene_data.ldr_scene_frame_texture(),
                                  *renderer_resources.shaders.blit, whole, renderer_resources);
        if (!copied) return std::unexpected(std::move(copied).error());
        // The copy is counted with the scene's geometry, and has to be added before add_scene
        // below, or the frame's totals would miss it.
        add_checked(data.scene_data.statistics.geometry, PassCounters{1, copied->triangles});
    }

    statistics.add_scene(data.scene_data.statistics);
    // Set after add_scene on purpose of order: the frame's own pipeline figures are read straight
    // from the back end at the end of render_frame.
    data.scene_data.statistics.pipeline = pipeline_difference(backend->pipeline_statistics(), start);
    return &data;
}

GraphicsResult<void> Renderer::set_quality_settings(const QualitySettings& settings) {
    // Stored before the rebuilds, so quality_settings gives the new values even when one of them
    // fails. Calling again with the same settings rebuilds only the shadow renderers that still
    // differ.
    quality_settings_ = settings;
    // The sign is dropped, so -0.5 and 0.5 give the same radius.
    const float radius = std::abs(settings.ssao_radius);
    for (auto& [handle, data] : scene_render_data_) {
        data.scene_data.ssao_renderer.radius = radius;
        for (auto& [observer, container] : data.observer_data) container.ssao_renderer.radius = radius;
    }
    DeferredLightRenderer& lights = deferred_light_renderer;
    if (auto rebuilt = rebuild_if_changed(*backend, lights.spot_shadow_renderer, settings.spot_shadow_map_size,
                                          settings.spot_shadow_precision);
        !rebuilt)
        return rebuilt;
    if (auto rebuilt = rebuild_if_changed(*backend, lights.point_shadow_renderer, settings.point_shadow_map_size,
                                          settings.point_shadow_precision);
        !rebuilt)
        return rebuilt;
    return rebuild_if_changed(*backend, lights.csm_renderer, settings.csm_shadow_map_size, settings.csm_precision);
}

}  // namespace quarn
