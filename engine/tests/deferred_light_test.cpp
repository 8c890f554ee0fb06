// The deferred lighting on a recording back end: what each light derives
// (volume, cull radius, cascade, fade), and which passes one call draws in
// which order with which values.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/deferred_light.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/light_loop.hpp"
#include "engine/renderer/light_source.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "engine/renderer/visibility.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn {
namespace deferred_light_test {

LightSource spot_source(float full_cone, float distance, glm::vec3 at) {
    LightSource s;
    s.kind = SpotLightSource{full_cone, full_cone / 2.0f, distance, 0.01f, std::nullopt};
    s.position = at;
    s.global_transform = glm::translate(glm::mat4(1.0f), at);
    s.up_vector = {0, 1, 0};
    s.cast_shadows = true;
    return s;
}

LightSource point_source(float radius, glm::vec3 at, glm::vec3 scale = glm::vec3(1.0f)) {
    LightSource s;
    s.kind = PointLightSource{radius, 0.01f};
    s.position = at;
    s.global_transform = glm::translate(glm::mat4(1.0f), at);
    s.scale = scale;
    s.cast_shadows = true;
    return s;
}

TEST(LightPlan, VolumesRadiiAndDirections) {
    const QualitySettings settings;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    const auto spot = plan_light(spot_source(1.0f, 8.0f, {0, 0, -5}), glm::vec3(0), settings).value();
    EXPECT_EQ(spot.kind, LightKind::Spot);
    EXPECT_FLOAT_EQ(spot.volume_xz, std::tan(0.5f + 0.034906585f) / 0.4998898f * 8.0f);
    EXPECT_FLOAT_EQ(spot.volume_y, 8.4f);
    EXPECT_FLOAT_EQ(spot.bounding_radius, 8.0f);
    // The volume matrix scales across by sxz and along the axis by sy.
    EXPECT_FLOAT_EQ(spot.volume_world[0][0], spot.volume_xz);
    EXPECT_FLOAT_EQ(spot.volume_world[1][1], 8.4f);
    EXPECT_EQ(glm::vec3(spot.volume_world[3]), glm::vec3(0, 0, -5));

    const auto point = plan_light(point_source(3.0f, {1, 2, 3}, {nan, 2.0f, 0.5f}), glm::vec3(0), settings).value();
    EXPECT_FLOAT_EQ(point.volume_xz, 3.15f);
    EXPECT_FLOAT_EQ(point.volume_y, 3.15f);
    EXPECT_FLOAT_EQ(point.bounding_radius, 6.0f);  // the NaN scale is passed over

    LightSource sun;
    sun.kind = DirectionalLightSource{};
    sun.up_vector = {0, 0, 0};
    const auto directional = plan_light(sun, glm::vec3(100, 0, 0), settings).value();
    EXPECT_EQ(directional.bounding_radius, std::numeric_limits<float>::max());
    EXPECT_EQ(directional.volume_xz, 1.0f);
    EXPECT_EQ(directional.volume_y, 1.0f);
    EXPECT_EQ(directional.direction, glm::vec3(0, 0, 1));  // too short to normalise
    // Never culled, wherever the frustum looks.
    const ViewFrustum away = observer_frustum(glm::perspective(1.0f, 1.0f, 0.1f, 10.0f));
    EXPECT_TRUE(away.is_intersects_sphere(glm::vec3(0, 0, 1e6f), directional.bounding_radius));

    // A rotated and scaled light keeps the rotation only; its direction is
    // its Y axis.
    LightSource tilted = point_source(1.0f, {0, 0, 0});
    const glm::quat turn = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
    tilted.global_transform = glm::mat4_cast(turn) * glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
    tilted.up_vector = glm::vec3(tilted.global_transform[1]);
    const auto planned = plan_light(tilted, glm::vec3(0), settings).value();
    EXPECT_NEAR(glm::length(planned.direction - glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_NEAR(planned.volume_world[1][2], 1.05f, 1e-5f);

    LightSource other;
    other.kind = OtherLightSource{};
    EXPECT_FALSE(plan_light(other, glm::vec3(0), settings));
}

TEST(LightPlan, CascadeAndShadowFadeByDistance) {
    QualitySettings settings;
    settings.point_shadow_distance = 20.0f;
    settings.point_shadow_fade_range = 4.0f;
    struct Case {
        float d;
        float radius;
        std::size_t cascade;
        float alpha;
        bool wants_shadows;
    };
    const Case cases[] = {
        {3.9f, 0.5f, 0, 1.0f, true},
        {4.0f, 0.5f, 1, 1.0f, true},   // d = 0.2 D
        {7.8f, 0.5f, 1, 1.0f, true},   // 0.39 D
        {8.0f, 0.5f, 2, 1.0f, true},   // 0.4 D
        {12.0f, 13.0f, 0, 1.0f, true},  // the observer inside the light's sphere
        {16.0f, 0.5f, 2, 1.0f, true},  // the fade starts at D - F
        {18.0f, 0.5f, 2, 0.5f, true},
        {20.0f, 0.5f, 2, 0.0f, true},
        {21.0f, 0.5f, 2, -0.25f, false},
    };
    for (const Case& c : cases) {
        const auto plan = plan_light(point_source(c.radius, {c.d, 0, 0}), glm::vec3(0), settings).value();
        EXPECT_EQ(plan.cascade, c.cascade) << "d = " << c.d;
        EXPECT_FLOAT_EQ(plan.shadow_alpha, c.alpha) << "d = " << c.d;
        EXPECT_EQ(plan.wants_shadows, c.wants_shadows) << "d = " << c.d;
    }
    // A zero fade range cuts off at the shadow distance instead of dividing
    // by zero.
    settings.point_shadow_fade_range = 0.0f;
    EXPECT_EQ(plan_light(point_source(0.5f, {20.0f, 0, 0}), glm::vec3(0), settings)->shadow_alpha, 1.0f);
    EXPECT_EQ(plan_light(point_source(0.5f, {20.5f, 0, 0}), glm::vec3(0), settings)->shadow_alpha, 0.0f);
}

// Whether a point lies inside the closed convex mesh, every face's outward
// side excluded.
bool inside_mesh(const SurfaceData& mesh, const glm::mat4& world, glm::vec3 p) {
    const auto at = [&](std::uint32_t i) {
        return glm::vec3(world * glm::vec4(mesh.vertex_buffer().read_3_f32(i, VertexAttributeUsage::Position).value(), 1));
    };
    for (const TriangleDefinition& t : mesh.geometry_buffer().triangles()) {
        const glm::vec3 a = at(t[0]), b = at(t[1]), c = at(t[2]);
        const glm::vec3 normal = glm::cross(b - a, c - a);
        if (glm::length(normal) < 1e-9f) continue;
        if (glm::dot(glm::normalize(normal), p - a) > 0.0f) return false;
    }
    return true;
}

// The light volumes exactly as the renderer builds them.
const SurfaceData& pass_sphere() {
    static const SurfaceData s = SurfaceData::make_sphere(10, 10, 1.0f, glm::mat4(1.0f));
    return s;
}
const SurfaceData& pass_cone() {
    static const SurfaceData s =
        SurfaceData::make_cone(16, 0.5f, 1.0f, glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)));
    return s;
}

TEST(LightPlan, ALightPassVolumeHoldsTheWholeReachAndIsDrawnOnlyClearOfTheNearAndFarPlanes) {
    const QualitySettings settings;
    const glm::mat4 view(1.0f);  // the eye at the origin, looking along -z
    const glm::mat4 projection = glm::perspective(1.2f, 16.0f / 9.0f, 0.05f, 100.0f);
    // Points the light reaches, on the edge of its reach: every direction of
    // the sphere, or of the cone at its edge angle and inside it.
    const auto reach_edge = [](const LightSource& light, const LightPlan& plan) {
        std::vector<glm::vec3> points;
        const float r = plan.bounding_radius;
        const auto* spot = std::get_if<SpotLightSource>(&light.kind);
        const float half = spot ? spot->full_cone_angle / 2.0f : glm::pi<float>();
        const glm::vec3 axis = -plan.direction;
        const glm::vec3 side = glm::normalize(glm::cross(axis, std::fabs(axis.x) < 0.9f ? glm::vec3(1, 0, 0)
                                                                                        : glm::vec3(0, 1, 0)));
        const glm::vec3 other = glm::cross(axis, side);
        for (int k = 0; k <= 40; ++k) {
            const float polar = half * float(k) / 40.0f * 0.9999f;
            for (int j = 0; j < 64; ++j) {
                const float around = glm::two_pi<float>() * float(j) / 64.0f;
                const glm::vec3 d = std::cos(polar) * axis +
                                    std::sin(polar) * (std::cos(around) * side + std::sin(around) * other);
                for (float along : {0.3f, 1.0f}) points.push_back(light.position + d * r * along * 0.9999f);
            }
        }
        return points;
    };
    const glm::quat tilt = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 0, 1)));
    const auto tilted_spot = [&](float full_cone, glm::vec3 at = {1, -1, -9}) {
        LightSource s = spot_source(full_cone, 4.0f, at);
        s.up_vector = tilt * glm::vec3(0, 1, 0);
        return s;
    };
    struct Case {
        const char* what;
        LightSource light;
        bool drawn;
        bool cone;
    };
    const Case cases[] = {
        {"a point light ahead", point_source(2.0f, {0, 0, -10}), true, false},
        {"a scaled point light", point_source(2.0f, {1, 0, -12}, glm::vec3(1.5f)), true, false},
        {"a narrow spot", tilted_spot(0.7f), true, true},
        {"a spot at the widest cone", tilted_spot(2.0f * 1.04f), true, true},
        {"a wide spot takes the sphere", tilted_spot(2.5f), true, false},
        {"a spot of a full turn", tilted_spot(6.2f), true, false},
        {"the eye well inside a point light", point_source(5.0f, {0, 0, -1}), true, false},
        {"the eye on a point light's edge", point_source(2.0f, {0, 0, -2.1f}), false, false},
        {"the eye inside a spot's cone", spot_source(0.7f, 4.0f, {0, 1, 0}), false, false},
        {"the eye behind a spot's apex", spot_source(0.7f, 4.0f, {0, -1, 0}), true, true},
        {"the eye beside a spot's apex", spot_source(0.7f, 4.0f, {0.04f, -0.01f, 0}), false, false},
        {"a point light past the far plane", point_source(2.0f, {0, 0, -99}), false, false},
    };
    for (const Case& c : cases) {
        const LightSource& light = c.light;
        const LightPlan plan = plan_light(light, glm::vec3(0), settings).value();
        const auto volume = light_pass_volume(plan, light, view, projection);
        ASSERT_EQ(volume.has_value(), c.drawn) << c.what;
        if (!volume) continue;
        EXPECT_EQ(volume->cone, c.cone) << c.what;
        const SurfaceData& mesh = volume->cone ? pass_cone() : pass_sphere();
        std::size_t outside = 0;
        for (const glm::vec3 p : reach_edge(light, plan)) outside += !inside_mesh(mesh, volume->world, p);
        EXPECT_EQ(outside, 0u) << c.what;
    }

    LightSource sun;
    sun.kind = DirectionalLightSource{};
    EXPECT_FALSE(light_pass_volume(plan_light(sun, glm::vec3(0), settings).value(), sun, view, projection));
    const LightSource point = point_source(2.0f, {0, 0, -10});
    EXPECT_FALSE(light_pass_volume(plan_light(point, glm::vec3(0), settings).value(), point, view,
                                   glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 100.0f)));
}

