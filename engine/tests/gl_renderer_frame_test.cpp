// The frame's own passes on llvmpipe, read back: HDR to LDR with the colour
// grade, FXAA, and whole frames of the example map in a 1280 x 720 window.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include <glm/ext/quaternion_trigonometric.hpp>

#include "engine/core/renderer.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/color_grade.hpp"
#include "engine/renderer/fxaa_renderer.hpp"
#include "engine/renderer/hdr_renderer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/support/plain_draw_parameters.hpp"
#include "engine/resource/model.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/tests/gltf_test_support.hpp"
#include "engine/tests/render_bundle_fixture.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_renderer_frame_test {

using namespace quarn;

constexpr std::int32_t kSize = 64;

// A full-screen pass from an input texture into a 64 x 64 RGBA8 target.
struct PostRig {
    std::shared_ptr<GraphicsBackend> backend;
    RendererResources resources;
    UniformBufferCache uniforms;
    std::shared_ptr<BackendTexture> output_texture;
    std::shared_ptr<BackendFrameBuffer> output;

    explicit PostRig(std::shared_ptr<GraphicsBackend> b)
        : backend(std::move(b)), resources(RendererResources::create(*backend).value()), uniforms(backend) {
        output_texture = backend->create_2d_render_target("Output", GpuPixelFormat::RGBA8, kSize, kSize).value();
        output = backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, output_texture, 0}})
                     .value();
    }
    std::shared_ptr<BackendTexture> input(GpuPixelFormat format, std::vector<std::uint8_t> texels) {
        return backend
            ->create_texture(TextureSpec{"Input", TextureShape::rectangle(kSize, kSize), format, 1, 0, 1000,
                                         std::move(texels)})
            .value();
    }
    // Rows from the bottom, four bytes a pixel.
    std::vector<std::uint8_t> read() const { return output->read_pixels(ReadTarget::Color, 0).value(); }
};

// Every texel the same four floats.
std::vector<std::uint8_t> uniform_floats(glm::vec4 rgba) {
    std::vector<std::uint8_t> bytes(std::size_t(kSize) * kSize * 16);
    for (std::size_t i = 0; i < bytes.size(); i += 16) std::memcpy(bytes.data() + i, &rgba, 16);
    return bytes;
}

// Puts the colour-grade cells back for the tests that follow.
struct ColorGrade {
    ColorGrade(float saturation, float brightness) {
        color_grade::set_world_saturation(saturation);
        color_grade::set_world_brightness(brightness);
    }
    ~ColorGrade() {
        color_grade::set_world_saturation(1.0f);
        color_grade::set_world_brightness(1.0f);
    }
};

