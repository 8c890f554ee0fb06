// Deferred lighting on llvmpipe: the example map filled into a G-buffer and
// lit with a sun, a point light and a spot light placed here, into an HDR
// frame made as an observer's would be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/ext/quaternion_trigonometric.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/matrix.hpp>

#include "engine/core/resource_loaders.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/deferred_light.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "engine/renderer/visibility.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light/directional_light.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/light/spot_light.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/graphics/query.hpp"
#include "foundation/graphics/scope_timer.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_deferred_light_test {

namespace fs = std::filesystem;
using quarn::Scene;
using quarn::PoolHandle;
using quarn::Node;

// Declares four names from one argument: for backend these are backend_why, backend_kinds,
// backend_own and backend itself. FAIL and GTEST_SKIP return from the function they stand in, so
// the macro fits a test body returning void and no value-returning helper. With CI set in the
// environment a missing context fails the test; elsewhere the test is skipped. The _own variable
// stays in scope for the whole test, and the light volume test reaches the GL server through it.
#define GL_DEFERRED_LIGHT_TEST_SERVER(var)                                   \
    std::string var##_why;                                                   \
    const quarn_gl::GlKind var##_kinds[] = {quarn_gl::GlKind::OpenGL};       \
    auto var##_own = quarn_gl::test::own_server(var##_kinds, &var##_why);    \
    if (!var##_own) {                                                        \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why; \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                  \
    }                                                                        \
    auto var = var##_own->backend

// Size of the G-buffer, the HDR frame and the SSAO renderer alike, and the stride of Rig::at. Both
// are even, so pixel (80, 45) lies half a pixel right of and above the exact centre of the view.
constexpr std::int32_t kWidth = 160, kHeight = 90;

// The example map from the generated data, client-only helpers hidden, lit
// by a dim flat ambient colour only.
Scene example_map(quarn::ResourceHub& hub, const fs::path& root) {
    // The checks in here are EXPECT rather than ASSERT because the function returns a Scene, and a
    // fatal assertion needs a function returning void. A failed load is therefore reported while
    // the function runs on.
    Scene scene = Scene::create();
    // The request only starts the load; wait() in the next statement blocks until it has ended,
    // and instantiating depends on that.
    const auto model = hub.request<quarn::Model>(root / "maps/_tests/example_map/map_baked.glb");
    EXPECT_EQ(quarn::LoadStateKind::Ok, model.wait()) << model.summary();
    EXPECT_TRUE(quarn::instantiate(model, scene).has_value());
    // The helpers are hidden by name prefix, not removed from the graph, so the other nodes and
    // their handles stay as loaded.
    for (auto [h, node] : scene.graph.pool_mut().pairs()) {
        const std::string name = node.base().name_owned();
        if (name.starts_with("shadow_blocker_") || name.starts_with("area_")) node.base_mut().set_visibility(false);
    }
    // The options are copied, changed and set back as a whole. With a flat ambient colour as the
    // environment source, the difference between a dark and a lit frame comes from the light a
    // test adds.
    quarn::SceneRenderingOptions options = *scene.rendering_options;
    options.environment_lighting_source = quarn::EnvironmentLightingSource::AmbientColor;
    options.ambient_lighting_color = quarn::Color{40, 40, 40, 255};
    scene.rendering_options.set(options);
    return scene;
}

// The projection takes a field of view of 1.2 rad, a near plane at 0.05 and a far plane at 500.
// Seen from 6 m above a floor, half the view's height is 6 * tan(0.6) = 4.1 m over 45 rows, so one
// pixel covers about 0.09 m; the pixel offsets in the tests below rest on that.
PoolHandle<Node> add_camera(Scene& scene, glm::vec3 at, glm::quat rotation) {
    return quarn::CameraBuilder(quarn::BaseBuilder().with_local_transform(
                                    quarn::TransformBuilder().with_local_position(at).with_local_rotation(rotation).build()))
        .with_projection(quarn::PerspectiveProjection{1.2f, 0.05f, 500.0f})
        .build(scene.graph);
}

// With the default identity rotation a spot or directional light shines along -Y, straight down,
// unlike a camera, which looks along +Z.
quarn::BaseBuilder light_at(glm::vec3 at, glm::quat rotation = glm::quat(1, 0, 0, 0)) {
    return quarn::BaseBuilder().with_local_transform(
        quarn::TransformBuilder().with_local_position(at).with_local_rotation(rotation).build());
}

// The camera looks along its local +Z.
const glm::quat kDown = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
// The identity, so north is +Z. The quarter turn of kDown takes +Z to -Y and +Y to +Z, so in a
// view from above the top of the screen points north.
const glm::quat kNorth = glm::quat(1, 0, 0, 0);
// Half a turn about Y takes +Z to -Z.
const glm::quat kSouth = glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0));