// What one observer's lighting needs, around an empty scene seen from the
// origin along -Z.
struct Rig {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    RendererResources resources = RendererResources::create(*backend).value();
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->caps);
    UniformBufferCache uniform_buffers{backend};
    DynamicSurfaceCache dynamic_surfaces;
    std::shared_ptr<ResourceHub> hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value());
    GBuffer gbuffer = GBuffer::create(*backend, 8, 4).value();
    std::shared_ptr<BackendFrameBuffer> hdr = make_hdr();
    ScreenSpaceAmbientOcclusionRenderer ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 8, 4).value();
    std::optional<EnvironmentMapSpecularConvolution> specular;
    EnvironmentMapIrradianceConvolution irradiance = EnvironmentMapIrradianceConvolution::create(*backend).value();
    bool recalculate = true;
    std::vector<std::optional<HdriProbeConvolution>> probes;
    ObserverVisibilityCache visibility;
    DeferredLightRenderer renderer = DeferredLightRenderer::create(*backend).value();
    Scene scene = Scene::create();
    QualitySettings settings;
    Observer observer = make_observer();

    std::shared_ptr<BackendFrameBuffer> make_hdr() {
        auto color = backend->create_2d_render_target("Hdr", GpuPixelFormat::RGB10A2, 8, 4).value();
        auto depth = backend->create_2d_render_target("HdrDepth", GpuPixelFormat::D24S8, 8, 4).value();
        return backend
            ->create_frame_buffer(FrameAttachment{AttachmentRole::DepthStencil, depth, 0},
                                  {FrameAttachment{AttachmentRole::Color, color, 0}})
            .value();
    }
    static Observer make_observer() {
        Observer o;
        o.position.projection_matrix = glm::perspective(1.2f, 2.0f, 0.1f, 100.0f);
        o.position.z_near = 0.1f;
        o.position.z_far = 100.0f;
        o.frustum = observer_frustum(o.position.view_projection());
        return o;
    }

    // One call after a graph update, with the lights the observer sees;
    // only its own calls and draws stay recorded.
    GraphicsResult<DeferredLightingResult> render() {
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene.graph.update(glm::vec2(8, 4), 1.0f / 192.0f, switches);
        const RenderDataBundleStorage storage = RenderDataBundleStorage::from_graph(
            scene.graph, observer.render_mask, 0.0f, observer.position, "GBuffer", true, dynamic_surfaces);
        uniform_buffers.mark_all_unused();
        backend->calls.clear();
        backend->draws.clear();
        return renderer.render(DeferredLightingContext{
            *backend, scene, observer, gbuffer, storage, settings, hdr, textures, geometry, shaders, resources,
            uniform_buffers, memory, dynamic_surfaces, *hub, visibility, ssao, specular, irradiance, recalculate,
            probes, 0.0f, Color{255, 255, 255, 255}, EnvironmentLightingSource::SkyBox});
    }
    // The draws of the lighting's own shaders, leaving out those of the
    // convolutions, SSAO and shadow maps it calls.
    std::vector<test::RecordedDraw> own_draws() const {
        static const std::set<std::string, std::less<>> own = {
            "SkyBox_Primary", "AmbientLight_Primary", "VolumeMarkerLighting_Primary", "PixelCounter_Primary",
            "DeferredSpotLight_Primary", "DeferredPointLight_Primary", "DeferredDirectionalLight_Primary",
            "VolumeMarkerVolume_Primary", "SpotVolumetric_Primary", "PointVolumetric_Primary"};
        std::vector<test::RecordedDraw> out;
        for (const auto& d : backend->draws)
            if (own.contains(d.program)) out.push_back(d);
        return out;
    }
    std::vector<std::string> programs() const {
        std::vector<std::string> out;
        for (const auto& d : own_draws()) out.push_back(d.program);
        return out;
    }
};

