#pragma once
// The renderer as far as the engine step and the window loop use it: its
// graphics back end, back buffer and frame size, its GPU caches of
// textures, shaders and geometry and its uniform memory, the resource events
// it follows, and a frame that clears, presents and keeps statistics (the
// scenes and user interfaces are not drawn yet).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/type_identity.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ui_renderer.hpp"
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

// A plugin's own render pass over the scenes, registered with the
// renderer; a plugin reload takes out the passes its old code made.
class SceneRenderPass {
public:
    virtual ~SceneRenderPass() = default;
    virtual TypeIdentity creator_type_id() const = 0;
};

class Renderer {
public:
    Renderer(std::shared_ptr<GraphicsBackend> backend, ResourceHub& hub);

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
    // The frame's user-interface step: every interface that wants drawing,
    // into its texture or the back buffer.
    GraphicsResult<void> render_user_interfaces(ObjectPool<UiContext>& user_interfaces, ResourceHub& hub);
    // One interface into its target texture, cleared first to the request's
    // colour, or over the back buffer; its draws add into ui_pass_counters.
    GraphicsResult<void> render_ui(const UiRenderRequest& request);
    // Frame buffers around UI target textures, by the texture resource's
    // identity; replaced when the texture's size or format changes.
    std::unordered_map<std::size_t, std::shared_ptr<BackendFrameBuffer>> ui_target_frame_buffers;
    RendererResources renderer_resources;
    UiRenderer ui_renderer;
    PassCounters ui_pass_counters;

    std::shared_ptr<GraphicsBackend> backend;
    std::shared_ptr<BackendFrameBuffer> back_buffer;
    PhysicalSize frame_size{1, 1};
    Rgba8 back_buffer_clear_color{0, 0, 0, 255};
    FrameStatistics statistics;

    Receiver<ResourceHubEvent> texture_events;
    Receiver<ResourceHubEvent> shader_events;
    TextureCache texture_cache;
    ShaderCache shader_cache;
    GeometryCache geometry_cache;
    UniformBufferCache uniform_buffer_cache;
    UniformMemoryAllocator uniform_memory_allocator;

    std::vector<std::shared_ptr<SceneRenderPass>> scene_render_passes;
};

}  // namespace quarn
