// Whole frames of the example map on llvmpipe, lit by lights placed here:
// a low sun's shadow behind the warehouse, and point lights that the light
// occlusion queries find hidden by a wall or in plain view.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/gtc/constants.hpp>

#include "engine/core/renderer.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/particle_system/particle_system.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_map_lighting_test {

using namespace quarn;
namespace fs = std::filesystem;

constexpr std::int32_t kSize = 64;

// The camera looks along its local +Z.
const glm::quat kDown = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
const glm::quat kEast = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));

BaseBuilder placed(glm::vec3 at, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return BaseBuilder().with_local_transform(
        TransformBuilder().with_local_position(at).with_local_rotation(rotation).build());
}

// The example map with one camera, drawn by a renderer of its own into a
// 64 x 64 frame; FXAA and SSAO are off so that a pixel shows its own
// surface and light only.
struct MapFrames {
    std::shared_ptr<GraphicsBackend> backend;
    fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "data";
    std::shared_ptr<ResourceHub> hub = std::make_shared<ResourceHub>(
        AsyncTaskPool::create(2).value(), ResourceRegistryLocation{root / "resources.registry", root});
    SceneContainer scenes{quarn_sound::SoundEngine::without_device()};
    ObjectPool<UiContext> interfaces;
    std::shared_ptr<Renderer> renderer;
    PoolHandle<Scene> handle;
    PoolHandle<Node> camera;

    MapFrames(std::shared_ptr<GraphicsBackend> b, glm::vec3 eye, glm::quat facing) : backend(std::move(b)) {
        initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        Scene scene = Scene::create();
        const auto model = hub->request<Model>(root / "maps/_tests/example_map/map_baked.glb");
        EXPECT_EQ(LoadStateKind::Ok, model.wait()) << model.summary();
        EXPECT_TRUE(instantiate(model, scene).has_value());
        // The client shows shadow blockers to shadow passes only and hides
        // area volumes and removes probe and ambience boxes; a bare import
        // draws them. Nor does the client let
        // the sky dome cast: the far cascade's depth range reaches it, and
        // it would shade the whole map.
        for (auto [h, node] : scene.graph.pool_mut().pairs()) {
            const std::string name = node.base().name_owned();
            if (name.starts_with("shadow_blocker_") || name.starts_with("area_") || name.starts_with("hdri_") ||
                name.starts_with("ambience_"))
                node.base_mut().set_visibility(false);
            if (name == "sky_dome") node.base_mut().set_cast_shadows(false);
        }
        // Every texture and shader the map names has loaded, so that no
        // loader thread finishing between two frames changes what they draw.
        for (std::size_t known = 0; known != hub->resources().size();) {
            const std::vector<UntypedResourceHandle> all = hub->resources();
            known = all.size();
            for (const UntypedResourceHandle& resource : all) (void)resource.wait();
        }
        // A dim flat ambient light, so that direct light and shadow stand
        // out.
        SceneRenderingOptions options = *scene.rendering_options;
        options.environment_lighting_source = EnvironmentLightingSource::AmbientColor;
        options.ambient_lighting_color = Color{30, 30, 30, 255};
        scene.rendering_options.set(options);
        camera = CameraBuilder(placed(eye, facing))
                     .with_projection(PerspectiveProjection{1.2f, 0.05f, 500.0f})
                     .build(scene.graph);
        handle = scenes.add(std::move(scene));
        renderer = Renderer::new_(backend, PhysicalSize{kSize, kSize}, *hub).value();
        QualitySettings settings = renderer->quality_settings();
        settings.fxaa_enabled = false;
        settings.ssao_enabled = false;
        EXPECT_TRUE(renderer->set_quality_settings(settings).has_value());
    }

    Scene& scene() { return scenes[handle]; }
    void change_settings(void (*change)(QualitySettings&)) {
        QualitySettings settings = renderer->quality_settings();
        change(settings);
        ASSERT_TRUE(renderer->set_quality_settings(settings).has_value());
    }