// Everything one observer's G-buffer and lighting need, on a context of its
// own, with SSAO, shadows and scatter off.
struct Rig {
    // Must stay the first member: members are initialised in the order of their declaration, and
    // the later initialisers dereference backend. The constructor's parameter has been moved from
    // by then and cannot be used in its place.
    std::shared_ptr<quarn::GraphicsBackend> backend;
    // The data directory is looked up beside the running executable, so the working directory does
    // not matter. It has to stand before hub, whose initialiser reads it.
    fs::path root = fs::read_symlink("/proc/self/exe").parent_path() / "data";
    std::shared_ptr<quarn::ResourceHub> hub = std::make_shared<quarn::ResourceHub>(
        quarn::AsyncTaskPool::create(2).value(), quarn::ResourceRegistryLocation{root / "resources.registry", root});
    quarn::RendererResources resources;
    quarn::GeometryCache geometry;
    quarn::ShaderCache shaders;
    quarn::TextureCache textures;
    quarn::UniformMemoryAllocator memory;
    quarn::UniformBufferCache uniform_buffers;
    quarn::DynamicSurfaceCache dynamic_surfaces;
    quarn::SurfaceLogOnce problems;
    quarn::GBuffer gbuffer;
    std::shared_ptr<quarn::BackendFrameBuffer> hdr;
    quarn::ScreenSpaceAmbientOcclusionRenderer ssao;
    std::optional<quarn::EnvironmentMapSpecularConvolution> specular;
    quarn::EnvironmentMapIrradianceConvolution irradiance;
    // Starts true and is handed to the renderer with every frame. The first frame may therefore do
    // work that later ones do not, which is why tests comparing draw counts or exact words render
    // a frame to discard before the baseline.
    bool recalculate = true;
    std::vector<std::optional<quarn::HdriProbeConvolution>> probes;
    quarn::ObserverVisibilityCache visibility;
    quarn::DeferredLightRenderer renderer;
    quarn::QualitySettings settings;
    // Of the last frame: the observer's view-projection and the HDR frame's
    // raw RGB10A2 words.
    glm::mat4 view_projection{1.0f};
    // Overwritten by every call of frame, like view_projection. A test comparing two frames has to
    // copy the first one before it renders the second.
    std::vector<std::uint8_t> raw;

    explicit Rig(std::shared_ptr<quarn::GraphicsBackend> b)
        : backend(std::move(b)),
          resources(quarn::RendererResources::create(*backend).value()),
          memory(quarn::UniformMemoryAllocator::for_capabilities(backend->capabilities())),
          uniform_buffers(backend),
          gbuffer(quarn::GBuffer::create(*backend, kWidth, kHeight).value()),
          hdr(make_hdr(*backend)),
          ssao(quarn::ScreenSpaceAmbientOcclusionRenderer::create(*backend, kWidth, kHeight).value()),
          irradiance(quarn::EnvironmentMapIrradianceConvolution::create(*backend).value()),
          renderer(quarn::DeferredLightRenderer::create(*backend).value()) {
        // The loaders are registered here in the constructor, before a test can ask the hub for
        // the map.
        quarn::initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
        // Everything that could change pixels besides the plain lighting starts switched off; a
        // test turns on the one feature it examines. The light occlusion culling setting is left
        // at its default.
        settings.ssao_enabled = false;
        settings.csm_enabled = false;
        settings.point_shadows_enabled = false;
        settings.spot_shadows_enabled = false;
        settings.light_scatter_enabled = false;
    }

    // The HDR target of a render-data container: RGB10A2 colour with a
    // depth-stencil the G-buffer's depth is copied into.
    static std::shared_ptr<quarn::BackendFrameBuffer> make_hdr(quarn::GraphicsBackend& backend) {
        // Ten bits a channel make one step 1/1023, about 0.001. The tolerances of the tests are
        // counted in such steps.
        auto color = backend.create_2d_render_target("HdrFrame", quarn::GpuPixelFormat::RGB10A2, kWidth, kHeight).value();
        // GL copies depth and stencil between frame buffers only when their formats match, so this
        // format is tied to the one of the G-buffer's depth.
        auto depth = backend.create_2d_render_target("HdrDepth", quarn::GpuPixelFormat::D24S8, kWidth, kHeight).value();
        return backend
            .create_frame_buffer(quarn::FrameAttachment{quarn::AttachmentRole::DepthStencil, depth, 0},
                                 {quarn::FrameAttachment{quarn::AttachmentRole::Color, color, 0}})
            .value();
    }