// A value of the draw's property block (binding 0) at a std140 offset.
template <class T>
T property_at(const test::RecordedDraw& draw, std::size_t offset) {
    T v;
    std::memcpy(&v, draw.uniform_buffer(0)->bytes.data() + offset, sizeof(T));
    return v;
}

const test::RecordedDraw& draw_of(const Rig& rig, std::string_view program) {
    for (const auto& d : rig.backend->draws)
        if (d.program == program) return d;
    ADD_FAILURE() << "no draw of " << program;
    return rig.backend->draws.at(0);
}

TEST(DeferredLightRender, WithoutLightsTheSkyThenTheAmbientPass) {
    Rig rig;
    rig.settings.ssao_enabled = false;
    const auto result = rig.render();
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(rig.programs(), (std::vector<std::string>{"SkyBox_Primary", "AmbientLight_Primary"}));
    EXPECT_EQ(result->counters.draw_calls, rig.backend->draws.size());
    EXPECT_EQ(result->lighting, LightingStatistics{});
    EXPECT_FALSE(rig.renderer.csm_data);
    EXPECT_FALSE(rig.recalculate);

    const auto& sky = draw_of(rig, "SkyBox_Primary");
    EXPECT_EQ(sky.geometry, "SkyBox");
    const auto* segment = std::get_if<DrawRange::Segment>(&sky.range.value);
    ASSERT_TRUE(segment);
    EXPECT_EQ(segment->count, 12u);
    EXPECT_EQ(sky.viewport, (Rect{0, 0, 8, 4}));

    // No probe active: both slots show the environment's convolutions,
    // and without SSAO the occlusion is white.
    const auto& ambient = draw_of(rig, "AmbientLight_Primary");
    EXPECT_EQ(ambient.texture(6), ambient.texture(9));
    EXPECT_EQ(ambient.texture(7), ambient.texture(10));
    EXPECT_EQ(ambient.texture(6), rig.specular->cube_map().get());
    EXPECT_EQ(ambient.texture(7), rig.irradiance.cube_map().get());
    EXPECT_EQ(ambient.texture(1), rig.resources.white_dummy.get());
    EXPECT_EQ(ambient.sampler(6), rig.resources.linear_mipmap_linear_clamp_sampler.get());
    EXPECT_TRUE(property_at<std::uint32_t>(ambient, 160));  // skyboxLighting

    // The blend is clamped to [0, 1].
    for (const auto& [given, sent] : {std::pair{-1.0f, 0.0f}, std::pair{0.25f, 0.25f}, std::pair{2.0f, 1.0f}}) {
        rig.scene.hdri_probe_blend = given;
        ASSERT_TRUE(rig.render());
        EXPECT_EQ(property_at<float>(draw_of(rig, "AmbientLight_Primary"), 168), sent) << given;
    }

    // Without a sky box there is nothing to draw behind the scene.
    rig.scene.sky_box.set(std::nullopt);
    ASSERT_TRUE(rig.render());
    EXPECT_EQ(rig.programs(), (std::vector<std::string>{"AmbientLight_Primary"}));
}

