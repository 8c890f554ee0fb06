#pragma once
// The renderer: owns the graphics back end's handle, every GPU cache, the
// per-scene render targets and the quality settings, and draws a frame:
// every enabled scene from each of its observers (reflection-probe faces,
// then cameras), each scene's image into the back buffer unless it has a
// target of its own, then the user interfaces and screen-space lines, and
// presents it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/type_identity.hpp"
#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/cache/dynamic_surface_cache.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/debug_renderer.hpp"
#include "engine/renderer/deferred_light.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/renderer/render_data_container.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/renderer_statistics.hpp"
#include "engine/renderer/ui_renderer.hpp"
#include "engine/renderer/visibility.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "foundation/graphics/window.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/resource/resource_event.hpp"
#include "foundation/sync/channel.hpp"

namespace quarn {

class ResourceHub;
class Scene;
class SceneContainer;
class UiContext;
struct Observer;

// A plugin's own render pass over the scenes, registered with the
// renderer; a plugin reload takes out the passes its old code made.
class SceneRenderPass {
public:
    virtual ~SceneRenderPass() = default;
    virtual TypeIdentity creator_type_id() const = 0;
    // After the forward pass, on the view's HDR frame; then after the final
    // copy, on its LDR frame.
    virtual GraphicsResult<void> on_hdr_render(const Observer&, RenderDataContainer&) { return {}; }
    virtual GraphicsResult<void> on_ldr_render(const Observer&, RenderDataContainer&) { return {}; }
};

// A one-shot capture of the next frame as the window shows it (user
// interfaces and screen-space lines included), written as an RGB PNG.
struct ScreenshotRequest {
    std::filesystem::path path;
    // Called instead when the back end cannot read its back buffer.
    std::function<void()> on_unreadable;
};

class Renderer {
public:
    // In this order: the resource event channels, the capabilities log line,
    // the back buffer, the lighting with its shadow renderers, the built-in
    // resources, the UI and debug line renderers, then the empty caches. The
    // frame size is the window's inner size; `clock` times the frames.
    static GraphicsResult<std::shared_ptr<Renderer>> new_(std::shared_ptr<GraphicsBackend> backend,
                                                          PhysicalSize frame_size, ResourceHub& hub,
                                                          Clock& clock = system_clock());

    // Each side at least 1 here; the back end gets the same.
    void set_frame_size(std::uint32_t width, std::uint32_t height);
    // The whole frame; the first error ends it.
    GraphicsResult<void> render_frame(SceneContainer& scenes, float elapsed_time,
                                      ObjectPool<UiContext>& user_interfaces, ResourceHub& hub);
    // The frame's user-interface step: every interface that wants drawing,
    // into its texture or the back buffer.
    GraphicsResult<void> render_user_interfaces(ObjectPool<UiContext>& user_interfaces, ResourceHub& hub);
    // One interface into its target texture, cleared first to the request's
    // colour, or over the back buffer; its draws count in the frame's statistics.
    GraphicsResult<void> render_ui(const UiRenderRequest& request);
    // Frame buffers around UI target textures, by the texture resource's
    // identity; replaced when the texture's size or format changes.
    std::unordered_map<std::size_t, std::shared_ptr<BackendFrameBuffer>> ui_target_frame_buffers;

    // Served by the next frame, before it is presented; a newer request
    // replaces one not yet served.
    void request_screenshot(ScreenshotRequest request) { screenshot_request_ = std::move(request); }
    bool screenshot_pending() const { return screenshot_request_.has_value(); }

    // Sets every view's SSAO radius and rebuilds the shadow renderers whose
    // size or precision changed; the first failing rebuild is returned, the
    // ones before it stay replaced.
    GraphicsResult<void> set_quality_settings(const QualitySettings& settings);
    const QualitySettings& quality_settings() const { return quality_settings_; }

    // Sizes the scene's targets, draws its observers and, without a render
    // target, copies its image into the back buffer.
    GraphicsResult<SceneRenderData*> render_scene(PoolHandle<Scene> scene_handle, Scene& scene, float elapsed_time,
                                                  float dt, ResourceHub& hub);
    // One view of a scene, through the whole pipeline into its LDR frame.
    GraphicsResult<RenderDataContainer*> render_scene_observer(const Observer& observer, PoolHandle<Scene> scene_handle,
                                                               Scene& scene, float elapsed_time, float dt,
                                                               ResourceHub& hub, bool need_recalculate_convolution);

    // Null when the scene was never drawn or is gone.
    const SceneRenderData* scene_render_data(PoolHandle<Scene> scene) const;
    std::size_t scene_render_data_count() const { return scene_render_data_.size(); }

    std::shared_ptr<GraphicsBackend> backend;
    std::shared_ptr<BackendFrameBuffer> back_buffer;
    // Nothing in the engine adds one.
    std::vector<std::shared_ptr<SceneRenderPass>> scene_render_passes;
    DeferredLightRenderer deferred_light_renderer;
    RendererResources renderer_resources;
    UiRenderer ui_renderer;
    DebugRenderer scene_debug_renderer;
    DebugRenderer screen_space_debug_renderer;
    TextureCache texture_cache;
    UniformBufferCache uniform_buffer_cache;
    ShaderCache shader_cache;
    GeometryCache geometry_cache;
    Receiver<ResourceHubEvent> texture_events;
    Receiver<ResourceHubEvent> shader_events;
    UniformMemoryAllocator uniform_memory_allocator;
    DynamicSurfaceCache dynamic_surface_cache;
    VisibilityCache visibility_cache;
    // Surfaces whose drawing problem was logged.
    SurfaceLogOnce surface_problems;

    // At least 1 on each side once resized.
    PhysicalSize frame_size{1, 1};
    Rgba8 back_buffer_clear_color{0, 0, 0, 255};
    RendererStatistics statistics;

private:
    struct Parts;
    Renderer(Parts parts, ResourceHub& hub, Clock& clock);

    GraphicsResult<void> render_scenes(SceneContainer& scenes, float elapsed_time, ResourceHub& hub);
    // Steps 12 and 13 of the frame: cache sizes and frame timing.
    void finish_frame_statistics();
    void serve_screenshot_request();
    float seconds_since(Instant earlier) const;

    std::unordered_map<PoolHandle<Scene>, SceneRenderData> scene_render_data_;
    QualitySettings quality_settings_;
    std::optional<ScreenshotRequest> screenshot_request_;
    Clock* clock_;
};

}  // namespace quarn