    // One frame from the scene's only camera: G-buffer, depth copy, then
    // the lighting; gives the linear colour of every pixel, rows from the
    // bottom.
    std::vector<glm::vec3> frame(Scene& scene, quarn::DeferredLightingResult* out = nullptr) {
        // Physics stays off so that nothing moves between two frames that are compared pixel by
        // pixel.
        quarn::GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scene.graph.update(glm::vec2(kWidth, kHeight), 1.0f / 192.0f, switches);
        const auto observers = quarn::ObserversCollection::from_scene(scene, glm::vec2(kWidth, kHeight));
        // Exactly one camera per scene is expected. A test that needs a second view builds a new
        // scene instead of adding another camera, and with no camera at all the at(0) below
        // throws.
        EXPECT_EQ(observers.cameras.size(), 1u);
        const quarn::Observer& observer = observers.cameras.at(0);
        // Kept so that a test can turn pixels and depths of this frame back into world positions
        // after the call.
        view_projection = observer.position.view_projection();
        // The per-frame stores are emptied before anything of the new frame is written to them.
        // This has to come before the bundles are gathered, since gathering is handed
        // dynamic_surfaces.
        memory.clear();
        uniform_buffers.mark_all_unused();
        dynamic_surfaces.clear();
        // One set of bundles serves both steps: it is drawn into the G-buffer and then passed on
        // to the lighting.
        const auto storage = quarn::RenderDataBundleStorage::from_graph(
            scene.graph, observer.render_mask, 0.0f, observer.position, "GBuffer", true, dynamic_surfaces);
        const auto filled = gbuffer.fill(quarn::GBufferFillContext{*backend, observer, geometry, storage, textures,
                                                                   shaders, resources, false, scene.graph,
                                                                   uniform_buffers, memory, problems});
        EXPECT_TRUE(filled) << filled.error().to_string();
        const quarn::Rect all{0, 0, kWidth, kHeight};
        // Only colour is cleared here; the two nullopt arguments leave depth and stencil alone, as
        // the blit that follows replaces both. Starting from zero keeps the colours of the
        // previous frame out of the comparison.
        hdr->clear(all, quarn::Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
        gbuffer.frame_buffer()->blit_to(*hdr, {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight}, false, true, true);
        // The blit brought the G-buffer's stencil along with its depth. Clearing the stencil to 0
        // has to come after the blit, or the lighting would start with those leftover values.
        hdr->clear(all, std::nullopt, std::nullopt, 0);
        const quarn::SceneRenderingOptions& options = *scene.rendering_options;
        auto lit = renderer.render(quarn::DeferredLightingContext{
            *backend, scene, observer, gbuffer, storage, settings, hdr, textures, geometry, shaders, resources,
            uniform_buffers, memory, dynamic_surfaces, *hub, visibility, ssao, specular, irradiance, recalculate,
            probes, 0.0f, options.ambient_lighting_color, options.environment_lighting_source});
        EXPECT_TRUE(lit) << lit.error().to_string();
        // Written only on success. After a failed render the caller's result keeps what it held,
        // be it the defaults or the counts of an earlier frame.
        if (out && lit) *out = *lit;

        raw = hdr->read_pixels(quarn::ReadTarget::Color, 0).value();
        const std::vector<std::uint8_t>& bytes = raw;
        std::vector<glm::vec3> colors(std::size_t(kWidth) * kHeight);
        // Red sits in the lowest ten bits, green and blue above it, and the two alpha bits at the
        // top are dropped. For example, the word 1023 | (512 << 10) gives (1.0, 0.5005, 0.0).
        // Alpha is compared only by tests that use raw.
        for (std::size_t i = 0; i < colors.size(); ++i) {
            std::uint32_t v;
            // Copied bytewise because the buffer is an array of bytes, which must not be read
            // through a pointer to a wider type.
            std::memcpy(&v, bytes.data() + i * 4, 4);
            colors[i] = glm::vec3(float(v & 1023u), float((v >> 10) & 1023u), float((v >> 20) & 1023u)) / 1023.0f;
        }
        return colors;
    }
    // True where the last frame's G-buffer holds no surface. Depth fills the upper 24 bits of the
    // word and stencil the lower 8, so all ones after the shift means depth 1.0, the far end. Each
    // call reads the entire depth buffer back, so loops over every pixel read it once themselves
    // instead.
    bool empty_at(int x, int y) const {
        const auto p = gbuffer.frame_buffer()->read_pixels(quarn::ReadTarget::Depth).value();
        std::uint32_t v;
        std::memcpy(&v, p.data() + at(x, y) * 4, 4);
        return (v >> 8) == 0xFFFFFFu;
    }
    // Index of a pixel, not of a byte: raw buffers need it times 4. Row 0 is the bottom one, and
    // the range is not checked.
    static std::size_t at(int x, int y) { return std::size_t(y) * kWidth + std::size_t(x); }
};

// A plain sum of the linear channels, from 0 to 3, without weights for the eye. A margin of 0.1 is
// thus about 102 steps of 1/1023 spread over three channels.
float brightness(glm::vec3 c) { return c.r + c.g + c.b; }

TEST(GlDeferredLight, TheWallFacingTheSunIsBrighterThanTheOneFacingAway) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    // Shining north and down: the north wall's face looks at it, the
    // south wall's face turns away.
    const glm::quat sun_rotation = glm::angleAxis(-std::atan2(1.0f, 0.5f), glm::vec3(1, 0, 0));
    float seen[2];
    int i = 0;
    // The order matters: seen[0] belongs to the sunlit north wall and seen[1] to the south wall,
    // and the final comparison relies on it. Camera position and sun are the same in both rounds,
    // so only the side of the wall differs.
    for (const glm::quat& facing : {kNorth, kSouth}) {
        Scene scene = example_map(*rig.hub, rig.root);
        add_camera(scene, {-44, 1.5f, 0}, facing);
        // The sun's rotation tilts its -Y axis by atan2(1, 0.5), about 63 degrees, which gives the
        // direction (0, -0.45, 0.89): north along +Z and down. A positive angle would send it
        // south.
        quarn::DirectionalLightBuilder(quarn::BaseLightBuilder(light_at({0, 20, 0}, sun_rotation)).with_intensity(2.0f))
            .build(scene.graph);
        quarn::DeferredLightingResult result;
        const auto colors = rig.frame(scene, &result);
        // A sky pixel in the centre would make the comparison say nothing about walls, so the test
        // stops here.
        ASSERT_FALSE(rig.empty_at(kWidth / 2, kHeight / 2));
        seen[i++] = brightness(colors[Rig::at(kWidth / 2, kHeight / 2)]);
        EXPECT_EQ(result.lighting.directional_lights_rendered, 1u);
    }
    // The margin keeps the ambient light and rounding, which touch both walls, from deciding the
    // result.
    EXPECT_GT(seen[0], seen[1] + 0.1f) << seen[0] << " vs " << seen[1];
}

