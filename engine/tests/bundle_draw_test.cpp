// Drawing bundles through a recording back end: order, log-once problems,
// filters and what each reserved resource is bound to.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/renderer/bundle_draw.hpp"
#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/render_bundle_fixture.hpp"
#include "engine/tests/support/recording_backend.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace bundle_draw_test {

// Texture units and uniform buffer bindings are numbered apart, so 0 and 1 each appear twice. The
// tests look resources up by these numbers: 0 material properties, 1 instance data, 2 bones, 4
// camera. The two texture fallbacks differ from what a lazy default would give: shadowCascade1
// names White but is expected to get the black dummy, while diffuseTexture must get the normal
// dummy its fallback names.
constexpr std::string_view kReserved = R"(
    (name: "quarn_instanceData", kind: PropertyGroup([]), binding: 1),
    (name: "quarn_boneMatrices", kind: PropertyGroup([]), binding: 2),
    (name: "quarn_cameraData", kind: PropertyGroup([]), binding: 4),
    (name: "shadowCascade1", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
    (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: Normal), binding: 1),
    (name: "properties", kind: PropertyGroup([(name: "tint", kind: Float(value: 2.0))]), binding: 0))";

// Holds what a renderer keeps between frames. The backend must stay the first member, because
// resources, memory and frame_buffer are initialised from it in declaration order. The caches and
// the problems log live as long as the fixture, so several draw() calls on one fixture behave as
// successive frames.
struct DrawFixture {
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    RendererResources resources = RendererResources::create(*backend).value();
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->caps);
    SurfaceLogOnce problems;
    std::shared_ptr<BackendFrameBuffer> frame_buffer = backend->create_frame_buffer(std::nullopt, {}).value();
    SurfaceResource surface = render_bundle_fixture::triangle_surface();
    bool parallax = false;

    // The default pass is the one draw() asks for. Passing another name, such as "Forward", gives
    // a shader without the requested pass. The disabled text is inserted into the shader
    // definition as it stands, so names in it need their own quotes, as in R"("GBuffer")".
    MaterialResource material(std::string_view shader_name, bool blend, std::string_view passes_of = "GBuffer",
                              std::string_view disabled = "") {
        const std::string passes = passes_of.empty() ? "" : render_bundle_fixture::pass_text(passes_of, blend);
        return render_bundle_fixture::material_of(
            render_bundle_fixture::shader(shader_name, kReserved, passes, disabled));
    }
    // One frame of drawing; the draws of earlier frames are dropped.
    GraphicsResult<PassCounters> draw(const RenderDataBundleStorage& storage,
                                      InstanceFilter instances = [](const SurfaceInstanceData&) { return true; }) {
        // Recorded draws and uniform memory belong to one frame and are reset here, so programs()
        // and page_buffer(0) refer to the latest call. The problems log is deliberately left
        // alone: clearing it would make a repeated problem look new in each frame.
        backend->draws.clear();
        memory.clear();
        BundleDrawContext context;
        context.texture_cache = &textures;
        context.render_pass_name = InternedString("GBuffer");
        context.frame_buffer = frame_buffer.get();
        context.uniform_memory = &memory;
        context.renderer_resources = &resources;
        context.viewport = Rect{0, 0, 8, 8};
        context.use_parallax_mapping = parallax;
        // The bundle filter accepts every bundle, so whatever is skipped was skipped by the
        // instance filter or by the renderer itself. The context holds raw pointers to fixture
        // members, which outlive the call.
        return render_to_frame_buffer(storage, BundleDrawCaches{*backend, geometry, shaders, problems},
                                      [](const RenderDataBundle&) { return true; }, instances, context);
    }
    // Names come out in the order of drawing. A name is the shader name and the pass name joined
    // by an underscore, such as "Wall_GBuffer", and a further variant of the same pass carries a
    // suffix.
    std::vector<std::string> programs() const {
        std::vector<std::string> out;
        for (const test::RecordedDraw& d : backend->draws) out.push_back(d.program);
        return out;
    }
};

TEST(BundleDraw, OpaqueBundlesDrawBeforeBlendedOnesWhateverTheSortOrder) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    // Glass has the lowest sort index, 1, so sorting alone would put it first. The expected order
    // is Wall (2), Floor (3), Glass (1): the opaque bundles keep their sorted order and the
    // blended one moves behind them.
    storage.push(fx.surface, fx.material("Glass", true), RenderPath::Deferred, 1, plain_instance({}));
    storage.push(fx.surface, fx.material("Wall", false), RenderPath::Deferred, 2, plain_instance({}));
    storage.push(fx.surface, fx.material("Floor", false), RenderPath::Deferred, 3, plain_instance({}));
    storage.sort();
    const auto counters = fx.draw(storage);
    ASSERT_TRUE(counters) << counters.error().to_string();
    EXPECT_EQ(fx.programs(), (std::vector<std::string>{"Wall_GBuffer", "Floor_GBuffer", "Glass_GBuffer"}));
    EXPECT_EQ(counters->draw_calls, 3u);
}

