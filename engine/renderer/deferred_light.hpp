#pragma once
// Lights one observer's filled G-buffer into its HDR frame: ambient
// occlusion, the sky, image-based ambient light from the environment and two
// reflection probes, then every collected light with its shadow and scatter.
// One per renderer, shared by every observer of every scene.
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/convolution.hpp"
#include "engine/renderer/quality_settings.hpp"
#include "engine/renderer/shadow/csm_renderer.hpp"
#include "engine/renderer/shadow/point_shadow_renderer.hpp"
#include "engine/renderer/shadow/spot_shadow_renderer.hpp"
#include "engine/scene/environment_lighting_source.hpp"
#include "foundation/graphics/backend.hpp"
#include "foundation/math/color.hpp"

namespace quarn {

class DynamicSurfaceCache;
class GBuffer;
class GeometryCache;
class ObserverVisibilityCache;
class RenderDataBundleStorage;
class ResourceHub;
class Scene;
class ScreenSpaceAmbientOcclusionRenderer;
class ShaderCache;
class TextureCache;
class UniformBufferCache;
class UniformMemoryAllocator;
struct LightFrame;
struct LightSource;
struct Observer;
struct RendererResources;

// The shadow data of the last directional light drawn, for the forward pass.
struct ForwardCsmData {
    std::array<glm::mat4, 3> light_view_proj_matrices{};
    std::array<float, 3> cascade_distances{};
    float shadow_bias = 0.0f;
    bool shadows_enabled = false;
    bool soft_shadows = false;
};

struct DeferredLightingContext {
    GraphicsBackend& backend;
    Scene& scene;
    const Observer& observer;
    const GBuffer& gbuffer;
    const RenderDataBundleStorage& bundle_storage;
    const QualitySettings& settings;
    // The observer's HDR frame; its depth-stencil holds the G-buffer's depth
    // and a stencil cleared to 0.
    const std::shared_ptr<BackendFrameBuffer>& frame_buffer;
    TextureCache& texture_cache;
    GeometryCache& geometry_cache;
    ShaderCache& shader_cache;
    const RendererResources& renderer_resources;
    UniformBufferCache& uniform_buffer_cache;
    UniformMemoryAllocator& uniform_memory_allocator;
    DynamicSurfaceCache& dynamic_surface_cache;
    ResourceHub& resource_hub;
    ObserverVisibilityCache& visibility_cache;
    ScreenSpaceAmbientOcclusionRenderer& ssao_renderer;
    std::optional<EnvironmentMapSpecularConvolution>& environment_map_specular_convolution;
    EnvironmentMapIrradianceConvolution& environment_map_irradiance_convolution;
    bool& need_recalculate_convolution;
    std::vector<std::optional<HdriProbeConvolution>>& hdri_probe_convolutions;
    float elapsed_time = 0.0f;
    // The probe's when the observer is a probe face, else the scene's.
    Color ambient_color;
    EnvironmentLightingSource environment_lighting_source = EnvironmentLightingSource::SkyBox;
};

struct DeferredLightingResult {
    PassCounters counters;
    LightingStatistics lighting;
};

class DeferredLightRenderer {
public:
    static GraphicsResult<DeferredLightRenderer> create(GraphicsBackend& backend);

    GraphicsResult<DeferredLightingResult> render(const DeferredLightingContext& context);

    // The renderer swaps these when the quality settings change their size
    // or precision.
    SpotShadowMapRenderer spot_shadow_renderer;
    PointShadowMapRenderer point_shadow_renderer;
    CsmRenderer csm_renderer;
    // Reset by every render.
    std::optional<ForwardCsmData> csm_data;

private:
    // Marking, visibility, shadow map, light pass and scatter of one light;
    // adds what it draws to the result.
    GraphicsResult<void> render_light(const DeferredLightingContext& context, const LightFrame& frame,
                                      const LightSource& light, DeferredLightingResult& result);
    GraphicsResult<PassCounters> render_scatter(const DeferredLightingContext& context, const LightFrame& frame,
                                                const LightSource& light);
    // A sun's cascades, drawn where it wants shadows, and what its pass reads
    // of them; adds what it draws to the result.
    GraphicsResult<ForwardCsmData> render_sun_shadows(const DeferredLightingContext& context, const LightSource& light,
                                                      bool wants_shadows, DeferredLightingResult& result);

    // Light volumes: the sphere of point and directional lights, the cone
    // of spot lights (apex at the origin, opening along -Y), and the
    // coarser pair that bounds scatter.
    std::shared_ptr<BackendGeometryBuffer> skybox_;
    std::shared_ptr<BackendGeometryBuffer> sphere_;
    std::shared_ptr<BackendGeometryBuffer> cone_;
    std::shared_ptr<BackendGeometryBuffer> scatter_cone_;
    std::shared_ptr<BackendGeometryBuffer> scatter_sphere_;
};

}  // namespace quarn