TEST(DeferredLightRender, EachLightIsLitAndCountedAndMarkedOnlyForTheVisibilityQuery) {
    Rig rig;
    rig.settings.ssao_enabled = false;
    rig.settings.light_scatter_enabled = false;
    Graph& graph = rig.scene.graph;
    auto at = [](glm::vec3 p, bool shadows = false) {
        return BaseBuilder()
            .with_cast_shadows(shadows)
            .with_local_transform(TransformBuilder().with_local_position(p).build());
    };
    SpotLightBuilder(BaseLightBuilder(at({0, 0, -5}))).with_distance(4.0f).build(graph);
    PointLightBuilder(BaseLightBuilder(at({1, 0, -6}))).with_radius(2.0f).build(graph);
    DirectionalLightBuilder(BaseLightBuilder(at({0, 0, -3})))
        .with_csm_options(CsmOptions{FrustumSplitOptions{}, 0.25f})
        .build(graph);
    DirectionalLightBuilder(BaseLightBuilder(at({0, 0, -3})))
        .with_csm_options(CsmOptions{FrustumSplitOptions{}, 0.75f})
        .build(graph);

    // With the visibility queries on, each light's volume is marked in the
    // stencil before the query counts it: the spot's volume is the cone,
    // the others' the sphere; front faces count up, back faces down, behind
    // the surface.
    rig.settings.light_occlusion_culling_enabled = true;
    ASSERT_TRUE(rig.render());
    std::vector<test::RecordedDraw> marks;
    for (const auto& d : rig.own_draws())
        if (d.program == "VolumeMarkerLighting_Primary") marks.push_back(d);
    ASSERT_EQ(marks.size(), 8u);
    EXPECT_EQ(marks[0].geometry, "Cone");
    for (std::size_t i = 2; i < marks.size(); ++i) EXPECT_EQ(marks[i].geometry, "Sphere") << i;
    EXPECT_EQ(marks[0].state.cull_face, CullFace::Front);
    EXPECT_EQ(marks[0].state.stencil_op.zfail, StencilAction::Incr);
    EXPECT_EQ(marks[1].state.cull_face, CullFace::Back);
    EXPECT_EQ(marks[1].state.stencil_op.zfail, StencilAction::Decr);
    EXPECT_EQ(marks[1].state.color_write, ColorMask::all(false));
    EXPECT_EQ(marks[1].state.depth_test, CompareFunc::Less);

    // Without the queries nothing reads the marks, so none are drawn, and
    // the ambient pass draws the first sun itself.
    rig.settings.light_occlusion_culling_enabled = false;
    const auto result = rig.render();
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(rig.programs(),
              (std::vector<std::string>{"SkyBox_Primary", "AmbientLight_Primary", "DeferredSpotLight_Primary",
                                        "DeferredPointLight_Primary", "DeferredDirectionalLight_Primary"}));
    EXPECT_EQ(result->lighting, (LightingStatistics{1, 0, 1, 0, 2, 0}));
    EXPECT_EQ(result->counters.draw_calls, rig.backend->draws.size());
    const std::vector<test::RecordedDraw> draws = rig.own_draws();

    // No shadow map for the spot: its light matrix is the identity, and the
    // white cookie stands in. Five metres away it takes the second cascade.
    const auto& spot = draws[2];
    EXPECT_EQ(property_at<glm::mat4>(spot, 64), glm::mat4(1.0f));
    EXPECT_EQ(spot.texture(5), rig.resources.white_dummy.get());
    EXPECT_EQ(spot.texture(4), rig.renderer.spot_shadow_renderer.cascade_texture(1).get());

    // The forward pass gets the second sun's shadow data.
    ASSERT_TRUE(rig.renderer.csm_data);
    EXPECT_EQ(rig.renderer.csm_data->shadow_bias, 0.75f);
    EXPECT_FALSE(rig.renderer.csm_data->shadows_enabled);

    // With shadows, each shadowed light is counted and the spot gets its
    // light's view and projection. Point cubes are cleared by the GL back end
    // only, so the point light's shadow is the GL tests' to check.
    for (auto [handle, node] : graph.pool_mut().pairs()) node.base_mut().set_cast_shadows(true);
    rig.settings.point_shadows_enabled = false;
    const auto shadowed = rig.render();
    ASSERT_TRUE(shadowed);
    EXPECT_EQ(shadowed->lighting, (LightingStatistics{1, 0, 1, 1, 2, 2}));
    EXPECT_NE(property_at<glm::mat4>(draw_of(rig, "DeferredSpotLight_Primary"), 64), glm::mat4(1.0f));
    EXPECT_TRUE(rig.renderer.csm_data->shadows_enabled);

    // A failing draw ends the call with its error.
    rig.backend->fail("draw", 4, "lost the context");
    const auto failed = rig.render();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "Custom error: lost the context");
}

