// Textures, frame buffers, draws and reads on a real context.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl::gl_frame_buffer_test {

using quarn::GpuPixelFormat;
using quarn::TextureShape;

// Gives the test a server of its own under the name var. It has to be a macro: FAIL and GTEST_SKIP
// return from the function they stand in, and the owning variable must live until the test ends.
// Without a context the test is skipped, except where the CI variable is set, where it fails so
// that a broken setup does not pass unnoticed.
#define GL_FRAME_BUFFER_TEST_SERVER(var)                                        \
    std::string var##_why;                                                      \
    const GlKind var##_kinds[] = {GlKind::OpenGL};                              \
    auto var##_own = test::own_server(var##_kinds, &var##_why);                 \
    if (!var##_own) {                                                           \
        if (std::getenv("CI")) FAIL() << "no OpenGL context: " << var##_why;    \
        GTEST_SKIP() << "no OpenGL context: " << var##_why;                     \
    }                                                                           \
    GlGraphicsServer& var = *var##_own->server

// Texel bytes every format stores unchanged: floats and packed floats are
// kept finite, depth within 0 to 1.
std::vector<std::uint8_t> texel_bytes(GpuPixelFormat format, std::size_t size) {
    const PixelFormatInfo& info = pixel_format_info(format);
    std::vector<std::uint8_t> bytes(size);
    // An odd multiplier runs through all 256 byte values before repeating, so shifted or swapped
    // bytes show up in the comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 37 + 11);
    if (info.type == GL_FLOAT) {
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            // Every value lies from 0 to just under 1, such as 4 / 97 at byte 4. That range also
            // suits depth formats.
            const float v = float(i % 97) / 97.0f;
            std::memcpy(&bytes[i], &v, 4);
        }
    } else if (info.type == GL_HALF_FLOAT) {
        // The odd bytes are the high ones on a little-endian machine. The mask clears the sign and
        // the exponent's top and bottom bits, leaving an exponent of at most 14 of 31. Infinities
        // and NaNs, which might not come back bit for bit, cannot arise.
        for (std::size_t i = 1; i < size; i += 2) bytes[i] &= 0x3B;  // exponent below all ones
    } else if (info.type == GL_UNSIGNED_INT_10F_11F_11F_REV) {
        for (std::size_t i = 0; i + 4 <= size; i += 4) {
            std::uint32_t v;
            std::memcpy(&v, &bytes[i], 4);
            // The two 11-bit fields end at bits 10 and 21 and the 10-bit field at bit 31. With the
            // top bit clear, an exponent cannot be all ones, so each channel stays finite.
            v &= ~((1u << 10) | (1u << 21) | (1u << 31));  // each exponent's top bit
            std::memcpy(&bytes[i], &v, 4);
        }
    }
    return bytes;
}

TEST(GlTexture, EveryUncompressedFormatReadsBackAsUploaded) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    // Walks the enumeration by its numeric values. Formats placed after RGB10A2 are not covered
    // unless this bound moves with them.
    for (std::uint32_t f = 0; f <= std::uint32_t(GpuPixelFormat::RGB10A2); ++f) {
        const auto format = GpuPixelFormat(f);
        const PixelFormatInfo& info = pixel_format_info(format);
        if (info.compressed) continue;
        SCOPED_TRACE(testing::Message() << "format " << f);
        // An odd width makes rows of one-, two- or three-byte texels end off a four-byte boundary,
        // so a wrong row alignment on upload changes the data.
        const TextureShape shape = TextureShape::rectangle(3, 5);
        const std::vector<std::uint8_t> data = texel_bytes(format, texture_byte_size(shape, format, 1));
        auto texture = server.create_texture(quarn::TextureSpec{"T", shape, format, 1, 0, 0, data});
        ASSERT_TRUE(texture.has_value()) << texture.error().to_string();
        std::vector<std::uint8_t> back(data.size(), 0);
        // Rows are read without padding, to match the tightly packed source. With the default
        // alignment of 4, a row of three one-byte texels would take 4 bytes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reads the texture by name, without binding it, so the server's record of bindings stays
        // true. The size passed lets GL refuse with an error, caught by the next check, instead of
        // writing beyond the vector.
        glGetTextureImage(static_cast<GlTexture&>(**texture).id(), 0, info.format, info.type, GLsizei(back.size()),
                          back.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(back, data);
    }
}

