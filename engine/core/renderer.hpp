#pragma once
// The renderer as far as the engine step and the window loop use it: its
// graphics back end, back buffer and frame size, its GPU caches of
// textures, shaders and geometry, the resource events it follows, and a
// frame that clears, presents and keeps statistics. A stand-in until the
// renderer proper: GPU objects of the caches are plain records, and their
// creation is a replaceable function, so the step's upkeep can be watched.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/type_identity.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_event.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "foundation/shader/shader.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/texture/cache_index.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn {

class ResourceHub;
class SceneContainer;
class UiContext;

struct FrameStatistics {
    std::chrono::steady_clock::time_point frame_start;
    std::chrono::steady_clock::time_point last_fps_commit_time;
    std::size_t frames_per_second = 0;
    std::size_t frame_counter = 0;
    std::size_t texture_cache_size = 0;
    std::size_t shader_cache_size = 0;
    std::size_t geometry_cache_size = 0;
    // Seconds.
    float pure_frame_time = 0.0f;
    float capped_frame_time = 0.0f;
    BackendPipelineStats pipeline;
};

struct GpuTexture {
    Uuid resource;
};
struct GpuShader {
    Uuid resource;
};
struct GpuGeometry {
    Uuid resource;
};

// A sparse list of entries with a list of free slots. Each entry belongs to
// a resource whose index cell names the entry's slot while it lives.
template <class Value>
class GpuCache {
public:
    // The resource's index cell, found in its loaded data; null without.
    using CellOf = CacheIndex* (*)(ResourceData& data);

    struct Entry {
        Value value;
        float time_to_live = 0.0f;
        UntypedResourceHandle owner;
    };

    explicit GpuCache(CellOf cell_of) : cell_of_(cell_of) {}

    // The entry named by the cell, if it is live.
    Entry* get(const CacheIndex& cell) {
        const std::size_t i = cell.get();
        return i < entries_.size() && entries_[i] ? &*entries_[i] : nullptr;
    }
    // Stores the entry and points the cell at it.
    std::size_t insert(Value value, float time_to_live, UntypedResourceHandle owner, CacheIndex& cell) {
        std::size_t slot;
        if (!free_.empty()) {
            slot = free_.back();
            free_.pop_back();
            entries_[slot] = Entry{std::move(value), time_to_live, std::move(owner)};
        } else {
            slot = entries_.size();
            entries_.push_back(Entry{std::move(value), time_to_live, std::move(owner)});
        }
        cell.set(slot);
        return slot;
    }
    // Releases the entry the cell names; the cell becomes unassigned. The
    // caller holds the resource's lock.
    void remove(CacheIndex& cell) {
        const std::size_t i = cell.get();
        if (i < entries_.size() && entries_[i]) drop(i);
        cell.unassign();
    }
    // Counts every live entry's time down by dt and releases those whose
    // time has run out.
    void update(float dt) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i]) continue;
            entries_[i]->time_to_live -= dt;
            if (entries_[i]->time_to_live <= 0.0f) release(i);
        }
    }

    std::size_t alive_count() const {
        std::size_t n = 0;
        for (const auto& e : entries_) n += e ? 1 : 0;
        return n;
    }
    std::size_t released_count() const { return released_; }

private:
    UntypedResourceHandle drop(std::size_t i) {
        UntypedResourceHandle owner = std::move(entries_[i]->owner);
        entries_[i].reset();
        free_.push_back(i);
        ++released_;
        return owner;
    }
    // Takes the owner's lock to unassign its cell.
    void release(std::size_t i) {
        UntypedResourceHandle owner = drop(i);
        if (!owner) return;
        auto header = owner.lock();
        if (ResourceData* data = header->data())
            if (CacheIndex* cell = cell_of_(*data); cell && cell->get() == i) cell->unassign();
    }

    CellOf cell_of_;
    std::vector<std::optional<Entry>> entries_;
    std::vector<std::size_t> free_;
    std::size_t released_ = 0;
};

// A plugin's own render pass over the scenes, registered with the
// renderer; a plugin reload takes out the passes its old code made.
class SceneRenderPass {
public:
    virtual ~SceneRenderPass() = default;
    virtual TypeIdentity creator_type_id() const = 0;
};

class Renderer {
public:
    static constexpr float kTextureTimeToLive = 60.0f;
    static constexpr float kShaderTimeToLive = 20.0f;
    static constexpr float kGeometryTimeToLive = 20.0f;

    // Without a back end: caches and resource events only.
    explicit Renderer(ResourceHub& hub);

    // Logs the back end's capabilities and takes its back buffer; the frame
    // size is the window's inner size.
    static std::expected<std::shared_ptr<Renderer>, GraphicsError> new_(std::shared_ptr<GraphicsBackend> backend,
                                                                       PhysicalSize frame_size, ResourceHub& hub);

    // Each side at least 1 here; the back end gets them unclamped.
    void set_frame_size(std::uint32_t width, std::uint32_t height);
    // Clears the back buffer, presents it and updates the statistics; the
    // first error ends the frame.
    std::expected<void, GraphicsError> render_frame(SceneContainer& scenes, float elapsed_time,
                                                    ObjectPool<UiContext>& user_interfaces, ResourceHub& hub);

    std::shared_ptr<GraphicsBackend> backend;
    std::shared_ptr<BackendFrameBuffer> back_buffer;
    PhysicalSize frame_size{1, 1};
    Rgba8 back_buffer_clear_color{0, 0, 0, 255};
    FrameStatistics statistics;

    Receiver<ResourceHubEvent> texture_events;
    Receiver<ResourceHubEvent> shader_events;
    GpuCache<GpuTexture> texture_cache;
    GpuCache<GpuShader> shader_cache;
    GpuCache<GpuGeometry> geometry_cache;

    // Makes the GPU copy of a texture.
    std::function<std::expected<GpuTexture, GraphicsError>(const Uuid& resource, const TextureAsset& texture)>
        create_gpu_texture;
    std::size_t shader_builds = 0;
    std::vector<std::shared_ptr<SceneRenderPass>> scene_render_passes;

    // The shader's entry, its render passes built first when it has none;
    // null when the shader is not loaded.
    GpuShader* get_shader(const ResourceHandle<ShaderAsset>& shader);
};

}  // namespace quarn
