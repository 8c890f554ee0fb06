#pragma once
// Textures on the GPU: a GPU texture and sampler per texture resource,
// made on first use, kept while looked up at least once every 60 seconds
// and while anything else holds the texture.
// Texels are sent again only when the texture's data counter moved, and a
// new sampler is made only when its sampler counter moved. Render targets
// are registered under a texture resource so that materials can sample what
// a camera drew.
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "engine/core/clock.hpp"
#include "engine/core/log_throttle.hpp"
#include "engine/renderer/cache/cache_entry.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

GpuPixelFormat gpu_pixel_format(TexturePixelKind kind);
TextureShape gpu_texture_shape(const TextureKind& kind);
SamplerSpec sampler_spec(const TextureAsset& texture);

struct TextureRenderData {
    std::shared_ptr<BackendTexture> texture;
    std::shared_ptr<BackendSampler> sampler;
    // The texture's counters when the GPU copy was last brought up to date.
    std::uint64_t modifications_counter = 0;
    std::uint64_t sampler_modifications = 0;
};

// Named after the resource's path, when it has one.
GraphicsResult<TextureRenderData> create_gpu_texture(GraphicsBackend& backend, const ResourceKind& kind,
                                                     const TextureAsset& texture);

class TextureCache {
public:
    static constexpr float kTimeToLive = 60.0f;

    explicit TextureCache(Clock& clock = system_clock());

    // The GPU copy of a loaded texture, brought up to date; null while the
    // texture is loading or when it cannot be made. Valid until the cache
    // next changes.
    const TextureRenderData* get(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& texture);
    // Makes the GPU copy of a texture that has just loaded.
    GraphicsResult<void> upload(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& texture);
    // Serves `gpu_texture` (a render target) for the texture resource from
    // now on; a different GPU texture than the cached one replaces it.
    GraphicsResult<void> try_register(GraphicsBackend& backend, const ResourceHandle<TextureAsset>& texture,
                                      std::shared_ptr<BackendTexture> gpu_texture);
    void update(float dt) { slots_.update(dt); }

    std::size_t alive_count() const { return slots_.alive_count(); }

private:
    CacheSlots<TextureRenderData> slots_;
    // Resources whose creation failure was logged.
    std::unordered_set<std::size_t> failed_;
    LogThrottle sampler_log_;
};

}  // namespace quarn
