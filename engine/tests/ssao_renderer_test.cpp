// The occlusion renderer's targets, random kernel and noise, and the two
// draws of a frame, on the recording back end.
#include <gtest/gtest.h>

#include <cstring>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/geometric.hpp>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/gbuffer.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/renderer/ssao/ssao_renderer.hpp"
#include "engine/tests/support/recording_backend.hpp"

namespace ssao_renderer_test {

using quarn::ScreenSpaceAmbientOcclusionRenderer;
namespace test = quarn::test;

// The fake texture keeps the spec it was created with, so the uploaded bytes can be read from
// there. The cast to a reference throws if the texture is from another back end, and the caller
// gets its own copy of the bytes.
std::vector<std::uint8_t> noise_texels(const ScreenSpaceAmbientOcclusionRenderer& ssao) {
    return *dynamic_cast<const test::FakeTexture&>(*ssao.noise()).spec.data;
}

// Each axis is halved with integer division and then raised to at least 1. So 1 / 2 = 0 becomes 1,
// 3 / 2 gives 1, 5 / 2 gives 2, and 1281x721 becomes 640x360. A zero width is accepted as well.
TEST(SsaoRenderer, TargetsAreHalfTheViewAndAtLeastOnePixel) {
    struct Case {
        std::int32_t width, height;
        std::string targets;
    };
    for (const Case& c : {Case{1, 1, "1x1"}, Case{3, 2, "1x1"}, Case{0, 5, "1x2"}, Case{1281, 721, "640x360"}}) {
        auto backend = test::RecordingBackend::make();
        auto ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, c.width, c.height);
        ASSERT_TRUE(ssao.has_value()) << ssao.error().to_string();
        // The complete call list is compared, so the order of creation counts as well as the
        // sizes. The noise stays 4x4 whatever the view size.
        EXPECT_EQ(backend->calls, (std::vector<std::string>{
                                      "create_texture SsaoTexture Rectangle " + c.targets + " R32F mips 1",
                                      "create_texture BlurTexture Rectangle " + c.targets + " R32F mips 1",
                                      "create_frame_buffer BlurTexture",
                                      "create_frame_buffer SsaoTexture",
                                      "create_texture SsaoNoise Rectangle 4x4 RGB8 mips 1",
                                  }))
            << c.width << "x" << c.height;
        // Users of the map get the blurred target, not the raw occlusion.
        EXPECT_EQ(dynamic_cast<const test::FakeTexture&>(*ssao->ao_map()).spec.name, "BlurTexture");
    }
}

// The first and second calls of each operation belong to the occlusion and blur targets. The back
// end's error has to come out unchanged in each of the four cases.
TEST(SsaoRenderer, AFailedCreationReturnsItsError) {
    for (const char* operation : {"create_texture", "create_frame_buffer"}) {
        for (std::size_t nth : {1u, 2u}) {
            auto backend = test::RecordingBackend::make();
            backend->fail(operation, nth, "out of memory");
            auto ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 64, 64);
            ASSERT_FALSE(ssao.has_value()) << operation << " " << nth;
            EXPECT_EQ(ssao.error().to_string(), "Custom error: out of memory");
        }
    }
}

// Directions are random, so only properties that hold for every draw are checked: the length of
// each sample, its hemisphere and the range of the noise bytes.
TEST(SsaoRenderer, KernelGrowsOutwardInTheUpperHemisphereAndNoiseIsRedGreenOnly) {
    auto backend = test::RecordingBackend::make();
    const auto ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 8, 8).value();
    const auto& kernel = ssao.kernel();
    EXPECT_NEAR(glm::length(kernel[0]), 0.1f, 1e-6f);
    // For the last sample t = 31 / 32 = 0.96875, and 0.1 + 0.9 * 0.9385 is about 0.9446. The
    // length stays just below 1.
    EXPECT_NEAR(glm::length(kernel[31]), 0.9446f, 1e-4f);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
        const float t = float(i) / 32.0f;
        // The square packs the samples near the centre: halfway, at i = 16, the length is 0.1 +
        // 0.9 * 0.25 = 0.325.
        EXPECT_NEAR(glm::length(kernel[i]), 0.1f + 0.9f * t * t, 1e-6f) << i;
        EXPECT_GE(kernel[i].z, 0.0f) << i;
    }

    const std::vector<std::uint8_t> noise = noise_texels(ssao);
    // 4 x 4 texels of three bytes each make 48 bytes.
    ASSERT_EQ(noise.size(), 48u);
    for (std::size_t texel = 0; texel < 16; ++texel) {
        EXPECT_LE(noise[texel * 3], 254) << texel;
        EXPECT_LE(noise[texel * 3 + 1], 254) << texel;
        EXPECT_EQ(noise[texel * 3 + 2], 0) << texel;
    }
}