// smoothstep(cone, hotspot, x) is undefined unless hotspot > cone: a spot
// without falloff, or with a falloff below zero, must not hand it equal or
// reversed edges.
TEST(DeferredLightRender, TheSpotHotspotCosineStaysAboveTheConeCosine) {
    struct Case {
        const char* name;
        float falloff;
    };
    const Case cases[] = {{"falloff", 0.3f}, {"no falloff", 0.0f}, {"falloff below zero", -0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpotLightSource source{0.8f + c.falloff, 0.8f, 4.0f, 0.0f, std::nullopt};
        const SpotLightSource::ConeCosines cosines = source.cone_cosines();
        EXPECT_FLOAT_EQ(cosines.cone, std::cos((0.8f + c.falloff) / 2.0f));
        EXPECT_GT(cosines.hotspot, cosines.cone);
        if (c.falloff > 0.0f) {
            EXPECT_FLOAT_EQ(cosines.hotspot, std::cos(0.4f));
        }

        Rig rig;
        rig.settings.ssao_enabled = false;
        rig.settings.light_scatter_enabled = false;
        SpotLightBuilder(BaseLightBuilder(
                             BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 0, -5}).build())))
            .with_hotspot_cone_angle(0.8f)
            .with_falloff_angle_delta(c.falloff)
            .with_distance(4.0f)
            .build(rig.scene.graph);
        ASSERT_TRUE(rig.render());
        const auto& spot = draw_of(rig, "DeferredSpotLight_Primary");
        // halfHotspotConeAngleCos and halfConeAngleCos follow lightRadius.
        EXPECT_EQ(property_at<float>(spot, 256), cosines.hotspot);
        EXPECT_EQ(property_at<float>(spot, 260), cosines.cone);
    }
}

