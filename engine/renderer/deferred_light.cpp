/*
 * Lights a filled G-buffer into the target frame buffer. render first prepares what its ambient
 * pass reads: the occlusion map, the convolved environment and the cube maps of up to two
 * reflection probes, with the sky box drawn along the way. The ambient pass then covers the
 * viewport with one quad, taking the first directional light along when it can, and the remaining
 * lights follow one by one through render_light. Convolutions stay in the context between calls,
 * and an error ends the call with earlier draws already in the target.
 */
#include "engine/renderer/deferred_light.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include <glm/ext/matrix_transform.hpp>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/light_loop.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// A cube of side 1 around the origin, four vertices of its own per face.
SurfaceData make_sky_box_cube() {
    static constexpr float h = 0.5f;
    // Each run of four vertices is one face, in order around its edge: z = -h, z = h, x = h, x =
    // -h, y = h, y = -h. The index loop below depends on this grouping.
    static const glm::vec3 vertices[24] = {
        {-h, h, -h}, {h, h, -h},  {h, -h, -h}, {-h, -h, -h}, {h, h, h},   {-h, h, h},  {-h, -h, h}, {h, -h, h},
        {h, h, -h},  {h, h, h},   {h, -h, h},  {h, -h, -h},  {-h, h, h},  {-h, h, -h}, {-h, -h, -h}, {-h, -h, h},
        {-h, h, h},  {h, h, h},   {h, h, -h},  {-h, h, -h},  {-h, -h, h}, {h, -h, h},  {h, -h, -h}, {-h, -h, -h},
    };
    std::vector<std::uint8_t> bytes(sizeof(vertices));
    std::memcpy(bytes.data(), vertices, sizeof(vertices));
    const VertexAttributeDescriptor layout[] = {
        {VertexAttributeUsage::Position, VertexAttributeDataType::F32, 3, 0, 0, false}};
    std::vector<TriangleDefinition> triangles;
    // Splits each face along the diagonal from its first to its third vertex: face k = 1 gives the
    // triangles 4, 5, 6 and 4, 6, 7. The total of 12 triangles is repeated in the draw range of
    // the sky box.
    for (std::uint32_t k = 0; k < 6; ++k) {
        triangles.push_back({{4 * k, 4 * k + 1, 4 * k + 2}});
        triangles.push_back({{4 * k, 4 * k + 2, 4 * k + 3}});
    }
    return SurfaceData(VertexBuffer::new_with_layout(layout, 24, std::move(bytes)).value(),
                       TriangleBuffer(std::move(triangles)));
}

// Shifts a mesh one unit down the y axis; both light cones are built with it.
const glm::mat4 kDownOneUnit = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -1.0f, 0.0f));

// The parallax flags last logged, shared by every observer; 0xFF until the
// first call.
std::atomic<std::uint8_t> g_logged_parallax{0xFF};

// What the ambient shader gets for one probe slot. The defaults, a zero box with parallax 0, are
// sent as they are when the slot has no geometry.
struct ProbeBox {
    glm::vec3 min{0.0f}, max{0.0f}, center{0.0f};
    float parallax = 0.0f;
};

std::string format_vec(glm::vec3 v) { return fmt::format("{:.2f},{:.2f},{:.2f}", v.x, v.y, v.z); }

// The side of a convolved map, where a cap of 0 means no limit: a source side of 1024 with cap 256
// gives 256, a side of 128 with the same cap stays 128, and cap 0 keeps 1024.
std::uint32_t convolution_size(const QualitySettings& settings, std::uint32_t source_side) {
    const std::uint32_t cap = settings.environment_convolution_size;
    return cap == 0 ? source_side : std::min(source_side, cap);
}

}  // namespace