TEST(BundleDraw, AMissingPassIsLoggedInTheFirstFrameOnlyAndADisabledOneNever) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    storage.push(fx.surface, fx.material("Forwardish", false, "Forward"), RenderPath::Deferred, 0, plain_instance({}));
    // This shader lacks the pass too but lists it as disabled, so it must stay silent. It gets a
    // second surface object instead of fx.surface, which keeps its silence separate from anything
    // remembered about the first bundle's surface.
    storage.push(render_bundle_fixture::triangle_surface(), fx.material("Widgetish", false, "Forward", R"("GBuffer")"), RenderPath::Deferred,
                 0, plain_instance({}));
    const std::string text =
        "There's no render pass GBuffer in \"Forwardish\" shader! If it is not needed, add it to disabled passes.";
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // A new capture for each frame makes the counts below per frame: 1 in frame 0, then 0 in
        // frames 1 and 2. The storage is reused unchanged, so only the memory kept in fx.problems
        // can quieten the later frames.
        log::Capture logs;
        const auto counters = fx.draw(storage);
        // A missing pass skips the bundle but is no error: the call succeeds with zero draws.
        ASSERT_TRUE(counters);
        EXPECT_EQ(counters->draw_calls, 0u);
        EXPECT_EQ(logs.count(text), frame == 0 ? 1u : 0u);
        EXPECT_EQ(logs.count("Widgetish"), 0u);
    }
}

TEST(BundleDraw, TheInstanceFilterSkipsSingleInstances) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    const MaterialResource material = fx.material("Wall", false);
    // The three instances share surface, material, path and sort index and differ only in their
    // node handles 1:1, 2:1 and 3:1. The filter rejects 2:1, so two of the three are drawn.
    for (std::uint32_t i = 1; i <= 3; ++i) storage.push(fx.surface, material, RenderPath::Deferred, 0, plain_instance({i, 1}));
    const auto counters =
        fx.draw(storage, [](const SurfaceInstanceData& d) { return d.node_handle != ErasedPoolHandle{2, 1}; });
    ASSERT_TRUE(counters);
    EXPECT_EQ(*counters, (PassCounters{2, 2}));
    EXPECT_EQ(fx.backend->draws.size(), 2u);
}

TEST(BundleDraw, ReservedResourcesAreBoundByName) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    const MaterialResource material = fx.material("Wall", false);
    storage.push(fx.surface, material, RenderPath::Deferred, 0, plain_instance({}));
    SurfaceInstanceData skinned = plain_instance({});
    // Three matrices take 3 * 64 = 192 bytes, while the range checked below is 16320 bytes. The
    // size of the bound block therefore does not follow the number of bones an instance has.
    skinned.bone_matrices.assign(3, glm::mat4(2.0f));
    storage.push(fx.surface, material, RenderPath::Deferred, 0, std::move(skinned));
    ASSERT_TRUE(fx.draw(storage));
    // The indices below rely on instances being drawn in the order they were pushed: the plain one
    // first, then the skinned one. The assertion also keeps them in range.
    ASSERT_EQ(fx.backend->draws.size(), 2u);
    const test::RecordedDraw& plain = fx.backend->draws[0];
    const test::RecordedDraw& with_bones = fx.backend->draws[1];

    // Unskinned: the whole stub; skinned: its own block in a page.
    EXPECT_EQ(plain.uniform_buffer(2), fx.resources.bone_matrices_stub_uniform_buffer.get());
    // The binding list mixes buffers with other resources that may carry the same number, so
    // get_if first picks the buffers and only then is the number compared. The pointer stays null
    // if nothing matches, which the assertion catches before it is used.
    const GpuBufferBinding* bones = nullptr;
    for (const GpuBinding& b : with_bones.bindings)
        if (const auto* u = std::get_if<GpuBufferBinding>(&b.value); u && u->binding == 2) bones = u;
    ASSERT_TRUE(bones && bones->range);
    EXPECT_NE(bones->buffer, fx.resources.bone_matrices_stub_uniform_buffer);
    EXPECT_EQ(bones->range->size, 16320u);
    // No CSM data: the black dummy with the nearest clamp sampler; an unbound
    // material texture: the dummy its fallback names.
    EXPECT_EQ(plain.texture(0), fx.resources.black_dummy.get());
    EXPECT_EQ(plain.sampler(0), fx.resources.nearest_clamp_sampler.get());
    EXPECT_EQ(plain.texture(1), fx.resources.normal_dummy.get());
    // Camera, instance and material blocks are ranges of the page.
    for (std::uint32_t binding : {0u, 1u, 4u}) EXPECT_EQ(plain.uniform_buffer(binding), fx.memory.page_buffer(0).get());
    // The same search as for the bones, now for binding 4. The range must be present, since the
    // camera block shares its page with other blocks and the buffer alone would not tell where it
    // lies.
    const GpuBufferBinding* camera = nullptr;
    for (const GpuBinding& b : plain.bindings)
        if (const auto* u = std::get_if<GpuBufferBinding>(&b.value); u && u->binding == 4) camera = u;
    ASSERT_TRUE(camera && camera->range);
    EXPECT_EQ(camera->range->size, 128u);
}