// A quad of two triangles or one triangle, drawn with a program whose
// fragment stage the test gives.
struct Scene {
    // Held by reference, so a scene must not outlive its server.
    GlGraphicsServer& server;
    std::shared_ptr<quarn::BackendProgram> program;
    std::shared_ptr<quarn::BackendGeometryBuffer> geometry;

    // Corners are x, y pairs in clip space, three pairs to a triangle. If the program or the
    // geometry cannot be made, the failure is recorded and the pointer stays null, which is why
    // tests assert both before drawing.
    Scene(GlGraphicsServer& s, std::string_view fragment, std::span<const quarn::ShaderResourceSpec> resources,
          std::vector<float> corners)
        : server(s) {
        constexpr std::string_view vertex =
            "layout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
        auto p = server.create_program("Scene", vertex, 0, fragment, 0, resources);
        if (!p) ADD_FAILURE() << p.error().to_string();
        else program = *p;
        quarn::GeometrySpec spec;
        spec.name = "Scene";
        quarn::VertexBufferSpec vb;
        std::vector<std::uint8_t> bytes(corners.size() * sizeof(float));
        std::memcpy(bytes.data(), corners.data(), bytes.size());
        vb.data = std::move(bytes);
        // Two floats per vertex, matching the vec2 at location 0 in the vertex stage.
        vb.element_size = 8;
        vb.attributes = {quarn::AttributeSpec{0, quarn::AttributeType::Float, 2, false, 0}};
        spec.buffers.push_back(vb);
        std::vector<quarn::TriangleIndices> triangles;
        // Half the number of floats is the number of vertices. Six floats give three vertices and
        // the one triangle 0, 1, 2. Vertices are not shared between triangles, and a remainder of
        // fewer than three is left out.
        for (std::uint32_t i = 0; i + 2 < corners.size() / 2; i += 3) triangles.push_back({i, i + 1, i + 2});
        spec.elements = quarn::ElementSpec::triangles(triangles);
        auto g = server.create_geometry_buffer(spec);
        if (!g) ADD_FAILURE() << g.error().to_string();
        else geometry = *g;
    }

    // Culling and depth testing are off, so neither the winding of the corners nor a missing depth
    // attachment affects what is drawn.
    static quarn::DrawState state() {
        quarn::DrawState s;
        s.cull_face.reset();
        s.depth_test.reset();
        return s;
    }
};

// Makes a one-attachment colour target. Either failure is recorded and gives null, so callers
// check the pointer before use.
std::shared_ptr<quarn::BackendFrameBuffer> color_target(GlGraphicsServer& server, GpuPixelFormat format,
                                                        std::uint32_t width, std::uint32_t height) {
    auto texture = server.create_2d_render_target("Target", format, width, height);
    if (!texture) {
        ADD_FAILURE() << texture.error().to_string();
        return nullptr;
    }
    auto fb = server.create_frame_buffer(
        std::nullopt, {quarn::FrameAttachment{quarn::AttachmentRole::Color, *texture, 0, quarn::CubeFace::PositiveX}});
    if (!fb) ADD_FAILURE() << fb.error().to_string();
    return fb ? *fb : nullptr;
}

TEST(GlFrameBuffer, TargetsOfEveryKindAreComplete) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    auto depth = server.create_2d_render_target("Shadow", GpuPixelFormat::D32F, 16, 16);
    ASSERT_TRUE(depth.has_value());
    auto shadow = server.create_frame_buffer(
        quarn::FrameAttachment{quarn::AttachmentRole::Depth, *depth, 0, quarn::CubeFace::PositiveX}, {});
    EXPECT_TRUE(shadow.has_value()) << shadow.error().to_string();

    auto cube = server.create_cube_render_target("Probe", GpuPixelFormat::RGBA16F, 8);
    ASSERT_TRUE(cube.has_value());
    auto probe = server.create_frame_buffer(
        std::nullopt, {quarn::FrameAttachment{quarn::AttachmentRole::Color, *cube, 0, quarn::CubeFace::NegativeZ}});
    ASSERT_TRUE(probe.has_value()) << probe.error().to_string();
    (*probe)->set_cubemap_face(0, quarn::CubeFace::PositiveY, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The attachment was created with NegativeZ. The stored description must follow the new face,
    // not just the GL attachment.
    EXPECT_EQ((*probe)->color_attachments()[0].cube_face, quarn::CubeFace::PositiveY);
}