TEST(DeferredLightRender, OnlyPointAndSpotLightsAreQueriedAndScatterDrawsInsideItsScope) {
    Rig rig;
    rig.settings.ssao_enabled = false;
    rig.settings.light_occlusion_culling_enabled = true;
    Graph& graph = rig.scene.graph;
    auto at = [](glm::vec3 p) {
        return BaseBuilder().with_cast_shadows(false).with_local_transform(
            TransformBuilder().with_local_position(p).build());
    };
    DirectionalLightBuilder(BaseLightBuilder(at({0, 0, -3}))).build(graph);
    PointLightBuilder(BaseLightBuilder(at({0, 0, -6})).with_scatter_enabled(true).with_scatter({0.1f, 0.1f, 0.1f}))
        .with_radius(2.0f)
        .build(graph);

    const auto result = rig.render();
    ASSERT_TRUE(result) << result.error().to_string();
    const std::vector<std::string> programs = rig.programs();
    ASSERT_GE(programs.size(), 5u);
    // The sun: marked and drawn, never counted by a query.
    EXPECT_EQ(std::vector<std::string>(programs.begin() + 2, programs.begin() + 5),
              (std::vector<std::string>{"VolumeMarkerLighting_Primary", "VolumeMarkerLighting_Primary",
                                        "DeferredDirectionalLight_Primary"}));
    EXPECT_EQ(std::count(programs.begin(), programs.end(), "PixelCounter_Primary"), 1);
    EXPECT_EQ(programs.at(7), "PixelCounter_Primary");
    // Seen or not, the point light's scatter is drawn: stencil cleared,
    // the scatter sphere marked, then the in-scatter pass.
    ASSERT_EQ(programs.back(), "PointVolumetric_Primary");
    EXPECT_EQ(programs.at(programs.size() - 2), "VolumeMarkerVolume_Primary");
    EXPECT_EQ(draw_of(rig, "VolumeMarkerVolume_Primary").geometry, "Sphere");
    const auto scope = std::find(rig.backend->calls.begin(), rig.backend->calls.end(), "push_debug_group LightVolume");
    ASSERT_NE(scope, rig.backend->calls.end());
    EXPECT_NE(std::find_if(scope, rig.backend->calls.end(),
                           [](const std::string& call) { return call.starts_with("clear") && call.find("stencil 0") != std::string::npos; }),
              rig.backend->calls.end());
    EXPECT_EQ(rig.backend->calls.back(), "pop_debug_group");

    // Scatter off: nothing after the point light's pass.
    rig.settings.light_scatter_enabled = false;
    ASSERT_TRUE(rig.render());
    const std::vector<std::string> unscattered = rig.programs();
    EXPECT_EQ(std::count(unscattered.begin(), unscattered.end(), "PointVolumetric_Primary"), 0);
}

