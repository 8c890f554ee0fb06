#include "engine/core/renderer.hpp"

#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

CacheIndex* texture_cell(ResourceData& data) {
    auto* texture = dynamic_cast<TextureAsset*>(&data);
    return texture ? &texture->cache_index() : nullptr;
}

CacheIndex* shader_cell(ResourceData& data) {
    auto* shader = dynamic_cast<ShaderAsset*>(&data);
    return shader ? &shader->cache_index() : nullptr;
}

CacheIndex* geometry_cell(ResourceData& data) {
    auto* surface = dynamic_cast<SurfaceData*>(&data);
    return surface ? surface->shared_cache_index().get() : nullptr;
}

Receiver<ResourceHubEvent> subscribe(ResourceHub& hub) {
    auto [sender, receiver] = channel<ResourceHubEvent>();
    hub.add_event_sender(std::move(sender));
    return std::move(receiver);
}

}  // namespace

Renderer::Renderer(ResourceHub& hub)
    : texture_events(subscribe(hub)),
      shader_events(subscribe(hub)),
      texture_cache(&texture_cell),
      shader_cache(&shader_cell),
      geometry_cache(&geometry_cell),
      create_gpu_texture([](const Uuid& resource, const TextureAsset&) -> std::expected<GpuTexture, GraphicsError> {
          return GpuTexture{resource};
      }) {}

std::expected<std::shared_ptr<Renderer>, GraphicsError> Renderer::new_(std::shared_ptr<GraphicsBackend> backend,
                                                                       PhysicalSize frame_size, ResourceHub& hub) {
    auto renderer = std::make_shared<Renderer>(hub);
    EngineLog::info("Graphics Server Capabilities\n" + backend->capabilities().debug_text());
    renderer->back_buffer = backend->back_buffer();
    renderer->frame_size = PhysicalSize{std::max(frame_size.width, 1u), std::max(frame_size.height, 1u)};
    renderer->backend = std::move(backend);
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

GpuShader* Renderer::get_shader(const ResourceHandle<ShaderAsset>& shader) {
    auto data = shader.data();
    if (!data) return nullptr;
    if (auto* entry = shader_cache.get(data->cache_index())) return &entry->value;
    ++shader_builds;
    shader_cache.insert(GpuShader{shader.resource_uuid()}, kShaderTimeToLive, shader.untyped(), data->cache_index());
    return &shader_cache.get(data->cache_index())->value;
}

}  // namespace quarn