TEST(GlFrameBuffer, UnsignedTargetIsClearedWithIntegers) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    auto fb = color_target(server, GpuPixelFormat::R32UI, 2, 2);
    ASSERT_NE(fb, nullptr);
    // Integer targets need an integer clear, since a float clear leaves their contents undefined
    // in GL. The red byte 1 must arrive as the integer 1 and not as 1 / 255. Four pixels of one
    // 32-bit channel are the 16 bytes checked below.
    fb->clear({0, 0, 2, 2}, quarn::Rgba8{1, 2, 3, 4}, std::nullopt, std::nullopt);
    auto pixels = fb->read_pixels(quarn::ReadTarget::Color, 0);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->size(), 16u);
    std::uint32_t first = 0;
    std::memcpy(&first, pixels->data(), 4);
    EXPECT_EQ(first, 1u);
}

// Lower-left half of a 4 x 4 target, away from the pixel centres on the
// diagonal, sampling a one-texel luminance texture.
TEST(GlFrameBuffer, TriangleDrawnIntoATargetReadsBack) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    // The slot 3 given here must equal the slot in the texture binding further down, which is how
    // the sampler named grey gets its texture.
    const std::vector<quarn::ShaderResourceSpec> resources{
        {quarn::InternedString("grey"), quarn::ShaderTextureResource{quarn::SamplerShape::Sampler2D}, 3},
    };
    // The slanted edge runs along x + y = -0.1 in clip space. Pixel centres with x + y = 3 in
    // pixel units sum to 0 there and fall outside, while those with 2 sum to -0.5 and fall inside.
    // Corners at 1.0 would put the edge right through the centres, where coverage hangs on the
    // rasteriser's tie rule.
    Scene scene(server, "out vec4 color;\nvoid main() { color = texture(grey, vec2(0.5)); }\n", resources,
                {-1.0f, -1.0f, 0.9f, -1.0f, -1.0f, 0.9f});
    ASSERT_TRUE(scene.program && scene.geometry);
    auto grey = server.create_texture(
        quarn::TextureSpec{"Grey", TextureShape::rectangle(1, 1), GpuPixelFormat::L8, 1, 0, 0, std::vector<std::uint8_t>{200}});
    ASSERT_TRUE(grey.has_value());
    quarn::SamplerSpec sampling;
    // Nearest filtering without mipmaps suits a texture that has a single level and a single
    // texel.
    sampling.min_filter = quarn::TextureMinificationFilter::Nearest;
    sampling.mag_filter = quarn::TextureMagnificationFilter::Nearest;
    auto sampler = server.create_sampler(sampling);
    ASSERT_TRUE(sampler.has_value());

    auto fb = color_target(server, GpuPixelFormat::RGBA8, 4, 4);
    ASSERT_NE(fb, nullptr);
    // Cleared to alpha 0, so an untouched pixel differs from a drawn one in alpha too.
    fb->clear({0, 0, 4, 4}, quarn::Rgba8{0, 0, 0, 0}, std::nullopt, std::nullopt);
    const std::vector<quarn::GpuBindingGroup> groups{
        {{quarn::GpuBinding{quarn::GpuTextureBinding{*grey, *sampler, 3}}}}};
    auto drawn = fb->draw(*scene.geometry, {0, 0, 4, 4}, *scene.program, Scene::state(), groups, {quarn::DrawRange::All{}});
    ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
    EXPECT_EQ(drawn->triangles, 1u);

    auto pixels = fb->read_pixels(quarn::ReadTarget::Color, 0);
    ASSERT_TRUE(pixels.has_value());
    ASSERT_EQ(pixels->size(), 64u);
    // Luminance reads as grey where the context can swizzle.
    const bool swizzle = server.gl.has_extension("GL_ARB_texture_swizzle");
    // The luminance value sits in the red channel. Swizzling copies it into green and blue.
    // Without the extension those two read 0, and alpha is 1, or 255, in both cases.
    const std::uint8_t g = swizzle ? 200 : 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            // Rows follow each other without padding, four bytes to a pixel. Row 0 is the bottom
            // one, as GL returns it, which is where the triangle's right angle lies.
            const std::uint8_t* p = pixels->data() + (y * 4 + x) * 4;
            const std::vector<std::uint8_t> got(p, p + 4);
            if (x + y <= 2) EXPECT_EQ(got, (std::vector<std::uint8_t>{200, g, g, 255}));
            else EXPECT_EQ(got, (std::vector<std::uint8_t>{0, 0, 0, 0}));
        }
    }
}

