/*
 * Checks the resources the renderer makes once at the start, the precomputed BRDF table and the
 * matrix that places a full-frame quad. The first test lets RendererResources::create run against
 * a recording backend, then reads both the call log and the fake objects that were handed out. The
 * table test needs no backend: it decodes the built-in bytes and compares them with values
 * integrated on the spot. The matrix test is plain arithmetic on four corners.
 */
#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include "engine/core/built_in/built_in_files.hpp"
#include "engine/renderer/blit.hpp"
#include "engine/renderer/brdf_lut.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/support/recording_backend.hpp"

namespace renderer_resources_test {

using namespace quarn;

// Creation is checked through the log first, then through the contents of a few fakes, and last
// with a backend told to fail.
TEST(RendererResources, AreMadeInOrderAndAFailureStopsTheMaking) {
    auto backend = test::RecordingBackend::make();
    auto resources = RendererResources::create(*backend);
    ASSERT_TRUE(resources.has_value()) << resources.error().to_string();
    std::vector<std::string> made;
    // Other calls in the log are passed over, so the comparison covers creations and their order
    // and nothing else.
    for (const std::string& call : backend->calls)
        if (call.starts_with("create_")) made.push_back(call);
    const std::string clamp = "create_sampler min 3 mag 1 wrap 1 1 1", repeat = "create_sampler min 3 mag 1 wrap 0 0 0";
    // The list is compared as a whole, so adding, dropping, renaming or reordering a resource
    // means changing it here too. Repeated names are intended: AmbientLight_Primary is expected
    // sixteen times in a row, and FXAA_Primary twice at separate places.
    EXPECT_EQ(made, (std::vector<std::string>{
                        "create_texture WhiteDummy Rectangle 1x1 RGBA8 mips 1",
                        "create_texture BlackDummy Rectangle 1x1 RGBA8 mips 1",
                        "create_texture EnvironmentDummy Cube 1 RGBA8 mips 1",
                        "create_texture BrdfLut Rectangle 256x256 RG16F mips 1",
                        "create_texture NormalDummy Rectangle 1x1 RGBA8 mips 1",
                        "create_texture MetallicDummy Rectangle 1x1 RGBA8 mips 1",
                        "create_texture VolumeDummy Volume 1x1x1 RGBA8 mips 1",
                        "create_buffer BoneMatricesStubBuffer 16320 kind 2 usage 3",
                        clamp,
                        "create_sampler min 5 mag 1 wrap 1 1 1",
                        repeat,
                        "create_sampler min 0 mag 0 wrap 1 1 1",
                        "create_sampler min 0 mag 0 wrap 0 0 0",
                        "create_geometry_buffer UnitQuad vertices 4 elements 2",
                        "create_geometry_buffer UnitCube vertices 24 elements 12",
                        "create_program Decal_Primary",
                        "create_program Blit_Primary",
                        "create_program VisibilityOptimizer_Primary",
                        "create_program Visibility_Primary",
                        "create_program SSAO_Primary",
                        "create_program Blur_Primary",
                        "create_program ReflectionCubeMapPrefilter_Primary",
                        "create_program IrradianceShader_Primary",
                        "create_program DeferredSpotLight_Primary",
                        "create_program DeferredPointLight_Primary",
                        "create_program DeferredDirectionalLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program AmbientLight_Primary",
                        "create_program VolumeMarkerLighting_Primary",
                        "create_program PixelCounter_Primary",
                        "create_program SpotVolumetric_Primary",
                        "create_program PointVolumetric_Primary",
                        "create_program VolumeMarkerVolume_Primary",
                        "create_program SkyBox_Primary",
                        "create_program Debug_Primary",
                        "create_program Widget_Forward",
                        "create_program Widget_SolidForward",
                        "create_program Widget_Clip",
                        "create_program FXAA_Primary",
                        "create_program HdrAdaptation_Primary",
                        "create_program HdrLuminance_Primary",
                        "create_program HdrDownscale_Primary",
                        "create_program HdrMap_Primary",
                        "create_program Bloom_Primary",
                        "create_program GaussianBlur_Primary",
                        "create_program FXAA_Primary",
                    }));
    // The cast to a reference throws if the texture is not one of the fakes, which ends the test
    // instead of reading a wrong object.
    const auto& brdf = dynamic_cast<test::FakeTexture&>(*resources->brdf_lut).spec;
    // RG16F takes two 16-bit halves, 4 bytes per texel, so 256 * 256 * 4 = 262144 bytes.
    EXPECT_EQ(brdf.data->size(), 262144u);
    EXPECT_EQ(brdf.max_level, 1000u);
    // Six faces of one RGBA8 texel make 24 bytes; each face is black with full alpha.
    const auto& env = dynamic_cast<test::FakeTexture&>(*resources->environment_dummy).spec;
    EXPECT_EQ(*env.data, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                                                    255, 0, 0, 0, 255}));
    // The size matches the one in the creation log above, and the whole buffer must start out as
    // zeros.
    EXPECT_EQ(dynamic_cast<test::FakeBuffer&>(*resources->bone_matrices_stub_uniform_buffer).bytes,
              std::vector<std::uint8_t>(16320, 0));
    // The fallback has to be the stored dummy itself, not another texture with the same contents.
    EXPECT_EQ(resources->sampler_fallback(SamplerDefault::Normal), resources->normal_dummy);

    // A shader that does not compile stops the renderer, naming it.
    auto failing = test::RecordingBackend::make();
    // Decal_Primary is the first program in the list above, so it is the one the error names when
    // the first program creation fails.
    failing->fail("create_program", 1, "0:3: syntax error");
    auto refused = RendererResources::create(*failing);
    ASSERT_FALSE(refused.has_value());
    // The backend's own message must survive inside the outer one, since it is what tells the
    // shader's writer where the error is.
    EXPECT_EQ(refused.error().to_string(),
              "Custom error: Failed to create Decal_Primary shader' GPU program. Reason: Custom error: 0:3: syntax error");
}

