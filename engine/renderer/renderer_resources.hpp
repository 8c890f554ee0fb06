#pragma once
// The GPU objects every renderer pass may borrow, made once with the
// renderer: placeholder textures, the BRDF table, a zero bone-matrix block,
// five samplers, the unit quad and cube, and the renderer's own shaders.
#include <array>
#include <memory>

#include "engine/renderer/render_pass.hpp"
#include "foundation/graphics/backend.hpp"

namespace quarn {

// The built-in shaders, each reached by its field.
struct ShadersContainer {
    std::shared_ptr<RenderPassContainer> decal;
    std::shared_ptr<RenderPassContainer> blit;
    std::shared_ptr<RenderPassContainer> visibility_optimizer;
    std::shared_ptr<RenderPassContainer> visibility;
    std::shared_ptr<RenderPassContainer> ssao;
    std::shared_ptr<RenderPassContainer> blur;
    std::shared_ptr<RenderPassContainer> reflection_cube_map_prefilter;
    std::shared_ptr<RenderPassContainer> irradiance;
    std::shared_ptr<RenderPassContainer> deferred_spot_light;
    std::shared_ptr<RenderPassContainer> deferred_point_light;
    std::shared_ptr<RenderPassContainer> deferred_directional_light;
    std::shared_ptr<RenderPassContainer> ambient_light;
    // The ambient pass reading only the probes of a mask (bit 0 the first,
    // bit 1 the second) and, with bit 2, taking the occlusion map for the
    // white placeholder; [3] is ambient_light.
    std::array<std::shared_ptr<RenderPassContainer>, 8> ambient_light_reading;
    // The same with a sun's light added in the pass (blended One,
    // OneMinusSrcAlpha).
    std::array<std::shared_ptr<RenderPassContainer>, 8> ambient_and_sun_reading;
    std::shared_ptr<RenderPassContainer> volume_marker_lighting;
    std::shared_ptr<RenderPassContainer> pixel_counter;
    std::shared_ptr<RenderPassContainer> spot_volumetric;
    std::shared_ptr<RenderPassContainer> point_volumetric;
    std::shared_ptr<RenderPassContainer> volume_marker_volume;
    std::shared_ptr<RenderPassContainer> sky_box;
    std::shared_ptr<RenderPassContainer> debug;
    // The foundation's standard widget shader: its "Clip" pass masks UI commands.
    std::shared_ptr<RenderPassContainer> widget;
    std::shared_ptr<RenderPassContainer> fxaa;
    std::shared_ptr<RenderPassContainer> hdr_adaptation;
    std::shared_ptr<RenderPassContainer> hdr_luminance;
    std::shared_ptr<RenderPassContainer> hdr_downscale;
    std::shared_ptr<RenderPassContainer> hdr_map;
    std::shared_ptr<RenderPassContainer> bloom;
    std::shared_ptr<RenderPassContainer> gaussian_blur;
    // FXAA reduced to its contrast test: it copies the pixels the filter
    // leaves unchanged and fails the depth test on the others.
    std::shared_ptr<RenderPassContainer> fxaa_edge_marks;

    static GraphicsResult<ShadersContainer> create(GraphicsBackend& backend);
};

struct RendererResources {
    // Bytes of the bone-matrix block: 255 4x4 float matrices.
    static constexpr std::size_t kBoneMatricesBytes = 16320;

    std::shared_ptr<BackendTexture> white_dummy;
    std::shared_ptr<BackendTexture> black_dummy;
    std::shared_ptr<BackendTexture> environment_dummy;
    std::shared_ptr<BackendTexture> brdf_lut;
    std::shared_ptr<BackendTexture> normal_dummy;
    std::shared_ptr<BackendTexture> metallic_dummy;
    std::shared_ptr<BackendTexture> volume_dummy;
    std::shared_ptr<BackendBuffer> bone_matrices_stub_uniform_buffer;
    std::shared_ptr<BackendSampler> linear_clamp_sampler;
    std::shared_ptr<BackendSampler> linear_mipmap_linear_clamp_sampler;
    std::shared_ptr<BackendSampler> linear_wrap_sampler;
    std::shared_ptr<BackendSampler> nearest_clamp_sampler;
    std::shared_ptr<BackendSampler> nearest_wrap_sampler;
    std::shared_ptr<BackendGeometryBuffer> quad;
    std::shared_ptr<BackendGeometryBuffer> cube;
    ShadersContainer shaders;

    // In the order of the fields; the first error is returned and what was
    // made before it is released.
    static GraphicsResult<RendererResources> create(GraphicsBackend& backend);

    // The texture a shader's fallback names.
    const std::shared_ptr<BackendTexture>& sampler_fallback(SamplerDefault fallback) const;
};

}  // namespace quarn
