#include "engine/core/renderer.hpp"

#include "engine/scene/mesh/surface_data.hpp"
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

GpuShader* Renderer::get_shader(const ResourceHandle<ShaderAsset>& shader) {
    auto data = shader.data();
    if (!data) return nullptr;
    if (auto* entry = shader_cache.get(data->cache_index())) return &entry->value;
    ++shader_builds;
    shader_cache.insert(GpuShader{shader.resource_uuid()}, kShaderTimeToLive, shader.untyped(), data->cache_index());
    return &shader_cache.get(data->cache_index())->value;
}

}  // namespace quarn