TEST(DeferredLightRender, ProbeSlotsPickTheirConvolutionsAndTheParallaxLineLogsOnChange) {
    Rig rig;
    rig.settings.ssao_enabled = false;
    const auto cube = ResourceHandle<TextureAsset>::new_embedded(
        TextureAsset::from_bytes(TextureKind::cube(1), TexturePixelKind::RGBA8, std::vector<std::uint8_t>(24, 9))
            .value());
    rig.scene.hdri_probes = {cube, cube};
    rig.scene.hdri_probe_geometries = {std::nullopt, HdriProbeGeometry{{-1, 0, -2}, {1, 3, 2}, {0, 1.5f, 0}}};
    rig.scene.hdri_probe_blend = 0.5f;

    // The engine shows its information lines only when asked to.
    const bool info_was_enabled = EngineLog::info_enabled();
    EngineLog::set_info_enabled(true);
    log::Capture capture;
    rig.scene.active_hdri_probes = {std::nullopt, std::nullopt};
    ASSERT_TRUE(rig.render());
    capture.clear();

    // Slot 1 holds a probe with a box: its convolutions and box, while the
    // empty slot 0 samples the dummy.
    rig.scene.active_hdri_probes = {std::nullopt, std::size_t{1}};
    ASSERT_TRUE(rig.render());
    ASSERT_EQ(rig.probes.size(), 2u);
    ASSERT_TRUE(rig.probes[1]);
    EXPECT_EQ(rig.probes[1]->source_uuid, cube.resource_uuid());
    const auto& ambient = draw_of(rig, "AmbientLight_Primary");
    EXPECT_EQ(ambient.texture(6), rig.resources.environment_dummy.get());
    EXPECT_EQ(ambient.texture(9), rig.probes[1]->specular.cube_map().get());
    EXPECT_EQ(ambient.texture(10), rig.probes[1]->irradiance.cube_map().get());
    EXPECT_EQ(capture.count("AMBIENT_LIGHT: parallax slot0=false slot1=true blend=0.50 box1_min=[-1.00,0.00,-2.00] "
                            "box1_max=[1.00,3.00,2.00] center1=[0.00,1.50,0.00]"),
              1u);

    // The same flags again: no line, and the probe is not convolved again.
    const HdriProbeConvolution* kept = &*rig.probes[1];
    const BackendTexture* kept_cube = kept->specular.cube_map().get();
    ASSERT_TRUE(rig.render());
    EXPECT_EQ(rig.probes[1]->specular.cube_map().get(), kept_cube);
    EXPECT_EQ(capture.count("AMBIENT_LIGHT"), 1u);

    // While a probe is active the environment is not convolved; once none
    // is, it is.
    rig.recalculate = true;
    ASSERT_TRUE(rig.render());
    EXPECT_TRUE(rig.recalculate);
    rig.scene.active_hdri_probes = {std::nullopt, std::nullopt};
    ASSERT_TRUE(rig.render());
    EXPECT_FALSE(rig.recalculate);
    EXPECT_EQ(capture.count("AMBIENT_LIGHT: parallax slot0=false slot1=false"), 1u);
    EngineLog::set_info_enabled(info_was_enabled);
}

