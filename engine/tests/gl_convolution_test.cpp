// The environment convolutions on llvmpipe: a uniform source comes out
// unchanged at every specular level and nearly so as irradiance, and a
// source brighter than 1 saturates the 8-bit maps.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/convolution.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "graphics_gl/texture.hpp"

namespace gl_convolution_test {

using namespace quarn;

// Every face of one level as RGB bytes.
std::vector<std::uint8_t> cube_level(const BackendTexture& cube, std::uint32_t level) {
    // Each level halves the side and never goes below 1, so a side of 8 gives 8, 4, 2, 1.
    const std::uint32_t side = std::max(cube.kind().width >> level, 1u);
    std::vector<std::uint8_t> out(std::size_t(6) * side * side * 3);
    // By default GL pads rows to four bytes. With three bytes per texel a row of side 1 or 2 would
    // take 4 or 8 bytes instead of 3 or 6, and the data would no longer fit the tightly packed
    // buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // For a cube map this call returns all six faces, one after another. The cast holds only for
    // textures of the GL back end.
    glGetTextureImage(static_cast<const quarn_gl::GlTexture&>(cube).id(), GLint(level), GL_RGB, GL_UNSIGNED_BYTE,
                      GLsizei(out.size()), out.data());
    return out;
}

TEST(GlEnvironmentConvolution, UniformSourcesKeepTheirColourOrSaturate) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    const RendererResources resources = RendererResources::create(*backend).value();
    UniformBufferCache uniforms(backend);

    struct Case {
        const char* name;
        GpuPixelFormat format;
        std::vector<std::uint8_t> texel;
        // The expected byte in each map. For grey, 128 x 0.98 is about 125; for 2.0 the result is
        // 1.96, still above 1, so it must saturate to exactly 255.
        int specular, irradiance, irradiance_tolerance;
    };
    // 2.0 as a half float is 0x4000. The irradiance grid's 16 polar steps
    // stop short of the horizon, so a uniform source gives 0.98 of itself.
    const Case cases[] = {
        {"grey", GpuPixelFormat::RGBA8, {128, 128, 128, 255}, 128, 125, 2},
        {"above one", GpuPixelFormat::RGBA16F, {0, 0x40, 0, 0x40, 0, 0x40, 0, 0x3C}, 255, 255, 0},
    };
    constexpr std::uint32_t kSide = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> texels;
        // Six faces of 8 x 8 make 384 texels, all alike, so neither face order nor orientation can
        // affect the result.
        for (std::uint32_t i = 0; i < 6 * kSide * kSide; ++i) texels.insert(texels.end(), c.texel.begin(), c.texel.end());
        const auto source =
            backend->create_texture(TextureSpec{"Source", TextureShape::cube(kSide), c.format, 1, 0, 1000, texels}).value();

        auto specular = EnvironmentMapSpecularConvolution::create(*backend, kSide).value();
        auto irradiance = EnvironmentMapIrradianceConvolution::create(*backend).value();
        uniforms.mark_all_unused();
        auto drawn = specular.render(*backend, source, uniforms, resources);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
        // A side of 8 has four levels, and six faces are drawn for each: 4 x 6 = 24.
        EXPECT_EQ(drawn->draw_calls, 24u);
        drawn = irradiance.render(*backend, source, uniforms, resources);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();

        // Small levels matter as much as large ones: a uniform source must keep its value down to
        // side 1. The assertion stops at the first wrong byte, which avoids thousands of messages.
        for (std::uint32_t level = 0; level < specular.mip_count(); ++level) {
            const auto bytes = cube_level(*specular.cube_map(), level);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                ASSERT_NEAR(bytes[i], c.specular, 1) << "level " << level << " byte " << i;
        }
        const auto bytes = cube_level(*irradiance.cube_map(), 0);
        // The irradiance map has side 32 whatever the source's side. Checking the size first keeps
        // the loop below from passing on too little data.
        ASSERT_EQ(bytes.size(), 6u * 32 * 32 * 3);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ASSERT_NEAR(bytes[i], c.irradiance, c.irradiance_tolerance) << "byte " << i;
    }
}

// A one-level map of a side-1 source is its level 0: the source itself.
TEST(GlEnvironmentConvolution, ASideOneSourceGivesItsColour) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    const RendererResources resources = RendererResources::create(*backend).value();
    UniformBufferCache uniforms(backend);
    std::vector<std::uint8_t> texels;
    // The three channels differ, so a swapped or lost channel would show.
    for (int face = 0; face < 6; ++face) texels.insert(texels.end(), {40, 90, 200, 255});
    const auto source = backend->create_texture(
        TextureSpec{"Source", TextureShape::cube(1), GpuPixelFormat::RGBA8, 1, 0, 1000, texels}).value();
    auto specular = EnvironmentMapSpecularConvolution::create(*backend, 1).value();
    ASSERT_TRUE(specular.render(*backend, source, uniforms, resources).has_value());
    const auto bytes = cube_level(*specular.cube_map(), 0);
    // Texels went up with four bytes each but are read back as RGB, hence the step of 3.
    for (std::size_t face = 0; face < 6; ++face) {
        EXPECT_NEAR(bytes[face * 3], 40, 1) << face;
        EXPECT_NEAR(bytes[face * 3 + 1], 90, 1) << face;
        EXPECT_NEAR(bytes[face * 3 + 2], 200, 1) << face;
    }
}

}  // namespace gl_convolution_test