// With the light queries off, the sun is drawn by the ambient pass itself,
// reading the G-buffer once; with them on, by its own pass after the
// ambient one. Both must light every pixel alike, shadows included, but for
// the one rounding of the frame's 10 bits that the single pass saves.
TEST(GlDeferredLight, TheSunDrawnWithTheAmbientLightLightsAsItsOwnPassDoes) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    rig.settings.csm_enabled = true;
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-44, 1.5f, 0}, kNorth);
    rig.frame(scene);  // the environment convolutions run in the first frame only
    // Baseline without the sun, used at the end to count the pixels the sun really reaches.
    const auto unlit = rig.frame(scene);
    const glm::quat sun_rotation = glm::angleAxis(-std::atan2(1.0f, 0.5f), glm::vec3(1, 0, 0));
    quarn::DirectionalLightBuilder(quarn::BaseLightBuilder(light_at({0, 20, 0}, sun_rotation)).with_intensity(2.0f))
        .build(scene.graph);
    quarn::DeferredLightingResult apart_result, together_result;
    // This setting selects the path: on, the sun gets its own pass; off, it is drawn with the
    // ambient light. The scene stays the same between the two frames.
    rig.settings.light_occlusion_culling_enabled = true;
    const auto apart = rig.frame(scene, &apart_result);
    rig.settings.light_occlusion_culling_enabled = false;
    const auto together = rig.frame(scene, &together_result);
    // Without this check two frames that both lacked the sun or its shadows would agree and pass.
    for (const auto* result : {&apart_result, &together_result}) {
        EXPECT_EQ(result->lighting.directional_lights_rendered, 1u);
        EXPECT_EQ(result->lighting.csm_rendered, 1u);
    }
    std::size_t lit = 0, differing = 0;
    for (std::size_t i = 0; i < apart.size(); ++i) {
        // The difference in steps of the 10-bit frame. One step is allowed, with 0.01 on top for
        // float error: 512 against 513 passes, 512 against 514 does not.
        const glm::vec3 step = glm::abs(apart[i] - together[i]) * 1023.0f;
        // differing is incremented only for a pixel over the limit, because && stops before it
        // otherwise. All such pixels are counted, but just the first five are printed.
        if (std::max(step.r, std::max(step.g, step.b)) > 1.01f && differing++ < 5)
            ADD_FAILURE() << "pixel " << i << ": " << together[i].r << " " << together[i].g << " " << together[i].b
                          << " where its own pass gives " << apart[i].r << " " << apart[i].g << " " << apart[i].b;
        if (brightness(apart[i]) > brightness(unlit[i]) + 0.05f) ++lit;
    }
    EXPECT_EQ(differing, 0u);
    // The sun shows: it lights most of the view.
    EXPECT_GT(lit, apart.size() / 4);
}

TEST(GlDeferredLight, APointLightReachesOnlyItsRadius) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-40, 6, -22}, kDown);
    // Taken before the light is added, so both frames show the same scene but for that light.
    const auto dark = rig.frame(scene);

    const auto light = quarn::PointLightBuilder(quarn::BaseLightBuilder(light_at({-40, 1, -22})).with_intensity(2.0f))
                           .with_radius(3.0f)
                           .build(scene.graph);
    quarn::DeferredLightingResult result;
    const auto lit = rig.frame(scene, &result);
    EXPECT_EQ(result.lighting.point_lights_rendered, 1u);
    // The light hangs 1 m up directly under the camera, so the centre pixel shows the floor right
    // below it, well within the radius of 3 m.
    EXPECT_GT(brightness(lit[Rig::at(kWidth / 2, kHeight / 2)]),
              brightness(dark[Rig::at(kWidth / 2, kHeight / 2)]) + 0.1f);
    // About 3.3 m from the point below the light, 3.4 m from the light.
    for (int x : {kWidth / 2 - 36, kWidth / 2 + 36}) {
        // At about 0.09 m a pixel, 36 columns are 3.3 m on the floor; with the light 1 m up, that
        // is sqrt(3.3 * 3.3 + 1) = 3.4 m away. The equality is exact, so even one step of spill
        // fails, while a sky pixel would pass for no reason and is ruled out first.
        ASSERT_FALSE(rig.empty_at(x, kHeight / 2));
        EXPECT_EQ(lit[Rig::at(x, kHeight / 2)], dark[Rig::at(x, kHeight / 2)]) << x;
    }
    (void)light;
}