TEST(DeferredLightRender, AConvolutionSizeCapsTheSkysAndTheProbesReflectionCubes) {
    Rig rig;
    rig.settings.ssao_enabled = false;
    ASSERT_TRUE(rig.render());
    ASSERT_TRUE(rig.specular);
    const std::uint32_t sky_side = rig.specular->size();
    ASSERT_GT(sky_side, 16u);

    const std::uint32_t probe_side = 64;
    const auto cube = ResourceHandle<TextureAsset>::new_embedded(
        TextureAsset::from_bytes(TextureKind::cube(probe_side), TexturePixelKind::RGBA8,
                                 std::vector<std::uint8_t>(std::size_t(probe_side) * probe_side * 4 * 6, 9))
            .value());
    rig.scene.hdri_probes = {cube};
    struct Case {
        std::uint32_t cap;
        std::uint32_t sky, probe;
    };
    // A cap above a source leaves it as it is.
    for (const Case& c : {Case{0, sky_side, probe_side}, Case{16, 16, 16}, Case{128, std::min(sky_side, 128u), 64}}) {
        rig.settings.environment_convolution_size = c.cap;
        rig.probes.clear();
        rig.recalculate = true;
        rig.scene.active_hdri_probes = {std::nullopt, std::nullopt};
        ASSERT_TRUE(rig.render());
        EXPECT_EQ(rig.specular->size(), c.sky) << c.cap;
        rig.scene.active_hdri_probes = {std::size_t{0}, std::nullopt};
        ASSERT_TRUE(rig.render());
        ASSERT_FALSE(rig.probes.empty());
        ASSERT_TRUE(rig.probes[0]);
        EXPECT_EQ(rig.probes[0]->specular.size(), c.probe) << c.cap;
        // Every level down to one texel, six faces each.
        const std::size_t faces = std::count_if(rig.backend->draws.begin(), rig.backend->draws.end(), [](const auto& d) {
            return d.program == "ReflectionCubeMapPrefilter_Primary";
        });
        EXPECT_EQ(faces, 6u * (std::bit_width(c.probe))) << c.cap;
    }
}

}  // namespace deferred_light_test
}  // namespace quarn