TEST(BundleDraw, ABundleWhoseMaterialIsLoadingDrawsAndLogsNothing) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    // The handle is created pending and nothing in the test completes it, so the material has no
    // data yet when the bundle is drawn.
    storage.push(fx.surface,
                 MaterialResource(UntypedResourceHandle::new_pending(Uuid::new_v4(), ResourceKind::external("m.material"),
                                                                     MaterialAsset::static_type_uuid())),
                 RenderPath::Deferred, 0, plain_instance({}));
    log::Capture logs;
    const auto counters = fx.draw(storage);
    // Loading is a normal state: unlike a missing pass it is not even logged, and the call still
    // succeeds with all counters at zero.
    ASSERT_TRUE(counters);
    EXPECT_EQ(*counters, PassCounters{});
    EXPECT_TRUE(logs.records().empty());
}

TEST(BundleDraw, ADrawFailureEndsTheCall) {
    DrawFixture fx;
    RenderDataBundleStorage storage;
    const MaterialResource material = fx.material("Wall", false);
    for (int i = 0; i < 3; ++i) storage.push(fx.surface, material, RenderPath::Deferred, 0, plain_instance({}));
    // The failure is armed for the second of three draws. One draw is on record when the call
    // returns the error; carrying on to the third instance would be a failure of this test.
    fx.backend->fail("draw", 2, "lost context");
    const auto counters = fx.draw(storage);
    ASSERT_FALSE(counters);
    EXPECT_EQ(counters.error().to_string(), "Custom error: lost context");
    EXPECT_EQ(fx.backend->draws.size(), 1u);
}

// With parallax off the height map is read as a placeholder is, in its own
// program; every other bound map is still read.
TEST(BundleDraw, TheHeightMapIsCompiledOutWhereParallaxIsOff) {
    DrawFixture fx;
    const std::string pass = R"((
        name: "GBuffer",
        draw_parameters: DrawParameters(cull_face: None,
            color_write: ColorMask(red: true, green: true, blue: true, alpha: true), depth_write: true,
            stencil_test: None, depth_test: Some(Less), blend: None,
            stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
            scissor_box: None),
        vertex_shader: "void main() {}",
        fragment_shader: "out vec4 c; void main() { c = texture(diffuseTexture, vec2(0.5)) * texture(heightTexture, vec2(0.5)).r; }",
    ))";
    const MaterialResource material = render_bundle_fixture::material_of(render_bundle_fixture::shader("Relief", R"(
        (name: "heightTexture", kind: Texture(kind: Sampler2D, fallback: Black), binding: 0),
        (name: "diffuseTexture", kind: Texture(kind: Sampler2D, fallback: White), binding: 1))",
                                                                                                      pass));
    // Both maps get a real texture. With nothing bound, heightTexture would be a placeholder in
    // both rounds and switching parallax could not be seen.
    for (const char* map : {"heightTexture", "diffuseTexture"})
        material.data()->bind(map, MaterialTextureBinding{ResourceHandle<TextureAsset>::new_embedded(
                                       TextureAsset::new_render_target(4, 4))});
    RenderDataBundleStorage storage;
    storage.push(fx.surface, material, RenderPath::Deferred, 0, plain_instance({}));
    // The same storage, material and shader cache serve both rounds, so parallax is the only
    // difference. The second round must therefore select another program, "Relief_GBuffer_1", and
    // not reuse the one already cached for the pass.
    for (const bool parallax : {true, false}) {
        SCOPED_TRACE(parallax);
        fx.parallax = parallax;
        const auto counters = fx.draw(storage);
        ASSERT_TRUE(counters) << counters.error().to_string();
        EXPECT_EQ(fx.programs(), (std::vector<std::string>{parallax ? "Relief_GBuffer" : "Relief_GBuffer_1"}));
    }
}

}  // namespace bundle_draw_test
}  // namespace quarn