// The stored table is tested twice: at three corners against known values, then on a coarse grid
// against a fresh integration with 1024 samples.
TEST(RendererResources, TheBrdfTableAgreesWithAFinerIntegration) {
    const auto bytes = built_in_files::find("renderer/brdf_lut.rg16f");
    // This has to stop the test on failure, because the lambda below copies from the bytes without
    // checking bounds.
    ASSERT_EQ(bytes.size(), std::size_t(brdf::kLutSize) * brdf::kLutSize * 4);
    // Texels are stored row by row with i running along the row. With a size of 256, texel (255,
    // 0) starts at byte 255 * 4 = 1020 and texel (0, 255) at 255 * 256 * 4 = 261120.
    auto texel = [&](int i, int j) {
        std::uint16_t h[2];
        // Copied rather than read through a cast pointer, as a byte span promises no alignment for
        // 16-bit values. The first half is the scale, the second the bias.
        std::memcpy(h, bytes.data() + (std::size_t(j) * brdf::kLutSize + std::size_t(i)) * 4, 4);
        return brdf::ScaleBias{brdf::from_half(h[0]), brdf::from_half(h[1])};
    };
    // Along the normal on a smooth surface: all scale; grazing: all bias.
    EXPECT_NEAR(texel(255, 0).scale, 1.0f, 0.01f);
    EXPECT_NEAR(texel(255, 0).bias, 0.0f, 0.01f);
    EXPECT_NEAR(texel(0, 0).bias, 0.99f, 0.03f);
    // The same grazing column at its rough end, where scale has taken over a large part from bias.
    EXPECT_NEAR(texel(0, 255).scale, 0.59f, 0.05f);
    // Steps of 17 give 0, 17, ... 255, so 16 positions on each axis, with both edges of the table
    // included because 255 = 15 * 17.
    for (int j = 0; j < brdf::kLutSize; j += 17)
        for (int i = 0; i < brdf::kLutSize; i += 17) {
            // The half moves the sample to the texel's centre. For i = 0 that is 0.5 / 256, about
            // 0.002, so the integration is never asked for exactly 0 or 1.
            const auto fine = brdf::integrate((i + 0.5f) / brdf::kLutSize, (j + 0.5f) / brdf::kLutSize, 1024);
            EXPECT_NEAR(texel(i, j).scale, fine.scale, 0.04f) << i << ", " << j;
            EXPECT_NEAR(texel(i, j).bias, fine.bias, 0.04f) << i << ", " << j;
        }
}

// The matrix must take the unit square to the full clip range for a frame of any shape; 640 by 360
// is used so that a mix-up of width and height would show.
TEST(RendererResources, TheViewportMatrixPutsTheQuadsTopEdgeAtTheTop) {
    const glm::mat4 m = make_viewport_matrix(640, 360);
    // Quad space has y growing downwards from the top left corner while clip space has it growing
    // upwards, so (0, 0) goes to (-1, 1) and (1, 1) to (1, -1).
    const std::pair<glm::vec4, glm::vec4> corners[] = {
        {{0, 0, 0, 1}, {-1, 1, 0, 1}}, {{1, 0, 0, 1}, {1, 1, 0, 1}}, {{1, 1, 0, 1}, {1, -1, 0, 1}}, {{0, 1, 0, 1}, {-1, -1, 0, 1}}};
    for (const auto& [quad, clip] : corners) {
        const glm::vec4 p = m * quad;
        // All four components are compared without dividing by w, so w itself must come out as 1.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], clip[k], 1e-6f);
    }
}

}  // namespace renderer_resources_test
