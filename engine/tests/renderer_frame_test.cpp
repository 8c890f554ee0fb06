// The renderer's frame against the recording back end: the order of its
// steps, the render data it keeps per scene and per observer and when it
// makes them again, the quality settings, and the targets of one view.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/renderer.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene.hpp"
#include "engine/tests/gltf_test_support.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/texture/texture.hpp"

namespace quarn::renderer_frame_test {

// A renderer on the recording back end with scenes of cameras.
struct Rig {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    std::shared_ptr<ResourceHub> hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value());
    // The scene container needs a sound engine; this one opens no audio device, so the tests also
    // run on machines without one.
    SceneContainer scenes{quarn_sound::SoundEngine::without_device()};
    ObjectPool<UiContext> interfaces;
    std::shared_ptr<Renderer> renderer;
    // Taken while the members are initialised, before the constructor body turns info logging on.
    // The setting is shared by the whole process, so the destructor puts back what it found for
    // the tests that follow.
    bool info_was_enabled = EngineLog::info_enabled();

    explicit Rig(PhysicalSize size = {64, 48}) {
        EngineLog::set_info_enabled(true);
        renderer = Renderer::new_(backend, size, *hub).value();
        // Making the renderer creates textures, programs and buffers of its own. Their calls are
        // dropped, so what a test reads afterwards comes from its own frames or setting changes.
        backend->calls.clear();
    }
    ~Rig() { EngineLog::set_info_enabled(info_was_enabled); }

    // A scene with one camera per viewport.
    PoolHandle<Scene> add_scene(std::vector<ViewportRect> viewports = {{{0.0f, 0.0f}, {1.0f, 1.0f}}},
                                std::optional<ResourceHandle<TextureAsset>> camera_target = std::nullopt) {
        // Cameras are built in the order of the viewports, and the split view test relies on that
        // order when it checks which view is drawn first.
        Scene scene = Scene::create();
        for (const ViewportRect& viewport : viewports)
            CameraBuilder(BaseBuilder()).with_viewport(viewport).with_render_target(camera_target).build(scene.graph);
        // frame() only renders and never updates a scene, so the graph gets its update here,
        // before the scene moves into the container.
        scene.update(GraphUpdateSwitches{});
        return scenes.add(std::move(scene));
    }
    GraphicsResult<void> frame() { return renderer->render_frame(scenes, 0.0f, interfaces, *hub); }
    // The scene must have been drawn by an earlier frame(): the renderer has no data for a scene
    // it has not drawn yet, and the pointer is followed here without a check.
    const RenderDataContainer& scene_data(PoolHandle<Scene> scene) const {
        return renderer->scene_render_data(scene)->scene_data;
    }
};

