// The renderer core on a real context: pass programs, the texture cache and
// the built-in resources, read back from small targets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/brdf_lut.hpp"
#include "engine/renderer/cache/texture_cache.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/support/plain_draw_parameters.hpp"
#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "graphics_gl/texture.hpp"

namespace gl_renderer_test {

using namespace quarn;

// A context of the test's own, so that no raw GL of other tests disturbs
// the server's state cache.
#define GL_RENDERER_TEST_SERVER(var)                                            \
    std::string var##_why;                                                      \
    const quarn_gl::GlKind var##_kinds[] = {quarn_gl::GlKind::OpenGL};          \
    auto var##_own = quarn_gl::test::own_server(var##_kinds, &var##_why);       \
    if (!var##_own) {                                                           \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why;    \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                     \
    }                                                                           \
    GraphicsBackend& var = *var##_own->backend

// Edge of the square targets. Over a 2 x 2 picture each texel covers 16 / 2 = 8 pixels a side, so
// no pixel centre falls on a border between texels.
constexpr std::int32_t kSize = 16;

// A square colour target and the frame buffer that draws into it and reads it back, kept together
// for the length of a test.
struct Target {
    std::shared_ptr<BackendTexture> texture;
    std::shared_ptr<BackendFrameBuffer> frame_buffer;

    Target(GraphicsBackend& backend, GpuPixelFormat format) {
        texture = backend.create_2d_render_target("Target", format, kSize, kSize).value();
        // The first argument is the depth attachment. It is absent here, so nothing drawn into the
        // target is rejected by depth.
        frame_buffer = backend.create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, texture, 0}}).value();
    }
    // Rows from the bottom.
    std::vector<std::uint8_t> bytes() const { return frame_buffer->read_pixels(ReadTarget::Color, 0).value(); }
};

// Reads level 0 straight from the GL object by its id, without binding it. The size is in bytes
// and must hold the whole level: with a smaller buffer GL raises an error and writes nothing. The
// format and type come from the texture's own pixel kind, so the bytes come back in the layout the
// texture was declared with.
std::vector<std::uint8_t> texels_of(const BackendTexture& texture, std::size_t size) {
    const auto& gl = static_cast<const quarn_gl::GlTexture&>(texture);
    const quarn_gl::PixelFormatInfo& info = quarn_gl::pixel_format_info(texture.pixel_kind());
    std::vector<std::uint8_t> out(size);
    // Rows are packed without padding. The GL default of 4 would pad rows whose byte length is not
    // a multiple of four and shift the rows after them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(gl.id(), 0, info.format, info.type, GLsizei(out.size()), out.data());
    return out;
}

// Two sources feed one uniform block here: threshold is left to the default in the shader text,
// while tint and the matrix are bound by the material. The fragment shader writes both to the
// target, so the pixels show which values arrived.
TEST(GlRendererCore, ADefaultAndABoundColourReachTheQuadsPixels) {
    GL_RENDERER_TEST_SERVER(backend);
    auto resources = RendererResources::create(backend);
    ASSERT_TRUE(resources.has_value()) << resources.error().to_string();
    // Neither GLSL body declares properties, so the container has to supply that block from the
    // resource list. The plain draw parameters are spliced into the text between two raw strings.
    auto shader = RenderPassContainer::from_str(backend, std::string(R"((
        name: "Probe",
        resources: [(name: "properties", kind: PropertyGroup([
            (name: "worldViewProjection", kind: Matrix4()),
            (name: "threshold", kind: Float(value: 1.01)),
            (name: "tint", kind: Color(r: 0, g: 0, b: 0, a: 0)),
        ]), binding: 0)],
        passes: [(
            name: "Primary",
            draw_parameters: )") + std::string(engine_test_support::kPlainDrawParameters) + R"(,
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                void main() { gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0); }
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                void main() { FragColor = vec4(properties.threshold, properties.tint.rgb); }
            "#,
        )],
    ))");
    ASSERT_TRUE(shader.has_value()) << shader.error().to_string();
    // A float format keeps 1.01 as it is; a normalised one would clamp it to 1. It also fixes the
    // pixel size at 4 floats, 16 bytes, which the read-back below relies on.
    Target target(backend, GpuPixelFormat::RGBA32F);
    UniformBufferCache uniforms(backend_own->backend);
    // The group below takes the addresses of these values, so they must be named locals that
    // outlive the draw. The matrix maps a kSize square viewport.
    const MaterialValue matrix(make_viewport_matrix(kSize, kSize)), tint(Color{255, 51, 0, 255});
    // The names must match those in the shader's property list. threshold is missing from the
    // group, so the shader sees its default.
    const auto values = PropertyGroup<2>::from({{{InternedString("worldViewProjection"), &matrix},
                                                 {InternedString("tint"), &tint}}});
    // The binding goes by the resource name, here the property group called properties.
    const auto material =
        RenderMaterial<1>::from({{{InternedString("properties"), GpuResourceBinding::property_group(values.values())}}});
    auto drawn = (*shader)->run_pass(render_pass_names().primary, *target.frame_buffer, *resources->quad,
                                     Rect{0, 0, kSize, kSize}, material, uniforms, DrawRange{DrawRange::All{}},
                                     std::nullopt);
    ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
    EXPECT_EQ(drawn->triangles, 2u);
    const auto bytes = target.bytes();
    // The first and last pixels are opposite corners of the target, bottom left and top right, so
    // both match only if the quad covers the whole viewport. The last one is index 255, at byte
    // 255 * 16 = 4080.
    for (std::size_t pixel : {std::size_t(0), std::size_t(kSize * kSize - 1)}) {
        float rgba[4];
        std::memcpy(rgba, bytes.data() + pixel * 16, 16);
        // The channels are shifted by one: red holds threshold, green holds tint.r = 255 / 255 =
        // 1, blue holds tint.g = 51 / 255 = 0.2 and alpha holds tint.b = 0.
        EXPECT_FLOAT_EQ(rgba[0], 1.01f);
        EXPECT_FLOAT_EQ(rgba[1], 1.0f);
        EXPECT_NEAR(rgba[2], 0.2f, 1e-6f);
        EXPECT_EQ(rgba[3], 0.0f);
    }
}