TEST(GlHdrToLdr, SrgbThenSaturationAndBrightness) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    PostRig rig(backend);
    struct Case {
        const char* name;
        float saturation, brightness;
        glm::vec4 linear;
        std::array<std::vector<int>, 4> allowed;  // per channel
    };
    const Case cases[] = {
        {"sRGB of 0.5", 1.0f, 1.0f, {0.5f, 0.5f, 0.5f, 0.25f}, {{{187, 188}, {187, 188}, {187, 188}, {64}}}},
        {"grey luma", 0.0f, 1.0f, {1.0f, 0.0f, 0.0f, 1.0f}, {{{76}, {76}, {76}, {255}}}},
        {"black, alpha kept", 1.0f, 0.0f, {0.5f, 0.2f, 0.9f, 0.6f}, {{{0}, {0}, {0}, {153}}}},
        // 0.2 is 0.4845 in sRGB, doubled; 0.5 doubled clamps.
        {"doubled", 1.0f, 2.0f, {0.2f, 0.5f, 0.0f, 1.0f}, {{{247}, {255}, {0}, {255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorGrade grade(c.saturation, c.brightness);
        const auto hdr = rig.input(GpuPixelFormat::RGBA32F, uniform_floats(c.linear));
        auto drawn = HighDynamicRangeRenderer{}.render(
            HdrRenderArgs{Rect{0, 0, kSize, kSize}, *backend, hdr, *rig.output, rig.uniforms, rig.resources});
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
        EXPECT_EQ(drawn->draw_calls, 1u);
        const auto pixels = rig.read();
        for (std::size_t pixel : {std::size_t(0), std::size_t(kSize * kSize - 1)})
            for (std::size_t channel = 0; channel < 4; ++channel) {
                const int value = pixels[pixel * 4 + channel];
                const auto& ok = c.allowed[channel];
                EXPECT_NE(std::find(ok.begin(), ok.end(), value), ok.end()) << "channel " << channel << ": " << value;
            }
        rig.uniforms.mark_all_unused();
    }
}

// An RGBA8 image of the picture function, rows from the bottom.
template <class F>
std::vector<std::uint8_t> image(F pixel) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::array<std::uint8_t, 4> p = pixel(x, y);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    return bytes;
}

TEST(GlFxaa, AFlatImageStaysAndOnlyPixelsOnAnEdgeChange) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    PostRig rig(backend);
    auto smooth = [&](const std::vector<std::uint8_t>& picture) {
        const auto input = rig.input(GpuPixelFormat::RGBA8, picture);
        auto drawn = FxaaRenderer::render(*backend, Rect{0, 0, kSize, kSize}, input, *rig.output, rig.uniforms,
                                          rig.resources);
        EXPECT_TRUE(drawn.has_value());
        rig.uniforms.mark_all_unused();
        return rig.read();
    };

    const auto flat = image([](int, int) { return std::array<std::uint8_t, 4>{100, 150, 200, 77}; });
    EXPECT_EQ(smooth(flat), flat);

    // White where x > y, black elsewhere; alpha 128 shows which pixels were
    // rewritten (FXAA writes alpha 1). Only pixels on the edge change, and
    // the filter blends: edge pixels end strictly between black and white.
    const auto diagonal = image([](int x, int y) {
        const std::uint8_t v = x > y ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 128};
    });
    const auto out = smooth(diagonal);
    int rewritten = 0, blended = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t i = (std::size_t(y) * kSize + std::size_t(x)) * 4;
            if (out[i + 3] == 255) {
                ++rewritten;
                EXPECT_LE(std::abs(x - y), 1) << x << ", " << y;
                if (out[i] > 0 && out[i] < 255) ++blended;
            } else {
                EXPECT_EQ(out[i], diagonal[i]) << x << ", " << y;
            }
        }
    EXPECT_GT(rewritten, 0);
    // Away from the image border the walk finds the whole edge on both sides.
    for (int d : {20, 32, 44}) {
        const std::size_t i = (std::size_t(d) * kSize + std::size_t(d + 1)) * 4;
        EXPECT_GT(out[i], 0) << "white pixel next to the edge at " << d;
        EXPECT_LT(out[i], 255) << "white pixel next to the edge at " << d;
    }
    EXPECT_GT(blended, kSize / 2);

    // A lone bright pixel is sub-pixel aliasing: it is blended down towards
    // its dark neighbours.
    const auto dot = image([](int x, int y) {
        const std::uint8_t v = x == 20 && y == 40 ? 255 : 0;
        return std::array<std::uint8_t, 4>{v, v, v, 255};
    });
    const auto undotted = smooth(dot);
    EXPECT_GT(undotted[(40 * kSize + 20) * 4], 0);
    EXPECT_LT(undotted[(40 * kSize + 20) * 4], 128);
}