// Guards against a fixed seed that would give every renderer the same pattern. A chance match over
// all 32 samples is too unlikely to matter.
TEST(SsaoRenderer, TwoRenderersDrawDifferentKernelsAndNoise) {
    auto backend = test::RecordingBackend::make();
    const auto first = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 8, 8).value();
    const auto second = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 8, 8).value();
    EXPECT_NE(first.kernel(), second.kernel());
    EXPECT_NE(noise_texels(first), noise_texels(second));
}

// One frame: occlusion at half size from depth and normals, then the blur
// of it; the radius and noise tiling reach the shader.
TEST(SsaoRenderer, AFrameDrawsOcclusionThenBlur) {
    auto backend = test::RecordingBackend::make();
    const auto resources = quarn::RendererResources::create(*backend).value();
    const auto gbuffer = quarn::GBuffer::create(*backend, 20, 12).value();
    auto ssao = ScreenSpaceAmbientOcclusionRenderer::create(*backend, 20, 12).value();
    ssao.radius = 0.75f;
    quarn::UniformBufferCache uniforms(backend);
    // Drops the calls made while setting up, so the list below holds only those of the frame.
    backend->calls.clear();
    const glm::mat4 projection = glm::perspective(1.0f, 20.0f / 12.0f, 0.1f, 100.0f);
    auto counters = ssao.render(*backend, gbuffer, projection, glm::mat4(1.0f), resources.quad, resources, uniforms);
    ASSERT_TRUE(counters.has_value()) << counters.error().to_string();
    EXPECT_EQ(*counters, (quarn::PassCounters{2, 4}));

    // Uniform uploads and buffer creation are left out, and each draw is cut before its uniform
    // binding. Where " u0:" is absent, find() gives npos and substr() keeps the whole text.
    std::vector<std::string> steps;
    for (const std::string& call : backend->calls)
        if (!call.starts_with("buffer_write") && !call.starts_with("create_buffer"))
            steps.push_back(call.substr(0, call.find(" u0:")));
    const std::string depth = dynamic_cast<const test::FakeTexture&>(*gbuffer.depth_texture()).spec.name;
    const std::string normal = dynamic_cast<const test::FakeTexture&>(*gbuffer.normal_texture()).spec.name;
    // Samplers by creation: 3 nearest clamp-to-edge, 4 nearest repeat.
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "push_debug_group SSAO",
                         "clear FrameBuffer SsaoTexture 0,0,10,6 color 0,0,0,0 depth 1",
                         "draw SSAO_Primary UnitQuad into FrameBuffer SsaoTexture 0,0,10,6 t0:" + depth + "/s3 t1:" +
                             normal + "/s3 t2:SsaoNoise/s4",
                         "push_debug_group BoxBlur",
                         "draw Blur_Primary UnitQuad into FrameBuffer BlurTexture 0,0,10,6 t0:SsaoTexture/s3",
                         "pop_debug_group",
                         "pop_debug_group",
                     }));

    // std140: three matrices, 32 padded vec3s, noiseScale at byte 704, the
    // mat3's padded columns from 720, radius at 768.
    const test::FakeBuffer& block = *backend->draws.at(0).uniform_buffer(0);
    // The last value read is the four-byte radius at 768, so the block needs at least 772 bytes.
    ASSERT_GE(block.bytes.size(), 772u);
    float noise_scale[2], radius;
    std::memcpy(noise_scale, block.bytes.data() + 704, 8);
    std::memcpy(&radius, block.bytes.data() + 768, 4);
    // The scale is the target size over the noise size: 10 / 4 = 2.5 and 6 / 4 = 1.5. It follows
    // the halved 10x6 target and not the 20x12 view, so one noise texel covers one target pixel.
    EXPECT_EQ(noise_scale[0], 2.5f);
    EXPECT_EQ(noise_scale[1], 1.5f);
    EXPECT_EQ(radius, 0.75f);
}

}  // namespace ssao_renderer_test