// The same handle is blitted twice, with its bytes changed in between, so the second pass succeeds
// only if the cache hands out a texture with the new contents.
TEST(GlRendererCore, BlitCopiesATextureFromTheCacheAndItsChanges) {
    GL_RENDERER_TEST_SERVER(backend);
    auto resources = RendererResources::create(backend);
    ASSERT_TRUE(resources.has_value()) << resources.error().to_string();
    UniformBufferCache uniforms(backend_own->backend);
    TextureCache cache;
    // 2 x 2, every texel different; data row 0 is the bottom row.
    const std::vector<std::uint8_t> image = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto picture = ResourceHandle<TextureAsset>::new_embedded(
        TextureAsset::from_bytes(TextureKind::rectangle(2, 2), TexturePixelKind::RGBA8, image).value());
    Target target(backend, GpuPixelFormat::RGBA8);

    // Asks the cache again on each call, then compares the whole target with the expected picture.
    // A fatal assertion in here leaves only the lambda; the test body goes on.
    auto blit = [&](const std::vector<std::uint8_t>& expected) {
        const TextureRenderData* gpu = cache.get(backend, picture);
        ASSERT_NE(gpu, nullptr);
        ASSERT_TRUE(blit_pixels(uniforms, *target.frame_buffer, gpu->texture, *resources->shaders.blit,
                                Rect{0, 0, kSize, kSize}, *resources)
                        .has_value());
        const auto bytes = target.bytes();
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                // Integer division picks the texel under a pixel. For x = 9, y = 3 the row is 3 *
                // 2 / 16 = 0 and the column 9 * 2 / 16 = 1, so the texel starts at byte 4, the
                // green one.
                const std::size_t texel = std::size_t((y * 2 / kSize) * 2 + x * 2 / kSize) * 4;
                const std::size_t pixel = std::size_t(y * kSize + x) * 4;
                // The match is exact on all four channels, so a filter that mixed neighbouring
                // texels would fail here.
                ASSERT_EQ(std::vector<std::uint8_t>(bytes.begin() + pixel, bytes.begin() + pixel + 4),
                          std::vector<std::uint8_t>(expected.begin() + texel, expected.begin() + texel + 4))
                    << x << ", " << y;
            }
    };
    blit(image);
    std::vector<std::uint8_t> changed = image;
    changed[0] = 7;  // the bottom left texel
    // Writes into the asset's own storage: handle, size and format stay the same and only the red
    // byte of one texel goes from 255 to 7.
    std::copy(changed.begin(), changed.end(), picture.data()->data_mut().begin());
    blit(changed);
}