// FXAA in its two-draw form (the pixels it leaves copied, the others marked
// in the stencil, then filtered only there) must give the bytes of the one
// draw over every pixel, on a picture of flat areas, hard edges, a lone dot
// and steps of every contrast around the filter's threshold; whatever the
// target held, the stencil left by earlier passes and the scene's depth,
// which it keeps.
TEST(GlFxaa, MarkingTheEdgesFirstGivesWhatTheOneDrawGives) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    PostRig rig(backend);
    // The pattern in tiles of 64: far from the origin a texel centre's
    // coordinate carries the most rounding.
    const auto pattern = [](int x, int y) -> std::array<std::uint8_t, 4> {
        x %= 64, y %= 64;
        if (y < 16) {  // checkers whose contrast grows by one level a column
            const int v = 96 + ((x + y) % 2) * (x / 2);
            return {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 200};
        }
        if (y < 32) {  // the same on a bright ground, in one channel
            const int v = 200 + ((x + y) % 2) * (x / 3);
            return {100, std::uint8_t(v), 40, 200};
        }
        if (x == 50 && y == 40) return {255, 255, 255, 255};
        const std::uint8_t v = x > y - 20 ? 230 : 10;  // a hard diagonal
        return {v, std::uint8_t(v / 2), 30, 90};
    };
    for (const auto& [width, height] : {std::pair{64, 64}, std::pair{1280, 720}}) {
        SCOPED_TRACE(::testing::Message() << width << " x " << height);
        std::vector<std::uint8_t> picture;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto p = pattern(x, y);
                picture.insert(picture.end(), p.begin(), p.end());
            }
        const auto input = backend
                               ->create_texture(TextureSpec{"Input", TextureShape::rectangle(width, height),
                                                            GpuPixelFormat::RGBA8, 1, 0, 1000, picture})
                               .value();
        auto target = [&](const char* name, GpuPixelFormat format) {
            return backend->create_2d_render_target(name, format, width, height).value();
        };
        const auto plain_fb =
            backend->create_frame_buffer(std::nullopt, {{AttachmentRole::Color, target("Plain", GpuPixelFormat::RGBA8), 0}})
                .value();
        const auto target_fb = backend
                                   ->create_frame_buffer(
                                       FrameAttachment{AttachmentRole::DepthStencil,
                                                       target("DepthStencil", GpuPixelFormat::D24S8), 0},
                                       {{AttachmentRole::Color, target("Filtered", GpuPixelFormat::RGBA8), 0}})
                                   .value();
        const Rect viewport{0, 0, width, height};
        ASSERT_TRUE(
            FxaaRenderer::render(*backend, viewport, input, *plain_fb, rig.uniforms, rig.resources).has_value());
        const auto plain = plain_fb->read_pixels(ReadTarget::Color, 0).value();
        rig.uniforms.mark_all_unused();
        // The fixture reaches both sides of the threshold.
        std::size_t changed = 0, kept = 0;
        for (std::size_t i = 0; i < plain.size(); i += 4) (plain[i + 3] == picture[i + 3] ? kept : changed) += 1;
        EXPECT_GT(changed, 50u);
        EXPECT_GT(kept, 1000u);

        // D24S8 reads back as the stencil byte, then the 24 depth bits.
        auto depth_of = [&] {
            auto bytes = target_fb->read_pixels(ReadTarget::Depth, 0).value();
            for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = 0;
            return bytes;
        };
        struct Case {
            float depth;
            std::int32_t stencil;
        };
        // No marks beforehand, all marked beforehand, and a depth no test passes.
        for (const Case c : {Case{0.5f, 7}, Case{0.5f, 1}, Case{0.0f, 7}}) {
            SCOPED_TRACE(::testing::Message() << "depth " << c.depth << ", stencil " << c.stencil);
            target_fb->clear(viewport, Rgba8{1, 2, 3, 4}, c.depth, c.stencil);
            const auto depth_before = depth_of();
            auto drawn = FxaaRenderer::render(*backend, viewport, input, *target_fb, rig.uniforms, rig.resources,
                                              FxaaRenderer::OutputStencil::Free);
            ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
            EXPECT_EQ(drawn->draw_calls, 2u);
            const auto framed = target_fb->read_pixels(ReadTarget::Color, 0).value();
            EXPECT_EQ(depth_of(), depth_before);
            rig.uniforms.mark_all_unused();
            ASSERT_EQ(framed.size(), plain.size());
            for (std::size_t i = 0; i < plain.size(); ++i)
                if (framed[i] != plain[i]) {
                    ADD_FAILURE() << "pixel " << i / 4 % std::size_t(width) << ", " << i / 4 / std::size_t(width)
                                  << " channel " << i % 4 << ": " << int(framed[i]) << " instead of "
                                  << int(plain[i]);
                    break;
                }
        }
    }
}

