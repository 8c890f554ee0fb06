/*
 * Compiles a shader on its first request and hands out the same container while its entry lives,
 * found through the cache index in the shader's data.
 */
#include "engine/renderer/cache/shader_cache.hpp"

#include "foundation/log/log.hpp"

namespace quarn {

namespace {

CacheIndex* shader_cell(ResourceData& data) {
    auto* shader = dynamic_cast<ShaderAsset*>(&data);
    return shader ? &shader->cache_index() : nullptr;
}

}  // namespace

ShaderCache::ShaderCache(Clock& clock) : clock_(&clock), slots_(&shader_cell), failure_log_(clock) {}

RenderPassContainer* ShaderCache::get(GraphicsBackend& backend, const ResourceHandle<ShaderAsset>& shader) {
    auto data = shader.data();
    if (!data) return nullptr;
    if (auto* entry = slots_.get(data->cache_index())) {
        entry->time_to_live = kTimeToLive;
        return entry->value.get();
    }
    auto compiled = RenderPassContainer::create(backend, data->definition(), *clock_);
    // A failure stores no entry, which is why the next request compiles again.
    if (!compiled) {
        if (failure_log_.allow(shader.untyped().identity_hash())) EngineLog::err(compiled.error().to_string());
        return nullptr;
    }
    // The entry's shared pointer owns the container; the caller only borrows it.
    return slots_.insert(std::move(*compiled), kTimeToLive, shader.untyped(), data->cache_index()).value.get();
}

void ShaderCache::remove(const ResourceHandle<ShaderAsset>& shader) {
    auto data = shader.data();
    // An index set by another cache finds no entry here and is left alone.
    if (data && slots_.get(data->cache_index())) slots_.remove(data->cache_index());
}

}  // namespace quarn
