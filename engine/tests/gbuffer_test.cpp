// The G-buffer's targets and the calls of one fill, on a recording back end.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/renderer/cache/geometry_cache.hpp"
#include "engine/renderer/cache/shader_cache.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/observer.hpp"
#include "engine/renderer/occlusion/occlusion_tester.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/scene/decal.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/support/recording_backend.hpp"

namespace quarn {
namespace gbuffer_test {

TEST(GBufferTargets, SixTargetsInCreationOrderAndTwoFrameBuffers) {
    // The list must match in full and in order, so it also holds the five textures of the
    // occlusion tester, which GBuffer::create makes after its own six.
    auto backend = test::RecordingBackend::make();
    auto g = GBuffer::create(*backend, 8, 4);
    ASSERT_TRUE(g);
    EXPECT_EQ(backend->calls_starting("create_texture"), (std::vector<std::string>{
                                                             "create_texture GBufferDiffuseTexture Rectangle 8x4 RGBA8 mips 1",
                                                             "create_texture GBufferNormalTexture Rectangle 8x4 RGB10A2 mips 1",
                                                             "create_texture GBufferDepthStencilTexture Rectangle 8x4 D24S8 mips 1",
                                                             "create_texture GBufferAmbientTexture Rectangle 8x4 RGB10A2 mips 1",
                                                             "create_texture GBufferMaterialTexture Rectangle 8x4 RGBA8 mips 1",
                                                             "create_texture GBufferDecalMaskTexture Rectangle 8x4 R8UI mips 1",
                                                             "create_texture OcclusionTesterDepthStencilTexture Rectangle 8x4 D24S8 mips 1",
                                                             "create_texture OcclusionTesterVisibilityMask Rectangle 8x4 RGBA8 mips 1",
                                                             "create_texture OcclusionTesterTileBuffer Rectangle 33x1 R32UI mips 1",
                                                             "create_texture OptimizedVisibilityTexture Rectangle 1x1 R32UI mips 1",
                                                             "create_texture MatrixStorage Rectangle 4x1 RGBA32F mips 1",
                                                         }));
    // The cast to a reference throws if a texture did not come from the recording back end.
    auto name_of = [](const std::shared_ptr<BackendTexture>& t) { return dynamic_cast<test::FakeTexture&>(*t).spec.name; };
    const auto colours = g->frame_buffer()->color_attachments();
    ASSERT_EQ(colours.size(), 5u);
    // The position in this list is the colour output a shader writes to. Depth was created third
    // but is not a colour target, so ambient follows normal directly.
    const char* order[] = {"GBufferDiffuseTexture", "GBufferNormalTexture", "GBufferAmbientTexture",
                           "GBufferMaterialTexture", "GBufferDecalMaskTexture"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(name_of(colours[i].texture), order[i]);
    EXPECT_EQ(g->frame_buffer()->depth_attachment()->role, AttachmentRole::DepthStencil);
    EXPECT_EQ(name_of(g->depth_texture()), "GBufferDepthStencilTexture");
    ASSERT_EQ(g->decal_frame_buffer()->color_attachments().size(), 2u);
    // Decals write into the very same normal texture as the surfaces, not a copy. There is no
    // depth attachment here because the decal draw reads the depth texture as an input, as the
    // fill test below shows.
    EXPECT_EQ(g->decal_frame_buffer()->color_attachments()[1].texture, g->normal_texture());
    EXPECT_FALSE(g->decal_frame_buffer()->depth_attachment());

    // The first failure is returned.
    auto failing = test::RecordingBackend::make();
    failing->fail("create_frame_buffer", 2, "no more frame buffers");
    // The error of the back end must come through with its own text, and no half-built G-buffer is
    // returned.
    auto refused = GBuffer::create(*failing, 8, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Custom error: no more frame buffers");
}

// An 8 x 4 G-buffer with everything its fill takes.
struct FillRig {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // resources, the uniform memory and the G-buffer are all made from this back end.
    std::shared_ptr<test::RecordingBackend> backend = test::RecordingBackend::make();
    RendererResources resources = RendererResources::create(*backend).value();
    GeometryCache geometry;
    ShaderCache shaders;
    TextureCache textures;
    UniformMemoryAllocator memory = UniformMemoryAllocator::for_capabilities(backend->caps);
    UniformBufferCache uniform_buffers{backend};
    SurfaceLogOnce problems;
    GBuffer g = GBuffer::create(*backend, 8, 4).value();
    // Stays empty, so no surfaces are drawn and a draw in these tests can only come from a decal
    // or the occlusion test.
    const RenderDataBundleStorage storage;

    GraphicsResult<PassCounters> fill(const Graph& graph, const Observer& observer, bool culling) {
        // Forgets the calls made by creation and by earlier fills, so a test counts one fill only.
        // The list of draws is not cleared here, and the caches keep their entries from one fill
        // to the next.
        backend->calls.clear();
        return g.fill(GBufferFillContext{*backend, observer, geometry, storage, textures, shaders, resources, false,
                                         graph, uniform_buffers, memory, problems, culling});
    }
};

TEST(GBufferFill, ClearsTheWholeTargetThenDrawsEveryDecalHiddenOrNot) {
    FillRig rig;
    // std::tie gives references, so these names stand for the members of the rig and not for
    // copies.
    auto [backend, resources, g] = std::tie(rig.backend, rig.resources, rig.g);

    Graph graph;
    // A pivot has nothing to draw; the single draw call expected below belongs to the decal.
    graph.add_node(PivotBuilder(BaseBuilder()).build_node());
    Decal hidden;
    // Visibility is switched off, yet the decal must still be drawn.
    hidden.base = BaseBuilder().with_visibility(false).build_base();
    hidden.color.set(Color{255, 128, 0, 128});
    graph.add_node(Node::make(std::move(hidden)));
    Observer observer;
    // A small viewport off the corner. The clear and the draw must both cover 0,0,8,4 all the
    // same, which shows that the fill takes its area from the target and not from the observer.
    observer.viewport = Rect{2, 2, 3, 1};
    const auto counters = rig.fill(graph, observer, false);
    ASSERT_TRUE(counters) << counters.error().to_string();
    EXPECT_EQ(counters->draw_calls, 1u);
    EXPECT_EQ(backend->calls_starting("clear").size(), 1u);
    EXPECT_NE(backend->calls_starting("clear").at(0).find(" 0,0,8,4 color 0,0,0,0 depth 1 stencil 0"), std::string::npos) << backend->calls_starting("clear").at(0);
    ASSERT_EQ(backend->draws.size(), 1u);
    const test::RecordedDraw& decal = backend->draws[0];
    EXPECT_EQ(decal.program, "Decal_Primary");
    EXPECT_EQ(decal.geometry, "UnitCube");
    EXPECT_EQ(decal.viewport, (Rect{0, 0, 8, 4}));
    EXPECT_EQ(decal.texture(0), g.depth_texture().get());
    // The decal has no textures of its own, so plain white and the neutral normal map stand in and
    // the shader finds something bound in each slot.
    EXPECT_EQ(decal.texture(1), resources.white_dummy.get());
    EXPECT_EQ(decal.texture(2), resources.normal_dummy.get());
    EXPECT_EQ(decal.texture(3), g.decal_mask_texture().get());
    // The mask holds whole numbers (R8UI), and integer textures cannot be filtered, so the sampler
    // has to be a nearest one.
    EXPECT_EQ(decal.sampler(3), resources.nearest_clamp_sampler.get());
    // Colour is raised to the power 2.2 while alpha stays linear: 128 / 255 = 0.502, which gives
    // 0.2195 for green and 0.5020 for alpha.
    EXPECT_NEAR(decal_color(Color{255, 128, 0, 128}).y, 0.2195f, 1e-4f);
    EXPECT_NEAR(decal_color(Color{255, 128, 0, 128}).w, 0.5020f, 1e-4f);
}

// A decal whose two textures are new to the cache: the second lookup adds
// an entry after the first and may move it.
TEST(GBufferFill, ADecalBindsBothTexturesTheCacheMadeForIt) {
    FillRig rig;
    // Sixteen bytes are 2 x 2 texels of four bytes. The fill value sets the two textures apart.
    const auto texture = [](std::uint8_t value) {
        return ResourceHandle<TextureAsset>::new_embedded(
            TextureAsset::from_bytes(TextureKind::rectangle(2, 2), TexturePixelKind::RGBA8,
                                     std::vector<std::uint8_t>(16, value))
                .value());
    };
    const ResourceHandle<TextureAsset> diffuse = texture(10), normal = texture(20);
    Graph graph;
    Decal decal;
    decal.diffuse_texture.set(diffuse);
    decal.normal_texture.set(normal);
    graph.add_node(Node::make(std::move(decal)));
    const auto counters = rig.fill(graph, Observer{}, false);
    ASSERT_TRUE(counters) << counters.error().to_string();
    ASSERT_EQ(rig.backend->draws.size(), 1u);
    // Counted before the lookups below, since a lookup adds an entry for a texture the cache does
    // not hold and would hide one the fill had missed.
    ASSERT_EQ(rig.textures.alive_count(), 2u);
    const test::RecordedDraw& draw = rig.backend->draws[0];
    for (const auto& [unit, handle] : {std::pair{1u, diffuse}, std::pair{2u, normal}}) {
        // Looked up anew for each unit and used at once, because a pointer kept from an earlier
        // lookup may not survive the next one.
        const TextureRenderData* gpu = rig.textures.get(*rig.backend, handle);
        ASSERT_NE(gpu, nullptr);
        EXPECT_EQ(draw.texture(unit), gpu->texture.get()) << unit;
        EXPECT_EQ(draw.sampler(unit), gpu->sampler.get()) << unit;
    }
}

TEST(GBufferFill, AnOcclusionTestFollowsTheSurfacesOnlyWithCulling) {
    FillRig rig;
    const Graph graph;
    // Both fills share one rig. The calls are cleared at the start of each, so the counts of the
    // second do not include the first.
    for (bool culling : {false, true}) {
        ASSERT_TRUE(rig.fill(graph, Observer{}, culling));
        // The graph is empty, yet with culling on the test pass and its read-back still run, once
        // each.
        EXPECT_EQ(rig.backend->calls_starting("push_debug_group VisibilityTest").size(), culling ? 1u : 0u);
        EXPECT_EQ(rig.backend->calls_starting("schedule_pixels_transfer").size(), culling ? 1u : 0u);
    }
    // The tester has the G-buffer's size and copies its depth.
    EXPECT_EQ(rig.g.occlusion_tester().frame_size(), glm::uvec2(8, 4));
    // Only the second fill, with culling on, is left in the list, so this is its one copy of the
    // depth.
    EXPECT_EQ(rig.backend->calls_starting("blit").size(), 1u);
}

}  // namespace gbuffer_test
}  // namespace quarn