// Every channel of a pixel whose surface lies beyond a point light's
// radius stays as it was, and a light whose sphere lies beside the view
// costs no draw at all.
TEST(GlDeferredLight, APointLightTouchesNothingOutsideItsReach) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-40, 6, -22}, kDown);
    rig.frame(scene);  // the environment convolutions run in the first frame only
    quarn::DeferredLightingResult dark_result;
    // The second frame serves as baseline, since the draws of the first one would spoil the
    // comparison of draw calls.
    rig.frame(scene, &dark_result);
    const std::vector<std::uint8_t> dark = rig.raw;

    // The floor seen is about 12 m by 7 m; this sphere ends 7 m beside it.
    const auto beside = quarn::PointLightBuilder(quarn::BaseLightBuilder(light_at({-24, 1, -22})).with_intensity(2.0f))
                            .with_radius(3.0f)
                            .build(scene.graph);
    quarn::DeferredLightingResult result;
    rig.frame(scene, &result);
    EXPECT_EQ(result.lighting.point_lights_rendered, 0u);
    // Equal draw calls show that the light was dropped before drawing, not merely drawn without
    // effect.
    EXPECT_EQ(result.counters.draw_calls, dark_result.counters.draw_calls);
    // Compares whole words, so a change in alpha alone would show as well.
    EXPECT_EQ(rig.raw, dark);
    // Hidden so that the next frame differs from the dark one by the second light alone.
    scene.graph[beside].base_mut().set_visibility(false);

    const glm::vec3 at(-41, 1, -21.5f);
    constexpr float kRadius = 2.0f;
    quarn::PointLightBuilder(quarn::BaseLightBuilder(light_at(at)).with_intensity(2.0f))
        .with_radius(kRadius)
        .build(scene.graph);
    rig.frame(scene, &result);
    EXPECT_EQ(result.lighting.point_lights_rendered, 1u);
    // Undoes the view-projection of the frame just rendered; it must be taken after that frame.
    const glm::mat4 inverse = glm::inverse(rig.view_projection);
    const auto depth = rig.gbuffer.frame_buffer()->read_pixels(quarn::ReadTarget::Depth).value();
    std::size_t outside = 0, changed_outside = 0, changed_inside = 0;
    std::string first_changed;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t i = Rig::at(x, y);
            std::uint32_t word;
            std::memcpy(&word, depth.data() + i * 4, 4);
            // A sky pixel has no surface whose distance could be measured.
            if ((word >> 8) == 0xFFFFFFu) continue;
            // The pixel's centre and its depth, each brought from 0..1 to GL's -1..1. Column 80
            // gives 80.5 / 160 * 2 - 1 = 0.00625, and depth 1.0 gives 1.
            const glm::vec4 ndc((x + 0.5f) / kWidth * 2 - 1, (y + 0.5f) / kHeight * 2 - 1,
                                float(word >> 8) / 16777215.0f * 2 - 1, 1);
            const glm::vec4 world = inverse * ndc;
            // The division by w undoes the perspective; without it the distance would be
            // meaningless.
            const float distance = glm::distance(glm::vec3(world) / world.w, at);
            const bool same = std::memcmp(rig.raw.data() + i * 4, dark.data() + i * 4, 4) == 0;
            // The 2 percent allow for the limited precision of the position rebuilt from 24-bit
            // depth. A changed pixel between 2.0 and 2.04 m counts as inside and is no failure.
            if (distance > kRadius * 1.02f) {
                ++outside;
                // The counter goes up for every changed pixel, but the text is stored only for the
                // first.
                if (!same && changed_outside++ == 0)
                    first_changed = std::to_string(x) + "," + std::to_string(y) + " at " + std::to_string(distance);
            } else if (!same) {
                ++changed_inside;
            }
        }
    EXPECT_EQ(changed_outside, 0u) << "first: " << first_changed << " m";
    // Keeps the test from passing on an almost empty set: more than half of the 14400 pixels must
    // be surface beyond the radius, and over 100 pixels inside it must have changed.
    EXPECT_GT(outside, std::size_t(kWidth * kHeight / 2));
    EXPECT_GT(changed_inside, 100u);
}

// The fragments a light's own pass shades, counted by a query around its
// scope; the frame's surface points beside, in world space (none for sky).
struct PassSamples {
    std::uint64_t shaded = 0;
    // One entry per pixel in the order of Rig::at, as the loops below run through rows and then
    // columns.
    std::vector<std::optional<glm::vec3>> surface;
};

