// Once a view has been drawn a few times, a frame only reuses what earlier
// frames made: no buffer, texture, frame buffer, program or query is
// created per frame, whichever passes run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/ext/quaternion_trigonometric.hpp>

#include "engine/core/renderer.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"

namespace quarn::renderer_gpu_objects_test {

// Each call embeds a new cube and asks for its own material copy, so the boxes do not share one
// surface resource. The cube is built with an identity matrix, so size and place come from the
// node's transform alone. The render path decides which of the two geometry routes the box takes.
PoolHandle<Node> add_box(Scene& scene, glm::vec3 position, glm::vec3 scale, RenderPath path) {
    return MeshBuilder(BaseBuilder().with_local_transform(
                           TransformBuilder().with_local_position(position).with_local_scale(scale).build()))
        .with_surfaces({Surface(SurfaceResource::new_embedded(SurfaceData::make_cube(glm::mat4(1.0f))),
                                standard_material_copy())})
        .with_render_path(path)
        .build(scene.graph);
}

// A floor, a deferred and a forward box in front of the camera, lit by a
// sun, a point and a spot light that all scatter; the sun and the spot
// cast shadows.
Scene lit_scene() {
    Scene scene = Scene::create();
    CameraBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 2, -8}).build()))
        .build(scene.graph);
    add_box(scene, {0, -0.5f, 0}, {20, 1, 20}, RenderPath::Deferred);
    add_box(scene, {-1, 1, 0}, {1, 1, 1}, RenderPath::Deferred);
    // The one forward box keeps the forward route busy. Were it deferred like the others, objects
    // created per frame on that route would go unnoticed.
    add_box(scene, {1, 1, 0}, {1, 1, 1}, RenderPath::Forward);
    DirectionalLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                                TransformBuilder()
                                    .with_local_position({0, 10, 0})
                                    .with_local_rotation(glm::angleAxis(-1.0f, glm::vec3(1, 0, 0)))
                                    .build())))
        .build(scene.graph);
    // The handle is kept because the shadow flag is changed on the finished node, after the build.
    const auto point = PointLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                                             TransformBuilder().with_local_position({0, 2, -2}).build())))
                           .with_radius(4.0f)
                           .build(scene.graph);
    // Its shadow cube map is cleared through the OpenGL back end only.
    scene.graph[point].base_mut().set_cast_shadows(false);
    // The shadow flag is left as the builder sets it, and the test relies on that: it expects one
    // spot shadow map in the cases where the light is visible.
    SpotLightBuilder(BaseLightBuilder(BaseBuilder().with_local_transform(
                         TransformBuilder().with_local_position({2, 3, 0}).build())))
        .with_distance(6.0f)
        .build(scene.graph);
    // A single line in the drawing context gives the line drawing something to draw in each frame.
    scene.drawing_context.lines.push_back(Line{{0, 0, 0}, {0, 3, 0}, Color{255, 0, 0, 255}});
    return scene;
}

// Keeps the matching log entries whole and in call order instead of counting them, so a failed
// comparison prints which objects were made.
std::vector<std::string> creations(const std::vector<std::string>& calls) {
    std::vector<std::string> made;
    for (const std::string& call : calls)
        if (call.starts_with("create_")) made.push_back(call);
    return made;
}

TEST(RendererGpuObjects, NothingIsCreatedAfterTheThirdFrame) {
    struct Case {
        const char* name;
        bool everything_on;
        bool lights_occluded;  // every query answers "no samples"
    };
    const Case cases[] = {
        {"default settings", false, false},
        {"every optional pass, occluded lights queried each frame", true, true},
        {"every optional pass, visible lights", true, false},
    };
    // Backend, hub, scenes and renderer are rebuilt for each case, so objects made under one set
    // of settings cannot hide creations under another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = test::RecordingBackend::make();
        auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value());
        SceneContainer scenes(quarn_sound::SoundEngine::without_device());
        ObjectPool<UiContext> interfaces;
        // The interface has the same 64 by 48 size as the renderer's frame.
        interfaces.spawn(UiContext(glm::vec2(64, 48)));
        auto renderer = Renderer::new_(backend, PhysicalSize{64, 48}, *hub).value();
        if (c.everything_on) {
            // The current settings are read, changed and handed back whole, so whatever is not
            // named here keeps its default.
            QualitySettings settings = renderer->quality_settings();
            settings.ssao_enabled = settings.light_scatter_enabled = settings.fxaa_enabled = true;
            settings.parallax_mapping_enabled = true;
            settings.occlusion_culling_enabled = settings.light_occlusion_culling_enabled = true;
            // From the camera at (0, 2, -8) the point light is 6 units away and the spot light
            // about 8.3, so 50 leaves both well within range.
            settings.point_shadow_distance = settings.spot_shadow_distance = 50.0f;
            ASSERT_TRUE(renderer->set_quality_settings(settings).has_value());
        }
        const auto handle = scenes.add(lit_scene());
        // Frames 1 to 3 may create what they need; frames 4 to 8 are held to the rule, which gives
        // five checked frames per case.
        for (int frame = 1; frame <= 8; ++frame) {
            SCOPED_TRACE(frame);
            // Eight "no samples" answers are queued before each frame, ahead of the rendering that
            // asks for them.
            if (c.lights_occluded)
                for (int i = 0; i < 8; ++i) backend->query_results.push_back({QueryOutcome::AnySamples{false}});
            scenes[handle].update(GraphUpdateSwitches{});
            // Emptied right before rendering, so the log read below holds the calls of this frame
            // and not those of setup or earlier frames.
            backend->calls.clear();
            ASSERT_TRUE(renderer->render_frame(scenes, float(frame) / 60.0f, interfaces, *hub).has_value());
            // Guards against an empty success: a frame that draws nothing would create nothing
            // either.
            EXPECT_GT(renderer->statistics.geometry.draw_calls, 0u);
            if (frame > 3) {
                EXPECT_EQ(creations(backend->calls), std::vector<std::string>{});
            }
        }
        // The statistics are those left by the eighth frame. The sun is expected in all three
        // cases, even when the queries report no samples.
        EXPECT_EQ(renderer->statistics.lighting.directional_lights_rendered, 1u);
        // With queries answering "no samples" the point and spot lights may be skipped, so their
        // counts are checked only where they are visible.
        if (!c.lights_occluded) {
            EXPECT_EQ(renderer->statistics.lighting.point_lights_rendered, 1u);
            EXPECT_EQ(renderer->statistics.lighting.spot_shadow_maps_rendered, 1u);
        }
    }
}

}  // namespace quarn::renderer_gpu_objects_test