TEST(GlReadBack, AsynchronousReadEqualsTheDirectOne) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    // The colour changes with position: one pixel further is 1 / 128, about two steps of an 8-bit
    // channel, so a shifted or flipped copy would not compare equal. The triangle reaches out to 3
    // and so covers the whole viewport, whose far corner (1, 1) lies on its slanted edge.
    Scene scene(server, "out vec4 color;\nvoid main() { color = vec4(gl_FragCoord.xy / 128.0, 0.25, 1.0); }\n", {},
                {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f});
    ASSERT_TRUE(scene.program && scene.geometry);
    auto fb = color_target(server, GpuPixelFormat::RGBA8, 128, 128);
    ASSERT_NE(fb, nullptr);
    ASSERT_TRUE(fb->draw(*scene.geometry, {0, 0, 128, 128}, *scene.program, Scene::state(), {}, {quarn::DrawRange::All{}}));
    const auto direct = fb->read_pixels(quarn::ReadTarget::Color, 0);
    ASSERT_TRUE(direct.has_value());
    ASSERT_EQ(direct->size(), 65'536u);

    // Four bytes per pixel for 16,384 pixels, which is 128 x 128, make the same 65,536 bytes as
    // the direct read.
    auto reader = server.create_async_read_buffer("Occlusion", 4, 16'384);
    ASSERT_TRUE(reader.has_value());
    ASSERT_TRUE((*reader)->schedule_pixels_transfer(*fb, 0, std::nullopt));
    // A second transfer is accepted while the first is still pending. One successful try_read
    // below then leaves no request running.
    ASSERT_TRUE((*reader)->schedule_pixels_transfer(*fb, 0, std::nullopt));
    EXPECT_TRUE((*reader)->is_request_running());
    // Past glFinish the fence has been passed.
    server.finish();
    // The read does not wait, so it could come back empty if the GPU were still busy. The finish
    // before it is what makes a result certain here.
    const auto pixels = (*reader)->try_read();
    ASSERT_TRUE(pixels.has_value());
    EXPECT_FALSE((*reader)->is_request_running());
    EXPECT_TRUE(*pixels == *direct);

    // A 64 x 64 target yields 64 x 64 x 4 = 16,384 bytes, which is not the reader's 65,536. The
    // size must match exactly, so a smaller frame buffer is refused with an error, not partly
    // filled.
    auto small = color_target(server, GpuPixelFormat::RGBA8, 64, 64);
    auto refused = (*reader)->schedule_pixels_transfer(*small, 0, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().to_string().find("Pixel buffer size 65536 does not match the size 16384"),
              std::string::npos);
}

// Odd-width rows of three bytes come back tightly packed.
TEST(GlReadBack, OddWidthRowsArePacked) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    auto fb = color_target(server, GpuPixelFormat::RGB8, 3, 3);
    ASSERT_NE(fb, nullptr);
    // Red and blue differ from green, so a padding byte or a one-byte slip would shift the
    // pattern. A row is 9 bytes, 27 in total, where rows padded to four bytes would take 12 each.
    fb->clear({0, 0, 3, 3}, quarn::Rgba8{255, 0, 255, 255}, std::nullopt, std::nullopt);
    const auto pixels = fb->read_pixels(quarn::ReadTarget::Color, 0);
    ASSERT_TRUE(pixels.has_value());
    std::vector<std::uint8_t> magenta;
    for (int i = 0; i < 9; ++i) magenta.insert(magenta.end(), {255, 0, 255});
    EXPECT_EQ(*pixels, magenta);
}