// A whole frame of the example map from the red spawn, ten times over.
TEST(GlRendererFrame, TheExampleMapPresentsSteadyFramesInA1280By720Window) {
    auto own = std::make_unique<quarn_gl::test::OwnServer>();
    std::string why;
    own->shared = quarn_gl::test::shared_context(&why);
    WindowAttributes attributes;
    attributes.inner_size = PhysicalSize{1280, 720};
    attributes.visible = false;
    const quarn_gl::GlKind kinds[] = {quarn_gl::GlKind::OpenGL};
    auto created = own->shared ? quarn_gl::GlGraphicsServer::create(0, std::nullopt, attributes, false, kinds)
                               : std::unexpected(GraphicsError::custom(why));
    if (!created) {
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << created.error().to_string();
        GTEST_SKIP() << "no OpenGL context: " << created.error().to_string();
    }
    own->window = std::move(created->first);
    own->backend = std::move(created->second);
    own->server = static_cast<quarn_gl::GlGraphicsServer*>(own->backend.get());

    const std::filesystem::path root = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "data";
    auto hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(2).value(),
                                             ResourceRegistryLocation{root / "resources.registry", root});
    initialize_resource_manager_loaders(*hub, nullptr, nullptr, nullptr);
    Scene scene = Scene::create();
    const auto model = hub->request<Model>(root / "maps/_tests/example_map/map_baked.glb");
    ASSERT_EQ(LoadStateKind::Ok, model.wait()) << model.summary();
    ASSERT_TRUE(instantiate(model, scene).has_value());
    // Every texture and shader the map names has loaded, so that no loader
    // thread finishing between two frames changes what they draw.
    for (std::size_t known = 0; known != hub->resources().size();) {
        const std::vector<UntypedResourceHandle> all = hub->resources();
        known = all.size();
        for (const UntypedResourceHandle& resource : all) (void)resource.wait();
    }
    CameraBuilder(BaseBuilder().with_local_transform(TransformBuilder().with_local_position({-12, 1.7f, 2}).build()))
        .with_projection(PerspectiveProjection{1.2f, 0.05f, 500.0f})
        .build(scene.graph);
    SceneContainer scenes(quarn_sound::SoundEngine::without_device());
    const auto handle = scenes.add(std::move(scene));
    ObjectPool<UiContext> interfaces;
    auto renderer = Renderer::new_(own->backend, own->window->inner_size(), *hub);
    ASSERT_TRUE(renderer.has_value()) << renderer.error().to_string();

    struct Counts {
        std::size_t draw_calls, triangles, textures, geometries, shaders;
        bool operator==(const Counts&) const = default;
    };
    std::vector<Counts> frames;
    for (int i = 0; i < 10; ++i) {
        GraphUpdateSwitches switches;
        switches.advance_physics = false;
        scenes[handle].graph.update(glm::vec2(1280.0f, 720.0f), 1.0f / 192.0f, switches);
        auto drawn = (*renderer)->render_frame(scenes, float(i) / 60.0f, interfaces, *hub);
        ASSERT_TRUE(drawn.has_value()) << "frame " << i << ": " << drawn.error().to_string();
        const RendererStatistics& s = (*renderer)->statistics;
        frames.push_back({s.geometry.draw_calls, s.geometry.triangles, s.texture_cache_size, s.geometry_cache_size,
                          s.shader_cache_size});
    }
    for (std::size_t i = 2; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(frames[i].draw_calls, 0u);
        EXPECT_GT(frames[i].triangles, 0u);
        EXPECT_GT(frames[i].textures, 0u);
        EXPECT_GT(frames[i].geometries, 0u);
        EXPECT_GT(frames[i].shaders, 0u);
        EXPECT_EQ(frames[i], frames[2]);
    }
}

// Scenes of unit quads in front of an orthographic camera at the origin
// (x and y from -1 to 1 fill the 64 x 64 frame); where a quad must land is
// worked out from the observer's and the quad's matrices.
struct QuadScenes {
    std::shared_ptr<GraphicsBackend> backend;
    std::shared_ptr<ResourceHub> hub = std::make_shared<ResourceHub>(AsyncTaskPool::create(1).value());
    SceneContainer scenes{quarn_sound::SoundEngine::without_device()};
    ObjectPool<UiContext> interfaces;
    std::shared_ptr<Renderer> renderer;

    explicit QuadScenes(std::shared_ptr<GraphicsBackend> b) : backend(std::move(b)) {
        renderer = Renderer::new_(backend, PhysicalSize{kSize, kSize}, *hub).value();
        QualitySettings settings = renderer->quality_settings();
        settings.fxaa_enabled = false;  // exact edges
        EXPECT_TRUE(renderer->set_quality_settings(settings).has_value());
    }