// Renders one frame with a timer hooked into the server. The boundary callback starts the query
// when the named scope opens and reads it when the scope closes, so other passes are not counted.
// Afterwards the frame's depth is turned into world positions, which lets the caller work out how
// many pixels the light should have touched.
PassSamples light_pass_samples(Rig& rig, quarn_gl::GlGraphicsServer& server, Scene& scene, std::string_view scope) {
    auto query = rig.backend->create_query().value();
    PassSamples samples;
    quarn::ScopeTimer timer;
    timer.on_boundary = [&](std::string_view name, bool opening) {
        if (name != scope) return;
        if (opening) {
            // Counts the samples that pass the depth and stencil tests, so pixels rejected by
            // either do not add to the total.
            query->begin(quarn::QueryMode::SamplesPassed);
            return;
        }
        query->end();
        // GL delivers query results late, so the loop calls finish until one is there. The count
        // is added up, which also covers a scope opened several times in a frame.
        std::optional<quarn::QueryOutcome> outcome;
        while (!(outcome = query->try_get_result())) rig.backend->finish();
        if (const auto* counted = std::get_if<quarn::QueryOutcome::SamplesCount>(&outcome->value))
            samples.shaded += counted->count;
    };
    // The server holds a bare pointer to a local variable. It is set for this one frame and reset
    // before the timer goes out of scope.
    server.scope_timer = &timer;
    rig.frame(scene);
    server.scope_timer = nullptr;
    const glm::mat4 inverse = glm::inverse(rig.view_projection);
    const auto depth = rig.gbuffer.frame_buffer()->read_pixels(quarn::ReadTarget::Depth).value();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint32_t word;
            std::memcpy(&word, depth.data() + Rig::at(x, y) * 4, 4);
            if ((word >> 8) == 0xFFFFFFu) {
                // An empty entry rather than none, so that the indices of the following pixels
                // stay right.
                samples.surface.emplace_back();
                continue;
            }
            const glm::vec4 world = inverse * glm::vec4((x + 0.5f) / kWidth * 2 - 1, (y + 0.5f) / kHeight * 2 - 1,
                                                        float(word >> 8) / 16777215.0f * 2 - 1, 1);
            samples.surface.emplace_back(glm::vec3(world) / world.w);
        }
    return samples;
}

// Drawn as its volume, a light's pass shades every pixel whose surface it
// reaches and few others: not the rest of the screen box around it, nor a
// floor below a light hanging clear of it.
TEST(GlDeferredLight, PointAndSpotPassesShadeOnlyThePixelsTheirVolumeHolds) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-40, 6, -22}, kDown);
    // Gets the work of the first frame done before anything is measured.
    rig.frame(scene);

    struct Case {
        const char* what;
        const char* scope;
        glm::vec3 at;
        float reach;
        float half_cone;  // 0: a point light
        bool reaches_surfaces;
    };
    // The light in the air hangs 3 m up with a reach of 2 m, so its sphere ends 1 m above the
    // floor and no sample may be shaded. The spot's cone edge meets the floor 2 / cos(0.35) = 2.13
    // m away, just within its reach of 2.2 m, so the cone and not the distance bounds its patch.
    const Case cases[] = {
        {"a point light at the floor", "PointLight", {-41, 0.5f, -21.5f}, 2.0f, 0.0f, true},
        {"a point light in the air", "PointLight", {-40, 3.0f, -22}, 2.0f, 0.0f, false},
        {"a spot shining down", "SpotLight", {-40, 2, -22}, 2.2f, 0.35f, true},
    };
    for (const Case& c : cases) {
        // For the spot, half_cone is turned into the builder's full angles: the hotspot is 2 *
        // 0.35 - 0.2 = 0.5 rad, and the falloff of 0.2 brings the whole cone to 0.7 rad, twice
        // half_cone.
        PoolHandle<Node> light;
        if (c.half_cone == 0.0f)
            light = quarn::PointLightBuilder(quarn::BaseLightBuilder(light_at(c.at)).with_intensity(2.0f))
                        .with_radius(c.reach)
                        .build(scene.graph);
        else
            light = quarn::SpotLightBuilder(
                        quarn::BaseLightBuilder(light_at(c.at)).with_intensity(2.0f))
                        .with_hotspot_cone_angle(2.0f * c.half_cone - 0.2f)
                        .with_falloff_angle_delta(0.2f)
                        .with_distance(c.reach)
                        .build(scene.graph);
        const PassSamples samples = light_pass_samples(rig, *backend_own->server, scene, c.scope);
        // Reached: inside the reach (and the cone); near: inside a tenth more.
        std::uint64_t reached = 0, near = 0;
        for (const auto& p : samples.surface) {
            if (!p) continue;
            // Points from the light to the surface. As the spot shines along -Y, -from.y /
            // distance is the cosine of the angle off its axis; the clamp keeps rounding from
            // pushing it out of the range acos accepts.
            const glm::vec3 from = *p - c.at;
            const float distance = glm::length(from);
            const float angle = c.half_cone == 0.0f ? 0.0f : std::acos(std::clamp(-from.y / distance, -1.0f, 1.0f));
            // For a point light the comparison with half_cone == 0 adds 1 to the limit, so the
            // angle test reads 0 < 1 and always holds. For the spot it adds 0 and the limit is
            // 0.35 * 0.99 = 0.3465 rad. The boolean result adds 0 or 1 to the count.
            reached += distance < c.reach * 0.99f && angle < c.half_cone * 0.99f + (c.half_cone == 0.0f);
            near += distance < c.reach * 1.1f && angle < c.half_cone * 1.1f + (c.half_cone == 0.0f);
        }
        // The exact count is not predicted but bracketed: at least the pixels clearly inside the
        // volume, at most those inside one grown by a tenth. The lower bound catches holes in the
        // volume, the upper one needless shading.
        EXPECT_GE(samples.shaded, reached) << c.what;
        EXPECT_LE(samples.shaded, near) << c.what;
        if (c.reaches_surfaces) EXPECT_GT(reached, 100u) << c.what;
        else EXPECT_EQ(samples.shaded, 0u) << c.what;
        // Hidden so that the next case is measured without this light, whose pass may bear the
        // same scope name.
        scene.graph[light].base_mut().set_visibility(false);
    }
}