// True when the lines appear in `calls` in this order (others between).
::testing::AssertionResult in_order(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes) {
    // Each search goes on from where the last one stopped, so lines in between are ignored.
    auto at = calls.begin();
    for (const std::string& prefix : prefixes) {
        at = std::find_if(at, calls.end(), [&](const std::string& c) { return c.starts_with(prefix); });
        if (at == calls.end()) return ::testing::AssertionFailure() << "missing, or out of order: " << prefix;
        // Steps past the matched line, so a prefix listed twice needs two lines. The two equal
        // FXAA draws in the frame test depend on this.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

TEST(RendererFrame, OneFrameRunsItsStepsInOrder) {
    Rig rig;
    const auto scene = rig.add_scene();
    log::Capture logs;
    ASSERT_TRUE(rig.frame().has_value());
    // The HDR frame is cleared in colour and stencil but not in depth, because the blit just
    // before it filled in the G-buffer's depth and the forward pass tests against it. The scene
    // colour is copied before forward rendering starts. The last blit goes to the back buffer, and
    // the swap ends the frame.
    EXPECT_TRUE(in_order(rig.backend->calls, {
        "invalidate_resource_bindings_cache",
        "clear BackBuffer 0,0,64,48 color 0,0,0,255 depth 1 stencil 0",
        "push_debug_group Scene 0x",
        "push_debug_group Camera ",
        "set_polygon_fill_mode 2 2",
        "push_debug_group GBuffer",
        "set_polygon_fill_mode 2 2",
        "blit FrameBuffer GBufferDiffuseTexture",
        "clear FrameBuffer ObserverHdrFrame 0,0,64,48 color 0,0,0,255 stencil 0",
        "blit FrameBuffer ObserverHdrFrame -> FrameBuffer ObserverSceneColorCopy [0,0,64,48] -> [0,0,64,48] color",
        "push_debug_group ForwardRendering",
        "push_debug_group HDR",
        "push_debug_group ToneMap",
        "draw HdrMap_Primary UnitQuad into FrameBuffer LdrTempTexture 0,0,64,48",
        "push_debug_group FXAA",
        "draw FXAA_Primary UnitQuad into FrameBuffer LdrFrameTexture 0,0,64,48",
        "draw FXAA_Primary UnitQuad into FrameBuffer LdrFrameTexture 0,0,64,48",
        "draw Blit_Primary UnitQuad into BackBuffer 0,0,64,48",
        "set_polygon_fill_mode 2 2",
        "swap_buffers",
    }));
    // G-buffer depth and stencil only, over the whole G-buffer.
    EXPECT_EQ(rig.backend->calls_starting("blit FrameBuffer GBufferDiffuseTexture").at(0),
              "blit FrameBuffer GBufferDiffuseTexture GBufferNormalTexture GBufferAmbientTexture "
              "GBufferMaterialTexture GBufferDecalMaskTexture -> FrameBuffer ObserverHdrFrame [0,0,64,48] -> "
              "[0,0,64,48] depth stencil");
    EXPECT_EQ(logs.count(fmt::format("A new associated scene rendering data was created for scene {}!", scene)), 1u);
    ASSERT_TRUE(rig.frame().has_value());
    // The capture covers both frames, so a total of one means the second frame reused the
    // container of the first.
    EXPECT_EQ(logs.count("A new associated scene rendering data was created"), 1u);
    EXPECT_GT(rig.renderer->statistics.geometry.draw_calls, 0u);
}

TEST(RendererFrame, RemovedScenesLoseTheirDataAndDisabledOnesAreNotDrawn) {
    Rig rig;
    const auto kept = rig.add_scene();
    const auto removed = rig.add_scene();
    const auto disabled = rig.add_scene();
    // Switched off before the first frame, so this scene never gets render data at all. That
    // leaves two containers after the first frame, kept and removed.
    rig.scenes[disabled].enabled.set(false);
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_EQ(rig.renderer->scene_render_data_count(), 2u);
    rig.scenes.remove(removed);
    // The frame after the removal drops the data of the scene that is gone, and looking up its old
    // handle then gives null.
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_NE(rig.renderer->scene_render_data(kept), nullptr);
    EXPECT_EQ(rig.renderer->scene_render_data(removed), nullptr);
    EXPECT_EQ(rig.renderer->scene_render_data(disabled), nullptr);
}

TEST(RendererFrame, SplitViewsShareTheSceneContainerEachInItsViewport) {
    Rig rig({1920, 1080});
    // The right half is listed first, so the expected order below follows the cameras and not the
    // screen. Half of 1920 is 960, which is both the width of each view and the left edge of the
    // right one.
    rig.add_scene({{{0.5f, 0.0f}, {0.5f, 1.0f}}, {{0.0f, 0.0f}, {0.5f, 1.0f}}});
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_TRUE(in_order(rig.backend->calls,
                         {"draw HdrMap_Primary UnitQuad into FrameBuffer LdrTempTexture 960,0,960,1080 ",
                          "draw HdrMap_Primary UnitQuad into FrameBuffer LdrTempTexture 0,0,960,1080 "}));
    EXPECT_EQ(rig.backend->calls_starting("clear FrameBuffer ObserverHdrFrame"),
              (std::vector<std::string>{"clear FrameBuffer ObserverHdrFrame 960,0,960,1080 color 0,0,0,255 stencil 0",
                                        "clear FrameBuffer ObserverHdrFrame 0,0,960,1080 color 0,0,0,255 stencil 0"}));
    // The colour copy is anchored at the origin with the viewport's size.
    for (const std::string& copy : rig.backend->calls_starting("blit FrameBuffer ObserverHdrFrame"))
        EXPECT_TRUE(copy.ends_with("[0,0,960,1080] -> [0,0,960,1080] color")) << copy;
    // Two views but one container: they draw into different parts of the same targets, so these
    // must have the size of the whole frame and not of a view.
    EXPECT_EQ(rig.renderer->scene_render_data_count(), 1u);
}

// A view over the whole frame gets its last pass (FXAA, or the tone map
// without it) straight into the view's LDR frame; a view over part of it
// gets that pass in a temporary frame and a copy of it stretched over the
// view.
TEST(RendererFrame, TheLastPassWritesTheViewsFrameOrACopyWhereTheViewCoversPartOfIt) {
    struct Case {
        const char* name;
        bool fxaa;
        ViewportRect viewport;
        const char* last_pass;
    };
    const ViewportRect whole{{0.0f, 0.0f}, {1.0f, 1.0f}}, left{{0.0f, 0.0f}, {0.5f, 1.0f}};
    const Case cases[] = {
        {"FXAA over the whole frame", true, whole,
         "draw FXAA_Primary UnitQuad into FrameBuffer LdrFrameTexture 0,0,64,48"},
        {"tone map over the whole frame", false, whole,
         "draw HdrMap_Primary UnitQuad into FrameBuffer LdrFrameTexture 0,0,64,48"},
        {"FXAA over half the frame", true, left,
         "draw FXAA_Primary UnitQuad into FrameBuffer LdrTempTexture 0,0,32,48"},
        {"tone map over half the frame", false, left,
         "draw HdrMap_Primary UnitQuad into FrameBuffer LdrTempTexture 0,0,32,48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // Starts from the current settings and changes only the FXAA switch, so the cases do not
        // depend on the other defaults. The settings go in before the scene is added, and the
        // first frame already uses them.
        QualitySettings settings = rig.renderer->quality_settings();
        settings.fxaa_enabled = c.fxaa;
        ASSERT_TRUE(rig.renderer->set_quality_settings(settings).has_value());
        const auto scene = rig.add_scene({c.viewport});
        ASSERT_TRUE(rig.frame().has_value());
        // A view narrower than the frame is the case with a temporary frame. The left half of a
        // 64x48 frame is drawn at 0,0,32,48.
        const bool copied = c.viewport.size.x < 1.0f;
        std::vector<std::string> expected = {c.last_pass};
        if (copied) expected.push_back("draw Blit_Primary UnitQuad into FrameBuffer LdrFrameTexture 0,0,32,48");
        expected.push_back("draw Blit_Primary UnitQuad into BackBuffer 0,0,64,48");
        EXPECT_TRUE(in_order(rig.backend->calls, expected));
        if (!copied) {
            // The blit to the back buffer does not match this prefix, so the list is empty exactly
            // when no copy into the view's LDR frame was made.
            EXPECT_TRUE(rig.backend->calls_starting("draw Blit_Primary UnitQuad into FrameBuffer").empty());
        }

        // Over an input of the view's size FXAA first copies the pixels it
        // leaves as they are and marks the others in the stencil (their depth
        // test fails), then filters only the marked ones; the scene's depth
        // is left as it is. Over a larger input it filters in one draw.
        std::vector<const test::RecordedDraw*> filter;
        for (const auto& d : rig.backend->draws)
            if (d.program == "FXAA_Primary") filter.push_back(&d);
        // No filter draw without FXAA. Over half the frame there is one, because its input has the
        // size of the whole frame and is larger than the view. Over the whole frame there are two,
        // marking and filtering.
        ASSERT_EQ(filter.size(), !c.fxaa ? 0u : copied ? 1u : 2u);
        for (const test::RecordedDraw* d : filter)
            EXPECT_EQ(d->texture(0), rig.scene_data(scene).ldr_temp_frame_texture(0).get());
        if (filter.size() == 2) {
            EXPECT_FALSE(filter[0]->state.depth_write);
            // The marked pixels are those whose depth test fails, so the reference value has to be
            // written on zfail. Pixels that pass are final after this draw and keep their stencil.
            EXPECT_EQ(filter[0]->state.stencil_op.zfail, StencilAction::Replace);
            EXPECT_EQ(filter[0]->state.stencil_op.zpass, StencilAction::Keep);
            EXPECT_FALSE(filter[1]->state.depth_write);
            ASSERT_TRUE(filter[1]->state.stencil_test.has_value());
            EXPECT_EQ(filter[1]->state.stencil_test->func, CompareFunc::Equal);
            // Both draws must use the same reference value, or the second would filter other
            // pixels than the first one marked. With a write mask of 0 the second draw leaves the
            // marks alone.
            EXPECT_EQ(filter[1]->state.stencil_test->ref_value, filter[0]->state.stencil_test->ref_value);
            EXPECT_EQ(filter[1]->state.stencil_op.write_mask, 0u);
        }
        // Blit_Primary also draws to the back buffer, so the program name alone does not find the
        // copy. The copy is the one that reads a texture named LdrTempTexture.
        const auto final_copy = std::find_if(rig.backend->draws.begin(), rig.backend->draws.end(), [](const auto& d) {
            return d.program == "Blit_Primary" && d.texture(0) && d.texture(0)->spec.name == "LdrTempTexture";
        });
        ASSERT_EQ(final_copy != rig.backend->draws.end(), copied);
        if (copied) {
            // There are two temporary frames because a pass cannot read the one it writes. Tone
            // mapping writes frame 0; FXAA reads 0 and writes 1, so the copy takes 1. Without FXAA
            // nothing follows the tone map and the copy takes 0.
            EXPECT_EQ(final_copy->texture(0), rig.scene_data(scene).ldr_temp_frame_texture(c.fxaa ? 1 : 0).get());
        }
    }
}

TEST(RendererFrame, AResizedFrameMakesTheSceneTargetsAgainWithALogLine) {
    Rig rig({1920, 1080});
    const auto scene = rig.add_scene();
    ASSERT_TRUE(rig.frame().has_value());
    // Opened after the first frame, so only what the resize logs is captured. The targets are
    // looked at after another frame has been drawn at the new size.
    log::Capture logs;
    rig.renderer->set_frame_size(1280, 720);
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_EQ(logs.count(fmt::format("Associated scene rendering data was re-created for {} "
                                     "(quarn_impl::scene::Scene), because render frame size was changed. "
                                     "Old is 1920x1080, new 1280x720!",
                                     scene)),
              1u);
    EXPECT_EQ(rig.scene_data(scene).gbuffer.width(), 1280);
    EXPECT_EQ(rig.scene_data(scene).gbuffer.height(), 720);
}

TEST(RenderDataContainer, IsMadeAgainOnlyWhenTheWholePixelSizeChanges) {
    struct Case {
        glm::vec2 size;
        bool recreated;
    };
    // Sizes are cut to whole pixels and not rounded: 1920.4 by 1080.9 still counts as 1920 by
    // 1080, where rounding would give a height of 1081 and a needless remake. A change in one
    // dimension is enough.
    const Case cases[] = {
        {{1920.0f, 1080.0f}, false},
        {{1920.4f, 1080.9f}, false},
        {{1921.0f, 1080.0f}, true},
        {{1920.0f, 720.0f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.x);
        auto backend = test::RecordingBackend::make();
        RenderDataContainer container = RenderDataContainer::create(*backend, {1920.0f, 1080.0f}, false).value();
        // Both fields are set to something a new container does not have: it starts with the flag
        // true and the count at 0. Finding false and 7 afterwards proves that the old container
        // was left alone.
        container.need_recalculate_convolution = false;
        container.statistics.geometry.draw_calls = 7;
        const auto before = container.hdr_scene_frame_texture();
        ASSERT_TRUE(recreate_render_data_if_needed(*backend, container, c.size, false, "0:1").has_value());
        EXPECT_EQ(container.hdr_scene_frame_texture() != before, c.recreated);
        // A new container starts afresh.
        EXPECT_EQ(container.need_recalculate_convolution, c.recreated);
        EXPECT_EQ(container.statistics.geometry.draw_calls, c.recreated ? 0u : 7u);
    }
}

TEST(RenderDataContainer, AFailedRemakeKeepsTheOldTargets) {
    auto backend = test::RecordingBackend::make();
    RenderDataContainer container = RenderDataContainer::create(*backend, {64.0f, 64.0f}, false).value();
    const auto before = container.ldr_scene_frame_texture();
    // The second frame buffer fails, so the remake stops when part of the new container already
    // exists.
    backend->fail("create_frame_buffer", 2);
    const auto remade = recreate_render_data_if_needed(*backend, container, {32.0f, 32.0f}, false, "0:1");
    ASSERT_FALSE(remade.has_value());
    EXPECT_EQ(remade.error().to_string(), GraphicsError::custom("scripted failure").to_string());
    // The new container has to be complete before it replaces the old one. After a failure the
    // caller still holds a full set of 64x64 targets and can go on drawing with them.
    EXPECT_EQ(container.ldr_scene_frame_texture(), before);
    EXPECT_EQ(container.gbuffer.width(), 64);
}

TEST(RenderDataContainer, AProbeContainerHasACubeFrameAndSharesOneDepthStencil) {
    auto backend = test::RecordingBackend::make();
    // The last argument asks for a cube. Only the final LDR frame becomes one; the temporary
    // frames stay flat 256x256 textures.
    const RenderDataContainer probe = RenderDataContainer::create(*backend, {256.0f, 256.0f}, true).value();
    EXPECT_EQ(probe.gbuffer.width(), 256);
    EXPECT_EQ(probe.gbuffer.height(), 256);
    EXPECT_EQ(probe.ldr_scene_frame_texture()->kind(), TextureShape::cube(256));
    EXPECT_EQ(probe.ldr_scene_frame_texture()->pixel_kind(), GpuPixelFormat::RGBA8);
    EXPECT_EQ(probe.ldr_temp_frame_texture(1)->kind(), TextureShape::rectangle(256, 256));
    EXPECT_EQ(probe.hdr_scene_frame_texture()->pixel_kind(), GpuPixelFormat::RGB10A2);
    EXPECT_EQ(probe.scene_color_copy_texture()->pixel_kind(), GpuPixelFormat::RGB10A2);
    const auto& depth = probe.hdr_scene_frame_buffer->depth_attachment()->texture;
    EXPECT_EQ(depth->pixel_kind(), GpuPixelFormat::D24S8);
    // Compares the texture objects, not just their formats: the LDR frame and both temporary
    // frames must hold the very depth texture of the HDR frame. Stencil marks and scene depth are
    // then visible to the later passes without a copy.
    for (const auto* frame_buffer : {&probe.ldr_scene_frame_buffer, &probe.ldr_temp_frame_buffers[0],
                                     &probe.ldr_temp_frame_buffers[1]})
        EXPECT_EQ((*frame_buffer)->depth_attachment()->texture, depth);
    // The colour copy is only filled by a blit of colour, so it has no depth attachment.
    EXPECT_FALSE(probe.scene_color_copy_frame_buffer->depth_attachment().has_value());
    EXPECT_TRUE(probe.need_recalculate_convolution);
}

TEST(RendererObserver, ATargetThatIsNeitherRectangleNorCubeFailsTheFrame) {
    Rig rig;
    // 2 by 2 by 2 texels of four bytes are the 32 bytes given here. The texture itself is valid,
    // so the frame fails because of its kind and not because of its data.
    auto volume = ResourceHandle<TextureAsset>::new_embedded(
        TextureAsset::from_bytes(TextureKind::volume(2, 2, 2), TexturePixelKind::RGBA8, std::vector<std::uint8_t>(32))
            .value());
    rig.add_scene({{{0.0f, 0.0f}, {1.0f, 1.0f}}}, volume);
    const auto drawn = rig.frame();
    ASSERT_FALSE(drawn.has_value());
    EXPECT_EQ(drawn.error().to_string(),
              GraphicsError::custom("Render target must be a valid rectangle or cube texture!").to_string());
}

TEST(RendererObserver, ACameraWithATargetGetsItsOwnContainerServedAsTheTexture) {
    Rig rig;
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(32, 16));
    const auto scene = rig.add_scene({{{0.0f, 0.0f}, {1.0f, 1.0f}}}, target);
    log::Capture logs;
    ASSERT_TRUE(rig.frame().has_value());
    const SceneRenderData& data = *rig.renderer->scene_render_data(scene);
    ASSERT_EQ(data.observer_data.size(), 1u);
    // The camera's container takes its size from the target, 32x16, while the rig's frame is
    // 64x48. The map has this one entry, so its first element is the camera's.
    const RenderDataContainer& own = data.observer_data.begin()->second;
    EXPECT_EQ(own.gbuffer.width(), 32);
    EXPECT_EQ(own.gbuffer.height(), 16);
    EXPECT_EQ(logs.count(fmt::format("A new associated scene rendering data was created for observer {}!",
                                     data.observer_data.begin()->first)),
              1u);
    // The cache must hand out the very texture the camera drew its LDR frame into. A material that
    // uses the target as a texture then shows the camera's picture, with no copy and no upload of
    // the asset's own data.
    const TextureRenderData* served = rig.renderer->texture_cache.get(*rig.backend, target);
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(served->texture, own.ldr_scene_frame_texture());
}

TEST(RendererQuality, OnlyAChangedShadowSizeOrPrecisionRebuildsThatRenderer) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(QualitySettings&);
        std::vector<std::string> rebuilt;
    };
    const Case cases[] = {
        {"fxaa", [](QualitySettings& s) { s.fxaa_enabled = !s.fxaa_enabled; }, {}},
        {"ssao radius", [](QualitySettings& s) { s.ssao_radius = -2.0f; }, {}},
        {"spot size", [](QualitySettings& s) { s.spot_shadow_map_size = 2048; }, {"SpotShadowMapCascade"}},
        {"point precision", [](QualitySettings& s) { s.point_shadow_precision = ShadowMapPrecision::Half; },
         {"PointShadowMapDepthTexture", "PointLightShadowCubeMap"}},
        {"csm size", [](QualitySettings& s) { s.csm_shadow_map_size = 1024; }, {"CsmCascadeTexture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        QualitySettings settings = rig.renderer->quality_settings();
        c.change(settings);
        // Takes effect at once, without a frame: the textures of a rebuilt shadow renderer are
        // already among the recorded calls when this returns.
        ASSERT_TRUE(rig.renderer->set_quality_settings(settings).has_value());
        EXPECT_EQ(rig.renderer->quality_settings(), settings);
        std::vector<std::string> made;
        for (const std::string& call : rig.backend->calls_starting("create_texture ")) {
            // The prefix "create_texture " is 15 characters long, and the texture's name runs from
            // there to the next space.
            const std::string name = call.substr(15, call.find(' ', 15) - 15);
            // One renderer may make several textures of the same name, such as its cascades. Each
            // name is listed once, in the order of its first creation, so the table does not
            // depend on their number.
            if (std::find(made.begin(), made.end(), name) == made.end()) made.push_back(name);
        }
        // An empty list is the point of the FXAA and SSAO cases: a setting that does not touch the
        // shadow maps must create no texture.
        EXPECT_EQ(made, c.rebuilt);
    }
}

TEST(RendererQuality, EveryViewTakesTheAbsoluteSsaoRadius) {
    Rig rig;
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(8, 8));
    const auto scene = rig.add_scene({{{0.0f, 0.0f}, {1.0f, 1.0f}}}, target);
    // A frame has to come first, since the containers the new radius must reach are made by
    // drawing.
    ASSERT_TRUE(rig.frame().has_value());
    QualitySettings settings = rig.renderer->quality_settings();
    settings.ssao_radius = -1.5f;
    ASSERT_TRUE(rig.renderer->set_quality_settings(settings).has_value());
    const SceneRenderData& data = *rig.renderer->scene_render_data(scene);
    // Checked without another frame in between: the setter itself visits the scene's container and
    // the camera's own one, and both store 1.5 for the -1.5 that was set.
    EXPECT_EQ(data.scene_data.ssao_renderer.radius, 1.5f);
    EXPECT_EQ(data.observer_data.begin()->second.ssao_renderer.radius, 1.5f);
    // A view made after the change takes it too.
    const auto later = rig.add_scene();
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_EQ(rig.scene_data(later).ssao_renderer.radius, 1.5f);
}

TEST(RendererStatistics, SumsStopOnOverflowAndPipelineCountersOnADecrease) {
    // While this is alive a fatal error arrives as a FatalError exception, so the test can catch
    // it. It has to be declared before the first call that may fail.
    ScopedFatalThrow throws;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // The largest sum that still fits must pass: max - 1 plus 1 is exactly max. One more would
    // wrap to 0, and the next line expects a fatal error for it.
    EXPECT_EQ(checked_add(max - 1, 1), max);
    EXPECT_THROW(checked_add(max, 1), FatalError);
    LightingStatistics lights{.csm_rendered = max};
    EXPECT_THROW(lights += LightingStatistics{.csm_rendered = 1}, FatalError);
    BackendPipelineStats start{.program_binding_changes = 5};
    EXPECT_EQ(pipeline_difference(BackendPipelineStats{.program_binding_changes = 7}, start).program_binding_changes, 2u);
    // The counters are unsigned, so 0 minus 5 would wrap to a huge number. An end value below the
    // start value is therefore fatal and is not returned as a difference.
    EXPECT_THROW(pipeline_difference(BackendPipelineStats{}, start), FatalError);
}

// A requested screenshot is the frame's last read, after the lines and
// before the swap: top row first, alpha dropped, served once.
TEST(RendererScreenshot, TheNextFrameWritesTheBackBufferAsAFlippedRgbPng) {
    Rig rig(PhysicalSize{2, 2});
    gltf_test::TempDir dir("screenshot");
    const auto path = dir.path() / "shot.png";
    // Rows from the bottom: red, green / blue, white.
    rig.backend->pixel_reads.push_back({255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9});
    // The callback is for a read that gives nothing. Bytes are queued here, so any call of it
    // fails the test.
    rig.renderer->request_screenshot({path, [] { ADD_FAILURE() << "the read-back answered"; }});
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_TRUE(in_order(rig.backend->calls, {"push_debug_group", "read_pixels BackBuffer 2 0", "swap_buffers"}));
    EXPECT_FALSE(rig.renderer->screenshot_pending());

    int w = 0, h = 0, channels = 0;
    // Asking for 0 channels keeps the number stored in the file. The 3 checked below then shows
    // that the PNG really has no alpha, and not that the loader removed it.
    stbi_uc* image = stbi_load(path.c_str(), &w, &h, &channels, 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::tuple(w, h, channels), std::tuple(2, 2, 3));
    const std::vector<std::uint8_t> rgb(image, image + 12);
    stbi_image_free(image);
    // Blue and white came last from the back end and come first in the file, because the read
    // starts at the bottom row and a PNG at the top. Within a row the order from left to right is
    // unchanged.
    EXPECT_EQ(rgb, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));

    rig.backend->calls.clear();
    // The request was used up by the first frame, so this one must not read any pixels.
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_EQ(std::count_if(rig.backend->calls.begin(), rig.backend->calls.end(),
                            [](const std::string& c) { return c.starts_with("read_pixels"); }),
              0);
}

TEST(RendererScreenshot, NoReadBackCallsTheRequestsFallbackAndAShortReadWritesNothing) {
    Rig rig(PhysicalSize{2, 2});
    gltf_test::TempDir dir("screenshot");
    int unreadable = 0;
    // No pixels are queued, so the back end has nothing to return and the request's own callback
    // has to run, once, in place of writing a file.
    rig.renderer->request_screenshot({dir.path() / "none.png", [&] { ++unreadable; }});
    ASSERT_TRUE(rig.frame().has_value());
    EXPECT_EQ(unreadable, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.png"));

    log::Capture logs;
    // 12 bytes where a 2x2 frame needs 16. This is an answer of the wrong length and not a missing
    // one, so it takes another path than the request above.
    rig.backend->pixel_reads.push_back(std::vector<std::uint8_t>(12, 0));
    rig.renderer->request_screenshot({dir.path() / "short.png", [&] { ++unreadable; }});
    ASSERT_TRUE(rig.frame().has_value());
    // Still 1 from the first request: a short read does not call the callback. It is reported in
    // the log and no file is written.
    EXPECT_EQ(unreadable, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "short.png"));
    EXPECT_TRUE(logs.contains("read 12 bytes for a 2x2 frame"));
}

}  // namespace quarn::renderer_frame_test