    // A G-buffer pass writes every attachment the lighting reads: one it
    // leaves unwritten holds whatever the driver left there (GL leaves it
    // undefined), which the ambient pass then adds as baked light.
    static constexpr const char* kGBufferOutputs =
        "layout(location = 1) out vec4 outNormal; layout(location = 2) out vec4 outAmbient; "
        "layout(location = 3) out vec4 outMaterial;";
    static constexpr const char* kGBufferDefaults =
        "outNormal = vec4(0.5, 0.5, 1.0, 1.0); outAmbient = vec4(0.0); outMaterial = vec4(0.0, 1.0, 1.0, 0.0);";

    // A pass writing `colour` over the quad; deferred quads write it into
    // the G-buffer's albedo, forward ones into the lit frame.
    // `colour` may sample "diffuseTexture" at the pixel's place, `screenUv`.
    static MaterialResource material(RenderPath path, std::string_view colour) {
        const std::string resources =
            R"((name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),)"
            R"((name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1))";
        const std::string pass = fmt::format(R"((
            name: "{}",
            draw_parameters: {},
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                out vec2 screenUv;
                void main() {{
                    gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);
                    screenUv = gl_Position.xy * 0.5 + 0.5;
                }}
            "#,
            fragment_shader: r#"
                layout(location = 0) out vec4 outColor;
                {}
                in vec2 screenUv;
                void main() {{ outColor = {}; {} }}
            "#,
        ))",
                                             path == RenderPath::Forward ? "Forward" : "GBuffer",
                                             engine_test_support::kPlainDrawParameters,
                                             path == RenderPath::Forward ? "" : kGBufferOutputs, colour,
                                             path == RenderPath::Forward ? "" : kGBufferDefaults);
        return render_bundle_fixture::material_of(render_bundle_fixture::shader("Quad", resources, pass));
    }

    static PoolHandle<Node> add_quad(Scene& scene, const MaterialResource& material, RenderPath path,
                                     glm::vec3 at, glm::vec3 scale = {0.5f, 1, 1}) {
        auto surface = SurfaceResource::new_embedded(SurfaceData::make_unit_xy_quad());
        // The flat quad's box has no depth, which frustum culling rejects.
        return MeshBuilder(BaseBuilder().with_frustum_culling(false).with_local_transform(
                               TransformBuilder().with_local_position(at).with_local_scale(scale).build()))
            .with_surfaces({SurfaceBuilder(surface).with_material(material).build()})
            .with_render_path(path)
            .build(scene.graph);
    }
    static Scene camera_scene() {
        Scene scene = Scene::create();
        // No sky: where nothing is drawn the frame keeps its clear colour.
        scene.sky_box.set(std::nullopt);
        CameraBuilder(BaseBuilder()).with_projection(OrthographicProjection{0.0f, 10.0f, 1.0f}).build(scene.graph);
        return scene;
    }
    GraphicsResult<void> frame() {
        for (auto&& [h, scene] : scenes.pairs()) scene.update(GraphUpdateSwitches{});
        return renderer->render_frame(scenes, 0.0f, interfaces, *hub);
    }
};

// Red where the channel passes half, per pixel, rows from the bottom.
std::vector<bool> red_mask(const std::vector<std::uint8_t>& rgba) {
    std::vector<bool> mask;
    for (std::size_t i = 0; i < rgba.size(); i += 4) mask.push_back(rgba[i] > 127);
    return mask;
}
// The pixels (columns x0..x1, rows y0..y1 from the bottom, ends excluded)
// whose centres the unit quad under `world` covers for the scene's camera.
struct PixelBox {
    float x0, y0, x1, y1;
    bool contains(int x, int y) const {
        const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
        return cx > x0 && cx < x1 && cy > y0 && cy < y1;
    }
};
PixelBox pixels_of(Scene& scene, const Node& quad) {
    const Observer camera = ObserversCollection::from_scene(scene, {kSize, kSize}).cameras.at(0);
    PixelBox box{1e9f, 1e9f, -1e9f, -1e9f};
    for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(1, 1)}) {
        const glm::vec4 clip =
            camera.position.view_projection() * quad.base().global_transform() * glm::vec4(corner, 0.0f, 1.0f);
        const glm::vec2 pixel = (glm::vec2(clip) / clip.w * 0.5f + 0.5f) * float(kSize);
        box = {std::min(box.x0, pixel.x), std::min(box.y0, pixel.y), std::max(box.x1, pixel.x),
               std::max(box.y1, pixel.y)};
    }
    return box;
}

