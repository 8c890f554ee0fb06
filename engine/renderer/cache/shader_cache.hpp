#pragma once
// Compiled shader resources: compiled on first use, kept while drawn at
// least once every 60 seconds and while anything else holds the shader. A
// shader that fails to compile is tried again on every request; its error
// is logged at most once a second.
#include <memory>

#include "engine/core/clock.hpp"
#include "engine/core/log_throttle.hpp"
#include "engine/renderer/cache/cache_entry.hpp"
#include "engine/renderer/render_pass.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/shader/shader.hpp"

namespace quarn {

class ShaderCache {
public:
    static constexpr float kTimeToLive = 60.0f;

    explicit ShaderCache(Clock& clock = system_clock());

    // The compiled shader, or null when the resource is not a loaded shader
    // or does not compile. Valid until the cache next changes.
    RenderPassContainer* get(GraphicsBackend& backend, const ResourceHandle<ShaderAsset>& shader);
    // Drops the shader's entry, if any (its resource was reloaded).
    void remove(const ResourceHandle<ShaderAsset>& shader);
    // Ages every entry by dt seconds and drops those whose time ran out.
    void update(float dt) { slots_.update(dt); }

    std::size_t alive_count() const { return slots_.alive_count(); }

private:
    Clock* clock_;
    CacheSlots<std::shared_ptr<RenderPassContainer>> slots_;
    LogThrottle failure_log_;
};

}  // namespace quarn