    // One frame at a fixed time, so that frames differ only by what the
    // test changed.
    void frame() {
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene().graph.update(glm::vec2(kSize, kSize), 1.0f / 192.0f, switches);
        auto drawn = renderer->render_frame(scenes, 0.0f, interfaces, *hub);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
    }

    // The LDR pixel a world point lands on, r + g + b.
    int brightness_at(glm::vec3 world) {
        const Observer observer = ObserversCollection::from_scene(scene(), {kSize, kSize}).cameras.at(0);
        const glm::vec4 clip = observer.position.view_projection() * glm::vec4(world, 1.0f);
        const glm::vec2 pixel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kSize);
        EXPECT_TRUE(pixel.x >= 0 && pixel.y >= 0 && pixel.x < kSize && pixel.y < kSize) << pixel.x << ", " << pixel.y;
        const std::vector<std::uint8_t> rgba =
            renderer->scene_render_data(handle)->scene_data.ldr_scene_frame_buffer->read_pixels(ReadTarget::Color, 0)
                .value();
        const std::size_t i = (std::size_t(pixel.y) * kSize + std::size_t(pixel.x)) * 4;
        return rgba.at(i) + rgba.at(i + 1) + rgba.at(i + 2);
    }
};

TEST(GlMapShadows, ALowSunShadowsTheFloorBehindTheWarehouseOnlyWhileItCastsShadows) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // Above the Long lane, looking down at the floor north of the warehouse
    // (x -30 to -3, z 5 to 17, 5.3 m to the roof's top).
    MapFrames rig(backend, {-3.5f, 8, 21}, kDown);
    rig.change_settings([](QualitySettings& s) { s.csm_shadow_map_size = 1024; });
    // Shining north, rising one in two: the warehouse's shadow reaches
    // 10.6 m past its north wall, and its east edge runs along x = -3.
    const glm::quat sun = glm::angleAxis(-std::atan2(2.0f, 1.0f), glm::vec3(1, 0, 0));
    DirectionalLightBuilder(BaseLightBuilder(placed({0, 20, 0}, sun)).with_intensity(2.0f)).build(rig.scene().graph);
    auto warehouse_casts = [&](bool on) {
        for (auto [h, node] : rig.scene().graph.pool_mut().pairs())
            if (node.base().name_owned().find("warehouse") != std::string::npos) node.base_mut().set_cast_shadows(on);
    };

    // Looking straight down, the floor's depth is the camera's height,
    // which picks the cascade (far planes 5, 25 and 64 m). Both points lie
    // on the dirt ground, 1.5 m or more either side of the shadow's edge;
    // nothing else stands between them and the sun.
    struct Case {
        const char* name;
        glm::vec3 eye, shaded, open;
    };
    const Case cases[] = {
        {"nearest cascade", {-3, 3.5f, 21}, {-4.5f, 0, 21}, {-1.5f, 0, 21}},
        {"middle cascade", {-3.5f, 8, 21}, {-6, 0, 21}, {-1.5f, 0, 21}},
        {"farthest cascade", {-3, 30, 21}, {-10, 0, 21}, {-1.5f, 0, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.scene().graph[rig.camera].base_mut().local_transform_mut().set_position(c.eye);
        warehouse_casts(true);
        rig.frame();
        const int shaded_lit = rig.brightness_at(c.shaded), open_lit = rig.brightness_at(c.open);
        EXPECT_LT(shaded_lit * 2, open_lit) << shaded_lit << " vs " << open_lit;

        warehouse_casts(false);
        rig.frame();
        const int shaded_bare = rig.brightness_at(c.shaded), open_bare = rig.brightness_at(c.open);
        // The open floor is drawn alike; the shaded one is lit as brightly
        // as it, up to the ground texture's own variation.
        EXPECT_EQ(open_bare, open_lit);
        EXPECT_NEAR(shaded_bare, open_bare, open_bare / 8) << shaded_bare << " vs " << open_bare;
    }
}

TEST(GlLightCulling, ALightBehindAWallEndsOccludedAndKeepsOnlyItsScatter) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    // West of the warehouse at eye height, looking east at its west wall
    // (x -30 to -29.6), which has no opening.
    MapFrames rig(backend, {-40, 1.7f, 11}, kEast);
    rig.change_settings([](QualitySettings& s) {
        s.light_occlusion_culling_enabled = true;
        s.point_shadows_enabled = false;
    });
    Graph& graph = rig.scene().graph;
    // Inside, its volume 0.5 m clear of the wall's inner face: nothing it
    // lights can be seen. It scatters, the other does not.
    const PoolHandle<Node> hidden =
        PointLightBuilder(
            BaseLightBuilder(placed({-27, 2, 11})).with_intensity(2.0f).with_scatter({0.5f, 0.5f, 0.5f}).with_scatter_enabled(true))
            .with_radius(2.0f)
            .build(graph);
    // Outside, lighting the floor in front of the wall.
    const PoolHandle<Node> seen =
        PointLightBuilder(BaseLightBuilder(placed({-33, 1, 11})).with_intensity(2.0f).with_scatter_enabled(false))
            .with_radius(2.0f)
            .build(graph);

    auto answer = [&](PoolHandle<Node> light) {
        const ObserverData& data = rig.renderer->visibility_cache.observers().at(rig.camera);
        return data.visibility_cache.visibility_info(data.observer_position, light);
    };
    // Both lights are new to the cell: each is queried, and lit while the
    // answer is out.
    rig.frame();
    EXPECT_EQ(rig.renderer->statistics.lighting.point_lights_rendered, 2u);
    ASSERT_TRUE(answer(hidden).has_value());
    ASSERT_TRUE(answer(seen).has_value());
    // The answers are taken in by the upkeep after the frame that asked or
    // a later one, once the GPU has finished the queries.
    for (int frame = 0; frame < 10 && (answer(hidden) == Visibility::Pending || answer(seen) == Visibility::Pending);
         ++frame) {
        backend->finish();
        rig.frame();
    }
    EXPECT_EQ(answer(hidden), Visibility::Occluded);
    EXPECT_EQ(answer(seen), Visibility::Visible);

    // From now on only the seen light is lit, while the hidden one's
    // scatter is still drawn: the air in front of a wall may glow.
    rig.frame();
    EXPECT_EQ(rig.renderer->statistics.lighting.point_lights_rendered, 1u);
    EXPECT_EQ(answer(hidden), Visibility::Occluded);
    const std::uint64_t with_scatter = rig.renderer->statistics.geometry.draw_calls;
    rig.change_settings([](QualitySettings& s) { s.light_scatter_enabled = false; });
    rig.frame();
    EXPECT_EQ(rig.renderer->statistics.lighting.point_lights_rendered, 1u);
    EXPECT_GT(with_scatter, rig.renderer->statistics.geometry.draw_calls);
}