TEST(GlRendererCore, BuiltInTexturesHoldTheirListedTexels) {
    GL_RENDERER_TEST_SERVER(backend);
    auto resources = RendererResources::create(backend);
    ASSERT_TRUE(resources.has_value()) << resources.error().to_string();
    // Holds a reference, so resources must outlive the table. The length of texels also sets how
    // many bytes are read back.
    struct Case {
        const char* name;
        const BackendTexture& texture;
        std::vector<std::uint8_t> texels;
    };
    // Alpha matters as well as colour: black is opaque, while metallic and volume are zero in all
    // four channels. The environment row lists six opaque black texels, 24 bytes, which one read
    // has to return.
    const Case cases[] = {
        {"white", *resources->white_dummy, {255, 255, 255, 255}},
        {"black", *resources->black_dummy, {0, 0, 0, 255}},
        {"normal", *resources->normal_dummy, {128, 128, 255, 255}},
        {"metallic", *resources->metallic_dummy, {0, 0, 0, 0}},
        {"volume", *resources->volume_dummy, {0, 0, 0, 0}},
        {"environment", *resources->environment_dummy,
         {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texels_of(c.texture, c.texels.size()), c.texels);
    }

    // A texel of this table is two half floats, 4 bytes in all: the scale first, then the bias.
    const auto lut = texels_of(*resources->brdf_lut, std::size_t(brdf::kLutSize) * brdf::kLutSize * 4);
    // i runs along a row and j picks the row. The halves are copied out with memcpy because the
    // byte buffer promises no 16-bit alignment.
    auto texel = [&](int i, int j) {
        std::uint16_t h[2];
        std::memcpy(h, lut.data() + (std::size_t(j) * brdf::kLutSize + std::size_t(i)) * 4, 4);
        return brdf::ScaleBias{brdf::from_half(h[0]), brdf::from_half(h[1])};
    };
    // The two ends of row 0 are opposites: at i = 255 the scale is close to 1 and the bias close
    // to 0, at i = 0 the bias is close to 0.99.
    EXPECT_NEAR(texel(255, 0).scale, 1.0f, 0.01f);
    EXPECT_NEAR(texel(255, 0).bias, 0.0f, 0.01f);
    EXPECT_NEAR(texel(0, 0).bias, 0.99f, 0.03f);
}

TEST(GlRendererCore, AnOblongTextureReachesTheGpuWithItsWholeMipChain) {
    GL_RENDERER_TEST_SERVER(backend);
    TextureCache cache;
    struct Case {
        std::uint32_t width, height;
        // Level sizes down to 1 x 1: the shorter side stays at one texel.
        std::vector<std::pair<int, int>> levels;
    };
    // Each side halves from level to level and stops at 1, so the longer side sets the level
    // count: 2 x 8 needs four levels, for 8, 4, 2 and 1.
    const Case cases[] = {
        {4, 2, {{4, 2}, {2, 1}, {1, 1}}},
        {2, 8, {{2, 8}, {1, 4}, {1, 2}, {1, 1}}},
        {8, 1, {{8, 1}, {4, 1}, {2, 1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // One grey level per texel, different in every level.
        std::vector<std::vector<std::uint8_t>> levels;
        // The asset takes its levels as one block, largest first with no gaps. For 4 x 2 that is 8
        // + 2 + 1 = 11 texels, 44 bytes.
        std::vector<std::uint8_t> chain;
        for (std::size_t l = 0; l < c.levels.size(); ++l) {
            std::vector<std::uint8_t> level;
            // Levels start 50 apart and the largest holds 16 texels, so their greys never overlap.
            // For 4 x 2 they are 0 to 7, then 50 and 51, then 100; the highest value in the table
            // is 150, which fits a byte.
            for (int t = 0; t < c.levels[l].first * c.levels[l].second; ++t)
                level.insert(level.end(), 4, std::uint8_t(50 * l + t));
            chain.insert(chain.end(), level.begin(), level.end());
            levels.push_back(std::move(level));
        }
        auto picture = ResourceHandle<TextureAsset>::new_embedded(
            TextureAsset::from_bytes(TextureKind::rectangle(c.width, c.height), TexturePixelKind::RGBA8, chain,
                                     std::uint32_t(c.levels.size()))
                .value());
        const TextureRenderData* gpu = cache.get(backend, picture);
        ASSERT_NE(gpu, nullptr);
        // The downcast holds because the server was opened with the OpenGL kind only.
        const GLuint id = static_cast<const quarn_gl::GlTexture&>(*gpu->texture).id();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            SCOPED_TRACE(l);
            // Sizes are asked for level by level, since a wrong size would shift the texels that
            // follow. Zero is no valid level size, so a query that writes nothing fails the
            // checks.
            GLint width = 0, height = 0;
            glGetTextureLevelParameteriv(id, GLint(l), GL_TEXTURE_WIDTH, &width);
            glGetTextureLevelParameteriv(id, GLint(l), GL_TEXTURE_HEIGHT, &height);
            EXPECT_EQ(width, c.levels[l].first);
            EXPECT_EQ(height, c.levels[l].second);
            std::vector<std::uint8_t> texels(levels[l].size());
            glGetTextureImage(id, GLint(l), GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size()), texels.data());
            EXPECT_EQ(texels, levels[l]);
        }
        // Starts at -1 so that a query that writes nothing cannot match. GL's own default is 1000,
        // so the expected last index, 2 for 4 x 2, shows that the upload set the limit.
        GLint max_level = -1;
        glGetTextureParameteriv(id, GL_TEXTURE_MAX_LEVEL, &max_level);
        EXPECT_EQ(max_level, GLint(levels.size()) - 1);
    }
}

#undef GL_RENDERER_TEST_SERVER

}  // namespace gl_renderer_test