// Builds each mesh and shadow renderer in a local first and assembles the object only once all
// have succeeded, so a failure returns the first error and the locals release what was already
// made. The lights and the scattering get separate spheres and cones, which differ in subdivision
// or radius.
GraphicsResult<DeferredLightRenderer> DeferredLightRenderer::create(GraphicsBackend& backend) {
    auto skybox = GeometryBufferExt::from_surface_data(make_sky_box_cube(), "SkyBox", backend);
    if (!skybox) return std::unexpected(skybox.error());
    auto sphere = GeometryBufferExt::from_surface_data(SurfaceData::make_sphere(10, 10, 1.0f, glm::mat4(1.0f)),
                                                       "Sphere", backend);
    if (!sphere) return std::unexpected(sphere.error());
    auto cone = GeometryBufferExt::from_surface_data(SurfaceData::make_cone(16, 0.5f, 1.0f, kDownOneUnit), "Cone",
                                                     backend);
    if (!cone) return std::unexpected(cone.error());
    auto spot = SpotShadowMapRenderer::create(backend, 1024, ShadowMapPrecision::Full);
    if (!spot) return std::unexpected(spot.error());
    auto point = PointShadowMapRenderer::create(backend, 1024, ShadowMapPrecision::Full);
    if (!point) return std::unexpected(point.error());
    auto scatter_cone =
        GeometryBufferExt::from_surface_data(SurfaceData::make_cone(16, 1.0f, 1.0f, kDownOneUnit), "Cone", backend);
    if (!scatter_cone) return std::unexpected(scatter_cone.error());
    auto scatter_sphere = GeometryBufferExt::from_surface_data(SurfaceData::make_sphere(8, 8, 1.0f, glm::mat4(1.0f)),
                                                               "Sphere", backend);
    if (!scatter_sphere) return std::unexpected(scatter_sphere.error());
    auto csm = CsmRenderer::create(backend, 2048, ShadowMapPrecision::Full);
    if (!csm) return std::unexpected(csm.error());

    DeferredLightRenderer renderer;
    renderer.spot_shadow_renderer = std::move(*spot);
    renderer.point_shadow_renderer = std::move(*point);
    renderer.csm_renderer = std::move(*csm);
    renderer.skybox_ = std::move(*skybox);
    renderer.sphere_ = std::move(*sphere);
    renderer.cone_ = std::move(*cone);
    renderer.scatter_cone_ = std::move(*scatter_cone);
    renderer.scatter_sphere_ = std::move(*scatter_sphere);
    return renderer;
}