TEST(GlParticles, FramesWithParticlesUnderAShadowCastingSunLogNoError) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    MapFrames rig(backend, {-3.5f, 8, 21}, kDown);
    Graph& graph = rig.scene().graph;
    const glm::quat sun = glm::angleAxis(-std::atan2(2.0f, 1.0f), glm::vec3(1, 0, 0));
    DirectionalLightBuilder(BaseLightBuilder(placed({0, 20, 0}, sun)).with_intensity(2.0f)).build(graph);
    // Living particles in view, on a node that casts shadows as nodes do
    // by default.
    std::vector<Particle> particles;
    for (int i = 0; i < 4; ++i) {
        Particle p;
        p.position = glm::vec3(0.3f * float(i), 0, 0);
        p.size = 0.5f;
        particles.push_back(p);
    }
    ParticleSystemBuilder(BaseBuilder().with_local_transform(
                              TransformBuilder().with_local_position({-3.5f, 4, 21}).build()))
        .with_particles(std::move(particles))
        .build(graph);

    // The map's own materials are not the point here.
    log::Capture logs;
    for (int frame = 0; frame < 3; ++frame) rig.frame();
    for (const log::Record& r : logs.records()) {
        if (r.message.find("StandardParticleSystem") != std::string::npos) {
            EXPECT_LT(r.level, log::Level::Warn) << r.target << ": " << r.message;
        }
    }
}

}  // namespace gl_map_lighting_test