TEST(GlRendererFrame, AForwardUnlitQuadLandsWhereItsMatrixPutsIt) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    QuadScenes rig(backend);
    Scene scene = QuadScenes::camera_scene();
    const auto quad = QuadScenes::add_quad(
        scene, QuadScenes::material(RenderPath::Forward, "vec4(1.0, 0.0, 0.0, 1.0)"), RenderPath::Forward, {0, 0, 1});
    const auto handle = rig.scenes.add(std::move(scene));
    Scene& added = rig.scenes[handle];
    added.update(GraphUpdateSwitches{});
    const PixelBox box = pixels_of(added, added.graph[quad]);
    // A quarter of the frame wide, half of it high: off every axis of
    // symmetry, so a flip or a swap shows.
    EXPECT_NEAR(box.x1 - box.x0, 16.0f, 0.01f);
    EXPECT_NEAR(box.y1 - box.y0, 32.0f, 0.01f);

    // The scene step alone, so the back buffer is read before it is shown.
    rig.renderer->uniform_memory_allocator.clear();
    auto drawn = rig.renderer->render_scene(handle, added, 0.0f, 0.0f, *rig.hub);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
    std::vector<std::uint8_t> back(std::size_t(kSize) * kSize * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    const auto mask = red_mask(back);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            ASSERT_EQ(mask[std::size_t(y * kSize + x)], box.contains(x, y)) << x << ", " << y;
}

// The whole window as shown: the scene's quad and the interface's text over
// it, read back before the swap into a top-down PNG of the window's size.
TEST(GlRendererFrame, AScreenshotHoldsTheWindowsQuadAndText) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    QuadScenes rig(backend);
    Scene scene = QuadScenes::camera_scene();
    const auto quad = QuadScenes::add_quad(
        scene, QuadScenes::material(RenderPath::Forward, "vec4(1.0, 0.0, 0.0, 1.0)"), RenderPath::Forward, {0, 0, 1});
    const auto handle = rig.scenes.add(std::move(scene));
    rig.scenes[handle].update(GraphUpdateSwitches{});
    const PixelBox box = pixels_of(rig.scenes[handle], rig.scenes[handle].graph[quad]);
    UiContext& ui = rig.interfaces[rig.interfaces.spawn(UiContext(glm::vec2(kSize)))];
    TextWidget text;
    text.text = "HI";
    text.font_size = 24;
    const WidgetHandle label = ui.add(WidgetLayout{}, text);
    ui.update(glm::vec2(kSize), 0.0f);
    const UiRect t = ui.tree().get(label)->bounds;

    gltf_test::TempDir dir("gl_screenshot");
    const auto path = dir.path() / "window.png";
    rig.renderer->request_screenshot({path, [] { ADD_FAILURE() << "no read-back"; }});
    ASSERT_TRUE(rig.frame().has_value());
    int w = 0, h = 0, channels = 0;
    stbi_uc* image = stbi_load(path.c_str(), &w, &h, &channels, 0);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> rgb(image, image + std::size_t(w) * std::size_t(h) * 3);
    stbi_image_free(image);
    ASSERT_EQ(std::tuple(w, h, channels), std::tuple(kSize, kSize, 3));
    int white = 0;
    for (int row = 0; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x) {
            const std::uint8_t* p = &rgb[(std::size_t(row) * kSize + std::size_t(x)) * 3];
            const int y = kSize - 1 - row;  // from the bottom, as the box counts
            const bool in_text = x >= t.x && x < t.x + t.width && row >= t.y && row < t.y + t.height;
            if (p[0] > 200 && p[1] > 200) {
                ++white;
                EXPECT_TRUE(in_text) << x << ", " << row;
            } else if (!in_text) {
                ASSERT_EQ(p[0] > 127 && p[1] < 64, box.contains(x, y)) << x << ", " << row;
            }
        }
    EXPECT_GT(white, 60);
}