TEST(GlDeferredLight, ASpotLightLightsItsConeOnly) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-40, 6, -22}, kDown);
    const auto dark = rig.frame(scene);

    // Two metres up, shining down in a cone of 0.7 rad: 0.73 m wide on the
    // floor.
    const auto spot = quarn::SpotLightBuilder(quarn::BaseLightBuilder(light_at({-40, 2, -22})).with_intensity(2.0f))
                          .with_hotspot_cone_angle(0.5f)
                          .with_falloff_angle_delta(0.2f)
                          .with_distance(5.0f)
                          .build(scene.graph);
    quarn::DeferredLightingResult result;
    const auto lit = rig.frame(scene, &result);
    EXPECT_EQ(result.lighting.spot_lights_rendered, 1u);
    const std::size_t centre = Rig::at(kWidth / 2, kHeight / 2);
    // The centre pixel lies on the spot's axis, inside the hotspot.
    EXPECT_GT(brightness(lit[centre]), brightness(dark[centre]) + 0.1f);
    // Two metres aside: 45 degrees off the axis.
    for (int x : {kWidth / 2 - 22, kWidth / 2 + 22}) EXPECT_EQ(lit[Rig::at(x, kHeight / 2)], dark[Rig::at(x, kHeight / 2)]) << x;

    // Turned to shine up, the floor is behind it.
    scene.graph[spot].base_mut().local_transform_mut().set_rotation(glm::angleAxis(glm::pi<float>(), glm::vec3(1, 0, 0)));
    // Half a turn about X takes the spot's axis from -Y to +Y. The light is still in the scene and
    // the floor still within its distance, so only the direction can keep the floor dark.
    const auto behind = rig.frame(scene);
    EXPECT_EQ(behind[centre], dark[centre]);
}

TEST(GlDeferredLight, ScatterGlowsInsideTheLightsVolumeOnly) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    add_camera(scene, {-40, 6, -22}, kDown);
    // Gives both lights the same intensity and scatter, with scatter enabled on the light itself;
    // the quality setting switched below is what differs between the two frames.
    auto scattering = [](glm::vec3 at) {
        return quarn::BaseLightBuilder(light_at(at))
            .with_intensity(2.0f)
            .with_scatter({0.5f, 0.5f, 0.5f})
            .with_scatter_enabled(true);
    };
    const PoolHandle<Node> lights[] = {
        quarn::PointLightBuilder(scattering({-40, 1, -22})).with_radius(3.0f).build(scene.graph),
        quarn::SpotLightBuilder(scattering({-40, 2, -22}))
            .with_hotspot_cone_angle(0.5f)
            .with_falloff_angle_delta(0.2f)
            .with_distance(5.0f)
            .build(scene.graph),
    };
    for (const PoolHandle<Node> shown : lights) {
        // Sets the visibility of both lights in each round, so the one shown before is hidden
        // again.
        for (const PoolHandle<Node> light : lights) scene.graph[light].base_mut().set_visibility(light == shown);
        // The plain frame includes the surface light of the same lamp. The difference to the
        // glowing frame is then the scatter alone.
        rig.settings.light_scatter_enabled = false;
        const auto plain = rig.frame(scene);
        rig.settings.light_scatter_enabled = true;
        const auto glowing = rig.frame(scene);
        const std::size_t centre = Rig::at(kWidth / 2, kHeight / 2);
        EXPECT_GT(brightness(glowing[centre]), brightness(plain[centre]) + 0.05f);
        // Far outside the volume's outline on screen.
        for (int x : {4, kWidth - 5}) EXPECT_EQ(glowing[Rig::at(x, kHeight / 2)], plain[Rig::at(x, kHeight / 2)]) << x;
    }
}