GraphicsResult<DeferredLightingResult> DeferredLightRenderer::render(const DeferredLightingContext& c) {
    const DebugScope scope = c.backend.begin_scope("DeferredLighting");
    // Drops the cascade data of the previous call, so that a view without a sun does not pass on
    // another view's cascades.
    csm_data.reset();
    const Scene& scene = c.scene;
    const ObserverInfo& observer = c.observer.position;
    const RendererResources& r = c.renderer_resources;
    BackendFrameBuffer& target = *c.frame_buffer;

    const glm::mat4 view_projection = observer.view_projection();
    // Values that stay the same for the whole view, computed once and handed to render_light with
    // each light. The viewport follows the G-buffer's size, not the target's.
    const LightFrame frame{observer_frustum(view_projection), Rect{0, 0, c.gbuffer.width(), c.gbuffer.height()},
                           make_viewport_matrix(c.gbuffer.width(), c.gbuffer.height()),
                           inverse_or_zero_matrix(observer.projection_matrix),
                           inverse_or_zero_matrix(view_projection)};
    DeferredLightingResult result;
    PassCounters& counters = result.counters;

    // Ambient occlusion.
    if (c.settings.ssao_enabled) {
        // Has to run before the ambient pass, which samples ao_map() whenever this setting is on.
        auto ssao = c.ssao_renderer.render(c.backend, c.gbuffer, observer.projection_matrix, observer.view_matrix,
                                           r.quad, r, c.uniform_buffer_cache);
        if (!ssao) return std::unexpected(std::move(ssao).error());
        counters += *ssao;
    }

    // Sky box.
    const std::optional<SkyBox>& sky_box = *scene.sky_box;
    // Null when there is no sky box or it has no cube map, so a non-null pointer leads to a filled
    // optional and can be dereferenced twice, as done below.
    const std::optional<ResourceHandle<TextureAsset>>* sky_cube =
        sky_box && sky_box->cubemap() ? &sky_box->cubemap() : nullptr;
    // A cube map that is still loading gives null here, and the sky is left out of this frame
    // without an error.
    if (sky_cube)
        if (const TextureRenderData* cube = c.texture_cache.get(c.backend, **sky_cube)) {
            const DebugScope sky_scope = c.backend.begin_scope("SkyBox");
            static const InternedString properties_name("properties"), wvp_name("worldViewProjection"),
                cube_name("cubemapTexture");
            // Shares ownership of the texture and sampler, because the pointer from get holds only
            // until the cache next changes.
            const std::shared_ptr<BackendTexture> texture = cube->texture;
            const std::shared_ptr<BackendSampler> sampler = cube->sampler;
            // Centres the cube on the observer, so moving never brings a wall closer, and gives it
            // a side of z_far / sqrt(2). Its corners then stay inside the far distance: for z_far
            // = 100 the side is about 70.7 and a corner lies about 61.2 away.
            const glm::mat4 model = glm::translate(glm::mat4(1.0f), observer.observer_position) *
                                    glm::scale(glm::mat4(1.0f), glm::vec3(observer.z_far / 1.4142135f));
            const MaterialValue wvp(view_projection * model);
            const auto properties = PropertyGroup<1>::from({{{wvp_name, &wvp}}});
            const auto material = RenderMaterial<2>::from({{
                {cube_name, GpuResourceBinding::texture(texture, sampler)},
                {properties_name, GpuResourceBinding::property_group(properties.values())},
            }});
            auto drawn = run_primary(*r.shaders.sky_box, target, *skybox_, frame.viewport, material,
                                     c.uniform_buffer_cache, counters, std::nullopt,
                                     DrawRange{DrawRange::Segment{0, 12}});
            if (!drawn) return std::unexpected(std::move(drawn).error());
        }

    // Environment source.
    std::shared_ptr<BackendTexture> environment = r.environment_dummy;
    {
        const std::optional<ResourceHandle<TextureAsset>>* source = nullptr;
        // The observer's own map goes before the bundle storage's, and that before the sky box.
        // Only the first one present is looked up: while it is not available, the dummy is used
        // instead of the next in line.
        if (c.observer.environment_map) source = &c.observer.environment_map;
        else if (c.bundle_storage.environment_map()) source = &c.bundle_storage.environment_map();
        else if (sky_cube) source = sky_cube;
        if (source)
            if (const TextureRenderData* found = c.texture_cache.get(c.backend, **source)) environment = found->texture;
    }

    // Environment convolution, only while no probe is active.
    const auto& slots = scene.active_hdri_probes;
    const bool probe_active = slots[0].has_value() || slots[1].has_value();
    // The request stays set while a probe is active, so the convolution is made up for once both
    // slots are empty.
    if (c.need_recalculate_convolution && !probe_active) {
        // A source that is not a cube counts as side 1, which gives a specular map with a single 1
        // x 1 level.
        const TextureShape shape = environment->kind();
        const std::uint32_t size = convolution_size(c.settings, shape.kind == TextureShape::Kind::Cube ? shape.width : 1);
        auto& specular = c.environment_map_specular_convolution;
        // The map is kept between calls and made anew only when the wanted side changes, for
        // instance after a new cap in the settings.
        if (!specular || specular->size() != size) {
            auto made = EnvironmentMapSpecularConvolution::create(c.backend, size);
            if (!made) return std::unexpected(std::move(made).error());
            specular = std::move(*made);
        }
        auto prefiltered = specular->render(c.backend, environment, c.uniform_buffer_cache, r);
        if (!prefiltered) return std::unexpected(std::move(prefiltered).error());
        counters += *prefiltered;
        auto irradiance =
            c.environment_map_irradiance_convolution.render(c.backend, environment, c.uniform_buffer_cache, r);
        if (!irradiance) return std::unexpected(std::move(irradiance).error());
        counters += *irradiance;
        // Reached only when both maps were rendered; an error above returns with the flag still
        // set, so the next call tries again.
        c.need_recalculate_convolution = false;
    }

    // Probe convolutions, redone only when the probe's texture changes.
    auto& probes = c.hdri_probe_convolutions;
    // The list is indexed by probe, like scene.hdri_probes, and only grows here. It must not be
    // resized further down, where pointers into its entries are taken.
    if (probes.size() < scene.hdri_probes.size()) probes.resize(scene.hdri_probes.size());
    for (const auto& slot : slots) {
        // Skips an empty slot and an index past the scene's list. When both slots name the same
        // probe, the second round finds the entry made by the first and stops at the uuid test.
        if (!slot || *slot >= scene.hdri_probes.size()) continue;
        const ResourceHandle<TextureAsset>& probe = scene.hdri_probes[*slot];
        const Uuid uuid = probe.resource_uuid();
        auto& entry = probes[*slot];
        if (entry && entry->source_uuid == uuid) continue;
        const TextureRenderData* found = c.texture_cache.get(c.backend, probe);
        // A probe that is still loading or is not a cube keeps its old entry, if it has one, and
        // is looked at again in the next call.
        if (!found || found->texture->kind().kind != TextureShape::Kind::Cube) continue;
        const std::shared_ptr<BackendTexture> cube = found->texture;
        auto specular = EnvironmentMapSpecularConvolution::create(c.backend, convolution_size(c.settings, cube->kind().width));
        if (!specular) return std::unexpected(std::move(specular).error());
        auto irradiance = EnvironmentMapIrradianceConvolution::create(c.backend);
        if (!irradiance) return std::unexpected(std::move(irradiance).error());
        auto prefiltered = specular->render(c.backend, cube, c.uniform_buffer_cache, r);
        if (!prefiltered) return std::unexpected(std::move(prefiltered).error());
        counters += *prefiltered;
        auto diffuse = irradiance->render(c.backend, cube, c.uniform_buffer_cache, r);
        if (!diffuse) return std::unexpected(std::move(diffuse).error());
        counters += *diffuse;
        // The entry is stored with its uuid only after both maps are complete, so a probe whose
        // convolution failed is not taken for finished next time.
        entry = HdriProbeConvolution{std::move(*specular), std::move(*irradiance), uuid};
    }

    // Cube maps of the ambient pass.
    const std::shared_ptr<BackendTexture>& default_specular = c.environment_map_specular_convolution
                                                                  ? c.environment_map_specular_convolution->cube_map()
                                                                  : r.environment_dummy;
    // Shown by the ambient pass when no probe is active. The specular counterpart falls back to
    // the dummy as long as no environment has been convolved.
    const std::shared_ptr<BackendTexture>& default_irradiance = c.environment_map_irradiance_convolution.cube_map();
    // Pointers to shared pointers owned by the context, its resources or the probe entries:
    // choosing a map copies nothing, but those owners have to stay in place until the draw.
    std::array<const std::shared_ptr<BackendTexture>*, 2> prefiltered_maps{&default_specular, &default_specular};
    std::array<const std::shared_ptr<BackendTexture>*, 2> irradiance_maps{&default_irradiance, &default_irradiance};
    std::array<ProbeBox, 2> boxes;
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& slot = slots[k];
        // With one slot active, the other does not fall back to the environment: an empty slot, or
        // a probe with no convolution yet, gets the dummy for both maps.
        if (probe_active) {
            const bool present = slot && *slot < probes.size() && probes[*slot].has_value();
            prefiltered_maps[k] = present ? &probes[*slot]->specular.cube_map() : &r.environment_dummy;
            irradiance_maps[k] = present ? &probes[*slot]->irradiance.cube_map() : &r.environment_dummy;
        }
        // The geometry list has its own bounds check, as it may be shorter than the probe list. A
        // probe without geometry keeps parallax 0.
        if (slot && *slot < scene.hdri_probe_geometries.size() && scene.hdri_probe_geometries[*slot]) {
            const HdriProbeGeometry& g = *scene.hdri_probe_geometries[*slot];
            boxes[k] = ProbeBox{g.min, g.max, g.capture_position, 1.0f};
        }
    }
    // Clamping also makes the exact comparisons with 0 and 1 further down work: a blend of 1.2
    // becomes exactly 1, which leaves slot 0 unread.
    const float probe_blend = std::clamp(scene.hdri_probe_blend, 0.0f, 1.0f);

    // Bit 0 stands for slot 0 and bit 1 for slot 1, as the shift binds tighter than the OR:
    // parallax in slot 1 alone gives 2. The result is at most 3, so the initial 0xFF differs from
    // it and the first call logs.
    const std::uint8_t parallax = std::uint8_t(boxes[0].parallax > 0.5f) | std::uint8_t(boxes[1].parallax > 0.5f) << 1;
    // The exchange stores the new flags and returns the old ones in one step, so threads arriving
    // together with the same change log it once.
    if (g_logged_parallax.exchange(parallax) != parallax)
        EngineLog::info(fmt::format(
            "AMBIENT_LIGHT: parallax slot0={} slot1={} blend={:.2f} box1_min=[{}] box1_max=[{}] center1=[{}]",
            boxes[0].parallax > 0.5f, boxes[1].parallax > 0.5f, probe_blend, format_vec(boxes[1].min),
            format_vec(boxes[1].max), format_vec(boxes[1].center)));

    // The first sun is drawn by the ambient pass, which reads the same
    // G-buffer texels, where nothing would come between the two passes
    // (with the light queries on, its volume marking would).
    const LightSource* sun = nullptr;
    std::optional<ForwardCsmData> sun_csm;
    if (!c.settings.light_occlusion_culling_enabled)
        for (const LightSource& light : c.bundle_storage.light_sources()) {
            // Only the first directional light is considered, because the loop ends after it even
            // when it is culled. Among a point light and two suns, the first sun may join the
            // ambient pass, and the second goes through render_light.
            if (!std::holds_alternative<DirectionalLightSource>(light.kind)) continue;
            const std::optional<LightPlan> plan = plan_light(light, observer.observer_position, c.settings);
            if (plan && frame.frustum.is_intersects_sphere(light.position, plan->bounding_radius)) {
                // The cascades must be drawn before the ambient pass, which samples them in the
                // same draw as the G-buffer.
                auto prepared = render_sun_shadows(c, light, plan->wants_shadows, result);
                if (!prepared) return std::unexpected(std::move(prepared).error());
                sun = &light;
                sun_csm = *prepared;
            }
            break;
        }

    // Ambient pass.
    {
        const DebugScope ambient_scope = c.backend.begin_scope("AmbientLighting");
        static const InternedString properties_name("properties"), wvp_name("worldViewProjection"),
            ambient_color_name("ambientColor"), camera_name("cameraPosition"), inv_view_proj_name("invViewProj"),
            skybox_lighting_name("skyboxLighting"), brightness_name("environmentLightingBrightness"),
            blend_name("probeBlend"), min0("probeBoxMin0"), max0("probeBoxMax0"), center0("probeBoxCenter0"),
            parallax0("probeParallaxEnabled0"), min1("probeBoxMin1"), max1("probeBoxMax1"),
            center1("probeBoxCenter1"), parallax1("probeParallaxEnabled1"), diffuse_name("diffuseTexture"),
            ao_name("aoSampler"), baked_name("bakedLightingTexture"), depth_name("depthTexture"),
            normal_name("normalTexture"), material_name("materialTexture"), specular0("prefilteredSpecularMap0"),
            irradiance0("irradianceMap0"), brdf_name("brdfLUT"), specular1("prefilteredSpecularMap1"),
            irradiance1("irradianceMap1");
        // Active probes light the scene even when the environment source is not the sky box.
        const bool sky_lit = probe_active || c.environment_lighting_source == EnvironmentLightingSource::SkyBox;
        // The property lists below keep pointers to these values, so they have to stay in scope
        // until the draw, including the one with the sun.
        const MaterialValue wvp(frame.frame_matrix), ambient(linear_light_color(c.ambient_color)),
            camera(observer.observer_position), inverse_view_projection(frame.inverse_view_projection),
            skybox_lighting(sky_lit),
            brightness(scene.rendering_options->environment_lighting_brightness), blend(probe_blend),
            box_min0(boxes[0].min), box_max0(boxes[0].max), box_center0(boxes[0].center),
            box_parallax0(boxes[0].parallax), box_min1(boxes[1].min), box_max1(boxes[1].max),
            box_center1(boxes[1].center), box_parallax1(boxes[1].parallax);
        const auto properties = PropertyGroup<15>::from({{
            {wvp_name, &wvp},
            {ambient_color_name, &ambient},
            {camera_name, &camera},
            {inv_view_proj_name, &inverse_view_projection},
            {skybox_lighting_name, &skybox_lighting},
            {brightness_name, &brightness},
            {blend_name, &blend},
            {min0, &box_min0},
            {max0, &box_max0},
            {center0, &box_center0},
            {parallax0, &box_parallax0},
            {min1, &box_min1},
            {max1, &box_max1},
            {center1, &box_center1},
            {parallax1, &box_parallax1},
        }});
        const std::shared_ptr<BackendTexture>& ao = c.settings.ssao_enabled ? c.ssao_renderer.ao_map() : r.white_dummy;
        // The prefiltered maps need a sampler that reads between mip levels, because their
        // roughness changes with the level. The irradiance maps that are convolved have one level,
        // so plain linear sampling is enough.
        const auto material = RenderMaterial<12>::from({{
            {diffuse_name, GpuResourceBinding::texture(c.gbuffer.diffuse_texture(), r.nearest_clamp_sampler)},
            {ao_name, GpuResourceBinding::texture(ao, r.linear_clamp_sampler)},
            {baked_name, GpuResourceBinding::texture(c.gbuffer.ambient_texture(), r.nearest_clamp_sampler)},
            {depth_name, GpuResourceBinding::texture(c.gbuffer.depth_texture(), r.nearest_clamp_sampler)},
            {normal_name, GpuResourceBinding::texture(c.gbuffer.normal_texture(), r.linear_clamp_sampler)},
            {material_name, GpuResourceBinding::texture(c.gbuffer.material_texture(), r.linear_clamp_sampler)},
            {specular0, GpuResourceBinding::texture(*prefiltered_maps[0], r.linear_mipmap_linear_clamp_sampler)},
            {irradiance0, GpuResourceBinding::texture(*irradiance_maps[0], r.linear_clamp_sampler)},
            {brdf_name, GpuResourceBinding::texture(r.brdf_lut, r.linear_clamp_sampler)},
            {specular1, GpuResourceBinding::texture(*prefiltered_maps[1], r.linear_mipmap_linear_clamp_sampler)},
            {irradiance1, GpuResourceBinding::texture(*irradiance_maps[1], r.linear_clamp_sampler)},
            {properties_name, GpuResourceBinding::property_group(properties.values())},
        }});
        // The probes the blend weighs at all, when the sky lights the scene,
        // and whether the occlusion map is the white placeholder.
        const std::size_t probes_read =
            sky_lit ? std::size_t(probe_blend != 1.0f) | std::size_t(probe_blend != 0.0f) << 1 : 0;
        // Picks one of eight shader variants: bit 0 when slot 0 has weight, bit 1 when slot 1 has,
        // bit 2 when occlusion is off. Under sky lighting, a blend of 0.25 with occlusion gives 3,
        // and a blend of 0 without it gives 1 + 4 = 5. Without sky lighting only 0 or 4 remain.
        const std::size_t maps_read = probes_read | std::size_t(!c.settings.ssao_enabled) << 2;
        if (!sun) {
            auto drawn = run_primary(*r.shaders.ambient_light_reading[maps_read], target, *r.quad, frame.viewport,
                                     material, c.uniform_buffer_cache, counters);
            if (!drawn) return std::unexpected(std::move(drawn).error());
        } else {
            static const InternedString view_name("viewMatrix"), matrices_name("lightViewProjMatrices"),
                color_name("lightColor"), direction_name("lightDirection"), intensity_name("lightIntensity"),
                enabled_name("shadowsEnabled"), bias_name("shadowBias"), soft_name("softShadows"),
                distances_name("cascadeDistances"), cascade0("shadowCascade0"), cascade1("shadowCascade1"),
                cascade2("shadowCascade2");
            const ForwardCsmData& csm = *sun_csm;
            // The same arguments already gave a plan when the sun was chosen, which is why the
            // result is dereferenced without a test.
            const glm::vec3 sun_direction = plan_light(*sun, observer.observer_position, c.settings)->direction;
            const MaterialValue view(observer.view_matrix),
                matrices(std::vector<glm::mat4>(csm.light_view_proj_matrices.begin(), csm.light_view_proj_matrices.end())),
                color(linear_light_color(sun->color)), direction(sun_direction),
                intensity(sun->intensity), enabled(csm.shadows_enabled), bias(csm.shadow_bias), soft(csm.soft_shadows),
                distances(std::vector<float>(csm.cascade_distances.begin(), csm.cascade_distances.end()));
            // The 15 ambient properties again, followed by 9 for the sun; the template argument
            // has to equal the total of 24.
            const auto with_sun = PropertyGroup<24>::from({{
                {wvp_name, &wvp},
                {ambient_color_name, &ambient},
                {camera_name, &camera},
                {inv_view_proj_name, &inverse_view_projection},
                {skybox_lighting_name, &skybox_lighting},
                {brightness_name, &brightness},
                {blend_name, &blend},
                {min0, &box_min0},
                {max0, &box_max0},
                {center0, &box_center0},
                {parallax0, &box_parallax0},
                {min1, &box_min1},
                {max1, &box_max1},
                {center1, &box_center1},
                {parallax1, &box_parallax1},
                {view_name, &view},
                {matrices_name, &matrices},
                {color_name, &color},
                {direction_name, &direction},
                {intensity_name, &intensity},
                {enabled_name, &enabled},
                {bias_name, &bias},
                {soft_name, &soft},
                {distances_name, &distances},
            }});
            const auto& cascades = csm_renderer.cascades();
            // The ambient pass's maps, the cascades and both passes' properties.
            std::array<NamedRenderValue<GpuResourceBinding>, 15> bound{};
            // Fills exactly 15 places: 11 ambient textures, 3 cascades and one property group. The
            // ambient group is left out because the joint group carries the same name and already
            // repeats its values.
            std::size_t k = 0;
            for (const NamedRenderValue<GpuResourceBinding>& value : material.values())
                if (!(value.name == properties_name)) bound[k++] = value;
            bound[k++] = {cascade0, GpuResourceBinding::texture(cascades[0].texture(), r.nearest_clamp_sampler)};
            bound[k++] = {cascade1, GpuResourceBinding::texture(cascades[1].texture(), r.nearest_clamp_sampler)};
            bound[k++] = {cascade2, GpuResourceBinding::texture(cascades[2].texture(), r.nearest_clamp_sampler)};
            bound[k++] = {properties_name, GpuResourceBinding::property_group(with_sun.values())};
            const auto sun_material = RenderMaterial<15>::from(bound);
            // The ambient part comes premultiplied by its alpha, the sun's
            // light added whole, as its own pass would add it.
            const RenderPassContainer& shader = *r.shaders.ambient_and_sun_reading[maps_read];
            const RenderPassData* pass = shader.pass(render_pass_names().primary);
            // Keeps the pass's own depth, stencil and other state and replaces only the blending.
            DrawState state = pass ? pass->draw_params : DrawState{};
            // With target 0.2, alpha 0.5, ambient 0.6 and sun 0.3, the shader's colour is 0.3 +
            // 0.3 = 0.6 and the result 0.6 + 0.2 * 0.5 = 0.7. Blending the ambient light first
            // gives 0.4, and adding the sun gives 0.7 as well.
            state.blend = BlendParameters{BlendFunc{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendFactor::One,
                                                    BlendFactor::OneMinusSrcAlpha},
                                          BlendEquation{}};
            auto drawn = run_primary(shader, target, *r.quad, frame.viewport, sun_material, c.uniform_buffer_cache,
                                     counters, state);
            if (!drawn) return std::unexpected(std::move(drawn).error());
            // Counted here because the loop below skips this light.
            result.lighting.directional_lights_rendered += 1;
            csm_data = csm;
        }
    }

    for (const LightSource& light : c.bundle_storage.light_sources()) {
        // Compares addresses, not contents, so two suns with equal values stay distinct. This
        // relies on the bundle storage keeping its lights in place since the sun was chosen. When
        // the sun was not merged, the pointer is null and no light is skipped.
        if (&light == sun) continue;
        if (auto lit = render_light(c, frame, light, result); !lit) return std::unexpected(std::move(lit).error());
    }
    return result;
}

}  // namespace quarn