TEST(GlRendererFrame, OnlyTheGBufferFollowsAWireframeScene) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    for (const RasterizationMode mode : {RasterizationMode::Fill, RasterizationMode::Line}) {
        SCOPED_TRACE(int(mode));
        QuadScenes rig(backend);
        Scene scene = QuadScenes::camera_scene();
        SceneRenderingOptions options;
        options.polygon_rasterization_mode = mode;
        // Unlit deferred surfaces stay black, whatever the random SSAO kernel
        // makes of the ambient light: only the forward quad is red.
        options.ambient_lighting_color = Color{0, 0, 0, 255};
        options.environment_lighting_source = EnvironmentLightingSource::AmbientColor;
        scene.rendering_options.set(std::move(options));
        const auto deferred = QuadScenes::add_quad(scene, QuadScenes::material(RenderPath::Deferred, "vec4(1.0)"),
                                                   RenderPath::Deferred, {0, 0, 1});
        const auto forward =
            QuadScenes::add_quad(scene, QuadScenes::material(RenderPath::Forward, "vec4(1.0, 0.0, 0.0, 1.0)"),
                                 RenderPath::Forward, {-1, -1, 1});
        const auto handle = rig.scenes.add(std::move(scene));
        ASSERT_TRUE(rig.frame().has_value());
        Scene& drawn = rig.scenes[handle];
        const PixelBox deferred_box = pixels_of(drawn, drawn.graph[deferred]);
        const PixelBox forward_box = pixels_of(drawn, drawn.graph[forward]);
        const RenderDataContainer& data = rig.renderer->scene_render_data(handle)->scene_data;
        const auto albedo = red_mask(data.gbuffer.frame_buffer()->read_pixels(ReadTarget::Color, 0).value());
        const auto image = red_mask(data.ldr_scene_frame_buffer->read_pixels(ReadTarget::Color, 0).value());
        int gbuffer_pixels = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const std::size_t i = std::size_t(y * kSize + x);
                gbuffer_pixels += albedo[i];
                // Lines may fall on the pixels just past the quad's edges.
                const PixelBox near{deferred_box.x0 - 1, deferred_box.y0 - 1, deferred_box.x1 + 1,
                                    deferred_box.y1 + 1};
                if (albedo[i]) {
                    EXPECT_TRUE(near.contains(x, y)) << x << ", " << y;
                }
                // The forward pass fills in every mode.
                EXPECT_EQ(image[i], forward_box.contains(x, y)) << x << ", " << y;
            }
        if (mode == RasterizationMode::Fill) {
            EXPECT_EQ(gbuffer_pixels, 16 * 32);
        } else {
            EXPECT_GT(gbuffer_pixels, 0);
            EXPECT_LT(gbuffer_pixels, 16 * 32 / 2);
        }
    }
}

TEST(GlRendererFrame, ASceneRenderTargetIsSeenByAMaterialOfAnotherScene) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    QuadScenes rig(backend);
    const glm::vec3 corner{-1, -1, 1}, whole{2, 2, 1};
    auto target = ResourceHandle<TextureAsset>::new_embedded(TextureAsset::new_render_target(kSize, kSize));
    Scene source = QuadScenes::camera_scene();
    SceneRenderingOptions options;
    options.render_target = target;
    source.rendering_options.set(std::move(options));
    QuadScenes::add_quad(source, QuadScenes::material(RenderPath::Forward, "vec4(1.0, 0.0, 0.0, 1.0)"),
                         RenderPath::Forward, corner, whole);
    Scene viewer = QuadScenes::camera_scene();
    const MaterialResource sampling =
        QuadScenes::material(RenderPath::Forward, "texture(diffuseTexture, screenUv)");
    sampling.data()->bind("diffuseTexture", MaterialTextureBinding{target});
    QuadScenes::add_quad(viewer, sampling, RenderPath::Forward, corner, whole);
    rig.scenes.add(std::move(source));
    const auto seen = rig.scenes.add(std::move(viewer));

    for (const std::uint32_t size : {std::uint32_t(kSize), std::uint32_t(kSize / 2)}) {
        SCOPED_TRACE(size);
        // The viewer's own targets are made again at the new size.
        rig.renderer->set_frame_size(size, size);
        ASSERT_TRUE(rig.frame().has_value());
        const RenderDataContainer& data = rig.renderer->scene_render_data(seen)->scene_data;
        ASSERT_EQ(data.gbuffer.width(), std::int32_t(size));
        const auto image = red_mask(data.ldr_scene_frame_buffer->read_pixels(ReadTarget::Color, 0).value());
        EXPECT_EQ(std::count(image.begin(), image.end(), true), std::ptrdiff_t(size * size));
    }
}


}  // namespace gl_renderer_frame_test