TEST(GlDeferredLight, TheSkyShowsWhereTheGBufferIsEmpty) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    Scene scene = example_map(*rig.hub, rig.root);
    // Level with the north wall's top, so sky fills the upper half.
    add_camera(scene, {-44, 7.5f, 0}, kNorth);
    auto face = [] {
        // One texel is enough, as every direction of the sky should give the same colour. The
        // function builds a separate texture for each of the six faces.
        return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(*quarn::TextureAsset::from_bytes(
            quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8, {200, 100, 50, 255}));
    };
    quarn::SkyBox sky(face(), face(), face(), face(), face(), face());
    // The cube map is built before the sky box is handed to the scene, and a failure ends the test
    // here.
    ASSERT_TRUE(sky.create_cubemap());
    scene.sky_box.set(sky);
    const auto colors = rig.frame(scene);

    // sRGB (200, 100, 50) in linear terms.
    const glm::vec3 sky_color(0.5776f, 0.1274f, 0.0319f);
    // Every fifth pixel both ways gives 32 * 18 = 576 samples. Both counters must pass 50, so that
    // neither the sky check nor the surface check goes unused.
    std::size_t empty = 0, surface = 0;
    for (int y = 0; y < kHeight; y += 5)
        for (int x = 0; x < kWidth; x += 5) {
            const glm::vec3 c = colors[Rig::at(x, y)];
            if (rig.empty_at(x, y)) {
                ++empty;
                // Two steps of the 10-bit frame are allowed, about 0.002 a channel.
                for (int k = 0; k < 3; ++k) ASSERT_NEAR(c[k], sky_color[k], 2.0f / 1023.0f) << x << "," << y;
            } else {
                ++surface;
                // The other half of the claim: where there is a surface, the sky must not cover
                // it.
                EXPECT_GT(glm::length(c - sky_color), 0.05f) << x << "," << y;
            }
        }
    EXPECT_GT(empty, 50u);
    EXPECT_GT(surface, 50u);
}

TEST(GlDeferredLight, OcclusionDarkensTheFloorInACornerOnly) {
    GL_DEFERRED_LIGHT_TEST_SERVER(backend);
    Rig rig(backend);
    {
        // A trial run on a G-buffer not yet filled, with identity matrices. Its picture does not
        // matter, only whether the pass issues draws at all.
        const auto drawn = rig.ssao.render(*backend, rig.gbuffer, glm::mat4(1.0f), glm::mat4(1.0f), rig.resources.quad,
                                           rig.resources, rig.uniform_buffers);
        ASSERT_TRUE(drawn);
        if (drawn->draw_calls == 0) GTEST_SKIP() << "ambient occlusion draws nothing in this build";
    }
    Scene scene = example_map(*rig.hub, rig.root);
    quarn::SceneRenderingOptions options = *scene.rendering_options;
    // No light is added, so the floor shows the ambient colour alone. Full white makes a loss of 2
    // percent stand clear of the 10-bit rounding.
    options.ambient_lighting_color = quarn::Color{255, 255, 255, 255};
    scene.rendering_options.set(options);
    // Straight down, 1.5 m south of the north wall's foot.
    add_camera(scene, {-40, 4, 30.5f}, kDown);
    const auto plain = rig.frame(scene);
    rig.settings.ssao_enabled = true;
    const auto occluded = rig.frame(scene);

    // Up the middle column from the centre, the first pixel nearer than
    // the floor is the wall; the floor just before it is the corner.
    const auto depth = rig.gbuffer.frame_buffer()->read_pixels(quarn::ReadTarget::Depth).value();
    // Reads from the buffer fetched above, so it describes the last frame, and scales the 24-bit
    // depth to 0..1.
    auto depth_at = [&](int x, int y) {
        std::uint32_t v;
        std::memcpy(&v, depth.data() + Rig::at(x, y) * 4, 4);
        return float(v >> 8) / 16777215.0f;
    };
    const int x = kWidth / 2;
    // The camera looks straight down, so a flat floor has the same depth in every pixel, and one
    // sample stands for all of it.
    const float floor_depth = depth_at(x, kHeight / 2);
    // The walk goes up the screen, which is north here. From 4 m up a pixel covers about 0.06 m,
    // so a wall foot 1.5 m away is expected some 25 rows above the centre. Reaching the top row
    // means no wall was found, and the test stops.
    int wall = kHeight / 2;
    while (wall < kHeight - 1 && depth_at(x, wall) > floor_depth - 1e-4f) ++wall;
    ASSERT_LT(wall, kHeight - 1);
    // Two rows below the first wall pixel leaves one floor row between them. The open sample is
    // row 22, on the side of the centre away from the wall.
    const std::size_t corner = Rig::at(x, wall - 2), open = Rig::at(x, kHeight / 4);
    // The same 2 percent separates both cases: the corner must lose more than that, the open floor
    // may not change by more.
    EXPECT_LT(brightness(occluded[corner]), brightness(plain[corner]) * 0.98f);
    EXPECT_NEAR(brightness(occluded[open]), brightness(plain[open]), brightness(plain[open]) * 0.02f);
}

#undef GL_DEFERRED_LIGHT_TEST_SERVER

}  // namespace gl_deferred_light_test