// The shared library's results, evaluated by the GPU into one float pixel.
TEST(GlShaderLibrary, FunctionsComputeWhatTheyAreNamedFor) {
    GL_FRAME_BUFFER_TEST_SERVER(server);
    struct Case {
        // Placed inside main() as it stands. Its source declares no S_ function, so those must
        // come from what create_program adds to the fragment stage.
        const char* body;  // assigns color
        // One value per colour channel. Where a body yields fewer than four results, it fills the
        // rest with 0.0 and the entry here repeats that.
        std::array<float, 4> expected;
    };
    // Expected values follow from simple inputs. The first quadratic has roots 1 and 2, and the
    // second has none, so a and b must come back as 0 and not keep their 7. A ray along z meets a
    // unit sphere centred at 5 at distances 4 and 6. Turning (1, 0) by a quarter gives (0, -1),
    // which is clockwise, and index 10 at width 4 is column 2, row 2. The sRGB cases include 0.001
    // for the linear part of the curve, 0.001 x 12.92 = 0.01292, and leave alpha alone.
    const Case cases[] = {
        {"float a, b; bool ok = S_SolveQuadraticEq(1.0, -3.0, 2.0, a, b); color = vec4(a, b, float(ok), 0.0);",
         {1, 2, 1, 0}},
        {"float a = 7.0, b = 7.0; bool ok = S_SolveQuadraticEq(1.0, 0.0, 1.0, a, b); color = vec4(a, b, float(ok), 0.0);",
         {0, 0, 0, 0}},
        {"float a, b; bool ok = S_RaySphereIntersection(vec3(0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 5.0), 1.0, a, b);"
         " color = vec4(a, b, float(ok), 0.0);",
         {4, 6, 1, 0}},
        {"color = vec4(S_LightDistanceAttenuation(1.0, 2.0), S_LightDistanceAttenuation(3.0, 2.0),"
         " S_GeometrySchlickGGX(0.5, 1.0), S_DistributionGGX(vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, 1.0), 1.0));",
         {0.75f, 0.0f, 2.0f / 3.0f, 1.0f / 3.14159f}},
        {"color = vec4(S_Project(vec3(1.0, 2.0, 3.0), mat4(1.0)), S_UnProject(vec3(0.75), mat4(1.0)).x);",
         {1.0f, 1.5f, 2.0f, 0.5f}},
        {"color = vec4(S_FresnelSchlick(0.0, vec3(0.04)).x, S_FresnelSchlick(1.0, vec3(0.04)).x,"
         " S_InScatter(vec3(0.0), vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), 2.0), S_Luminance(vec3(1.0)));",
         {1.0f, 0.04f, 1.1071487f, 1.0f}},
        {"vec3 n = vec3(0.0, 0.0, 1.0); TPBRContext c = TPBRContext(vec3(1.0), n, n, n, 0.0, 0.5, vec3(1.0));"
         " color = vec4(S_PBR_CalculateLight(c), 0.0);",
         {0.356495f, 0.356495f, 0.356495f, 0.0f}},
        {"color = vec4(S_RotateVec2(vec2(1.0, 0.0), PI / 2.0), vec2(S_LinearIndexToPosition(10, 4)));",
         {0.0f, -1.0f, 2.0f, 2.0f}},
        {"color = S_LinearToSRGB(vec4(0.5, 0.001, 1.0, 0.3));", {0.735357f, 0.01292f, 1.0f, 0.3f}},
        {"color = S_SRGBToLinear(vec4(0.735357, 0.01292, 1.0, 0.3));", {0.5f, 0.001f, 1.0f, 0.3f}},
        {"color = vec4(S_ConvertRgbToYxy(vec3(1.0)), S_ConvertXyzToRgb(S_ConvertRgbToXyz(vec3(0.25))).g);",
         {1.0f, 0.312727f, 0.329023f, 0.25f}},
        {"color = vec4(S_ConvertYxyToRgb(S_ConvertRgbToYxy(vec3(0.2, 0.4, 0.6))), 0.0);", {0.2f, 0.4f, 0.6f, 0.0f}},
    };
    // A float format stores results outside 0 to 1, such as 6 or -1, without clamping. The single
    // pixel holds the four results in 16 bytes.
    auto fb = color_target(server, GpuPixelFormat::RGBA32F, 1, 1);
    ASSERT_NE(fb, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Every case compiles its own program. The oversized triangle covers the one pixel, so the
        // target needs no clear between cases: each draw overwrites the previous result.
        Scene scene(server, std::string("out vec4 color;\nvoid main() { ") + c.body + " }\n", {},
                    {-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f});
        ASSERT_TRUE(scene.program && scene.geometry);
        ASSERT_TRUE(fb->draw(*scene.geometry, {0, 0, 1, 1}, *scene.program, Scene::state(), {}, {quarn::DrawRange::All{}}));
        const auto pixel = fb->read_pixels(quarn::ReadTarget::Color, 0);
        ASSERT_TRUE(pixel.has_value());
        std::array<float, 4> got{};
        std::memcpy(got.data(), pixel->data(), 16);
        // The tolerance allows for differences in GPU arithmetic and for expected values rounded
        // to about six digits.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4f) << i;
    }
}

#undef GL_FRAME_BUFFER_TEST_SERVER

}  // namespace quarn_gl::gl_frame_buffer_test
