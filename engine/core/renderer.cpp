#include "engine/core/renderer.hpp"

#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

Receiver<ResourceHubEvent> subscribe(ResourceHub& hub) {
    auto [sender, receiver] = channel<ResourceHubEvent>();
    hub.add_event_sender(std::move(sender));
    return std::move(receiver);
}

}  // namespace

Renderer::Renderer(std::shared_ptr<GraphicsBackend> backend, ResourceHub& hub)
    : backend(std::move(backend)),
      texture_events(subscribe(hub)),
      shader_events(subscribe(hub)),
      uniform_buffer_cache(this->backend),
      uniform_memory_allocator(UniformMemoryAllocator::for_capabilities(this->backend->capabilities())) {}

std::expected<std::shared_ptr<Renderer>, GraphicsError> Renderer::new_(std::shared_ptr<GraphicsBackend> backend,
                                                                       PhysicalSize frame_size, ResourceHub& hub) {
    auto renderer = std::make_shared<Renderer>(backend, hub);
    EngineLog::info("Graphics Server Capabilities\n" + backend->capabilities().debug_text());
    renderer->back_buffer = backend->back_buffer();
    renderer->frame_size = PhysicalSize{std::max(frame_size.width, 1u), std::max(frame_size.height, 1u)};
    const auto now = std::chrono::steady_clock::now();
    renderer->statistics.frame_start = now;
    renderer->statistics.last_fps_commit_time = now;
    return renderer;
}

void Renderer::set_frame_size(std::uint32_t width, std::uint32_t height) {
    frame_size = PhysicalSize{std::max(width, 1u), std::max(height, 1u)};
    if (backend) backend->set_frame_size(width, height);
}

std::expected<void, GraphicsError> Renderer::render_frame(SceneContainer&, float, ObjectPool<UiContext>&,
                                                          ResourceHub&) {
    using Clock = std::chrono::steady_clock;
    const auto seconds_since = [](Clock::time_point t) {
        return std::chrono::duration<float>(Clock::now() - t).count();
    };
    if (frame_size.width != 0 && frame_size.height != 0) {
        uniform_buffer_cache.mark_all_unused();
        uniform_memory_allocator.clear();
        backend->invalidate_resource_bindings_cache();
        statistics.frame_start = Clock::now();
        back_buffer->clear(Rect{0, 0, std::int32_t(frame_size.width), std::int32_t(frame_size.height)},
                           back_buffer_clear_color, 1.0f, 0);
        backend->set_polygon_fill_mode(PolygonFace::FrontAndBack, PolygonFillMode::Fill);
        statistics.texture_cache_size = texture_cache.alive_count();
        statistics.shader_cache_size = shader_cache.alive_count();
        statistics.geometry_cache_size = geometry_cache.alive_count();
    }

    statistics.pure_frame_time = seconds_since(statistics.frame_start);
    statistics.frame_counter += 1;
    if (seconds_since(statistics.last_fps_commit_time) >= 1.0f) {
        statistics.last_fps_commit_time = Clock::now();
        statistics.frames_per_second = statistics.frame_counter;
        statistics.frame_counter = 0;
    }

    if (auto presented = backend->swap_buffers(); !presented) return presented;

    statistics.capped_frame_time = seconds_since(statistics.frame_start);
    statistics.pipeline = backend->pipeline_statistics();
    return {};
}

}  // namespace quarn
