/*
 * Checks textures and samplers through the GL calls they cause. A recorder stands in for GL and
 * keeps each call as text; a test builds a server on it, does one operation, takes the recorded
 * calls and looks for the text it expects. The server's memory counter and its cache of texture
 * units are read as well, since uploads must leave both correct on success and on refusal. The
 * size table at the top needs no server and gives the byte counts that later tests rely on.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl::texture_test {

using gl_recorder::call;
using quarn::GpuPixelFormat;
using quarn::TextureShape;
using Calls = std::vector<std::string>;

// The whole text has to match, so a call with one different argument does not count as found.
bool has(const Calls& calls, const std::string& c) { return std::find(calls.begin(), calls.end(), c) != calls.end(); }

// Base level 0 and maximum level 1000 leave the mip count as the only limit on the level range.
// Without data, a texture only gets its storage.
quarn::TextureSpec spec(TextureShape shape, GpuPixelFormat format, std::uint32_t mip_count,
                        std::optional<std::vector<std::uint8_t>> data = std::nullopt) {
    return quarn::TextureSpec{"T", shape, format, mip_count, 0, 1000, std::move(data)};
}

TEST(TextureSize, LevelsHalveDownToOneTexelAndCubesCountSixFaces) {
    struct Case {
        TextureShape shape;
        GpuPixelFormat format;
        std::uint32_t mip_count;
        std::uint64_t bytes;
    };
    // Worked sizes: nine levels from 256 x 256 hold 87381 texels, times 4 bytes. DXT1 takes 8
    // bytes for each 4 x 4 block, so 8 x 8 and its next level give 32 + 8, and 6 x 6 rounds up to
    // 2 x 2 blocks. The cube is 6 * (4 + 1) * 4 = 120. A mip count of 0 counts as one level, and
    // the rows of 9 bytes in the 3 x 3 RGB8 case are not padded.
    const Case cases[] = {
        {TextureShape::rectangle(256, 256), GpuPixelFormat::RGBA8, 9, 349'524},
        // Oblong: the shorter side stays at one texel while the longer halves.
        {TextureShape::rectangle(4, 1), GpuPixelFormat::R8, 3, 7},
        {TextureShape::rectangle(2, 8), GpuPixelFormat::RGBA8, 4, 4 * (16 + 4 + 2 + 1)},
        {TextureShape::volume(4, 2, 1), GpuPixelFormat::R8, 3, 8 + 2 + 1},
        {TextureShape::rectangle(8, 8), GpuPixelFormat::DXT1RGB, 2, 40},
        {TextureShape::rectangle(6, 6), GpuPixelFormat::DXT1RGB, 1, 32},
        {TextureShape::cube(2), GpuPixelFormat::RGBA8, 2, 120},
        {TextureShape::rectangle(3, 3), GpuPixelFormat::RGB8, 0, 27},
        {TextureShape::line(8), GpuPixelFormat::RG16F, 2, 48},
        {TextureShape::volume(8, 8, 8), GpuPixelFormat::DXT5, 1, 128},
        {TextureShape::rectangle(2, 2), GpuPixelFormat::R11G11B10F, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format) << " x" << c.mip_count);
        EXPECT_EQ(texture_byte_size(c.shape, c.format, c.mip_count), c.bytes);
    }
}

// The recorder is declared first because the server is built from it. Members are destroyed in
// reverse order, so the calls a dying server makes still find their recorder.
struct Rig {
    gl_recorder::Scope gl;
    std::shared_ptr<GlGraphicsServer> server = gl.server();

    // A failed creation is reported as a test failure here and gives null, so a caller that
    // expects success need not check the error itself.
    std::shared_ptr<quarn::BackendTexture> make(quarn::TextureSpec s) {
        auto t = server->create_texture(std::move(s));
        if (!t) ADD_FAILURE() << t.error().to_string();
        return t ? *t : nullptr;
    }
};

TEST(Texture, DataOfTheWrongSizeIsRefusedAndLeavesTheTextureAsItWas) {
    Rig rig;
    auto refused = rig.server->create_texture(
        spec(TextureShape::rectangle(256, 256), GpuPixelFormat::RGBA8, 9, std::vector<std::uint8_t>(349'523)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "Texture has invalid data (insufficent size): expected 349524, actual: 349523");
    // The new name went back to GL and nothing is counted.
    EXPECT_TRUE(has(rig.gl.take(), call("DeleteTextures", 1)));
    // The counter changes only once an upload has passed its size check and got a binding.
    EXPECT_EQ(rig.server->memory_usage().textures, 0u);

    auto texture = rig.make(spec(TextureShape::rectangle(4, 4), GpuPixelFormat::RGBA8, 1));
    // One byte short of 8 * 8 * 1 = 64. The size check comes before any change, so shape, format
    // and the counted 4 * 4 * 4 = 64 bytes remain those of the first upload.
    auto again = texture->set_data(TextureShape::rectangle(8, 8), GpuPixelFormat::R8, 1, std::vector<std::uint8_t>(63));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(texture->kind(), TextureShape::rectangle(4, 4));
    EXPECT_EQ(texture->pixel_kind(), GpuPixelFormat::RGBA8);
    EXPECT_EQ(rig.server->memory_usage().textures, 64u);
}

TEST(Texture, LevelRangeIsClampedToTheMipCount) {
    Rig rig;
    // Five levels make 4 the last one. The maximum goes from 20 to 4 first, then the base from 7
    // to that maximum.
    auto s = spec(TextureShape::rectangle(16, 16), GpuPixelFormat::RGBA8, 5);
    s.max_level = 20;
    s.base_level = 7;
    auto texture = rig.make(s);
    const Calls calls = rig.gl.take();
    EXPECT_TRUE(has(calls, call("TexParameteri", GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 4)));
    EXPECT_TRUE(has(calls, call("TexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 4)));
    // A render target asks for level 1000 of one level: it gets 0.
    auto target = rig.server->create_2d_render_target("RT", GpuPixelFormat::RGBA8, 4, 4);
    ASSERT_TRUE(target.has_value());
    EXPECT_TRUE(has(rig.gl.take(), call("TexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0)));
}

// Cube levels hold their six faces in +X ... -Z order, level after level.
TEST(Texture, CubeFacesTakeTheirBytesInOrder) {
    Rig rig;
    // The replacement function below must convert to a plain function pointer, so its lambda
    // cannot capture and reaches these through static storage.
    static const std::uint8_t* base = nullptr;
    static std::vector<std::string> uploads;
    // Statics outlive the test body, so a repeated run would otherwise still see the earlier
    // uploads.
    uploads.clear();
    GlFunctions& fn = rig.server->gl.fn;
    // Records where each face's bytes start as a distance from the beginning of the data, which
    // shows both the order and the size of the steps.
    fn.TexImage2D = [](gl::Enum target, gl::Int level, gl::Int, gl::Sizei w, gl::Sizei h, gl::Int, gl::Enum, gl::Enum,
                       const void* pixels) {
        uploads.push_back(call("TexImage2D", target, level, w, h, static_cast<const std::uint8_t*>(pixels) - base));
    };
    std::vector<std::uint8_t> data(120);
    // Taken before the vector is moved. A move keeps the buffer, so the pointer stays valid for
    // the offsets as long as the data is moved, not copied, on its way to the upload.
    base = data.data();
    rig.make(spec(TextureShape::cube(2), GpuPixelFormat::RGBA8, 2, std::move(data)));
    // Two levels of six faces. A 2 x 2 face is 16 bytes, so the sixth starts at 80 and level 1 at
    // 96; its faces are 4 bytes each, which puts the last at 96 + 5 * 4 = 116.
    ASSERT_EQ(uploads.size(), 12u);
    EXPECT_EQ(uploads[0], call("TexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, 2, 2, 0));
    EXPECT_EQ(uploads[5], call("TexImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, 2, 2, 80));
    EXPECT_EQ(uploads[6], call("TexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X, 1, 1, 1, 96));
    EXPECT_EQ(uploads[11], call("TexImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 1, 1, 1, 116));
}

TEST(Texture, CompressedFormatsNeedData) {
    Rig rig;
    auto t = rig.server->create_texture(spec(TextureShape::rectangle(8, 8), GpuPixelFormat::DXT5, 1));
    ASSERT_FALSE(t.has_value());
    EXPECT_TRUE(t.error().is<quarn::GraphicsError::EmptyTextureData>());
    // Uncompressed storage is allocated for every level; an oblong chain
    // ends in a 1 x 1 level, as GL needs for a complete texture.
    rig.gl.take();
    rig.make(spec(TextureShape::rectangle(4, 1), GpuPixelFormat::R8, 3));
    const Calls calls = rig.gl.take();
    // Rows of this one-byte format are 4, 2 and 1 bytes long. GL's default alignment of 4 would
    // take the shorter rows as padded.
    EXPECT_TRUE(has(calls, call("PixelStorei", GL_UNPACK_ALIGNMENT, 1)));
    EXPECT_TRUE(has(calls, call("TexImage2D", GL_TEXTURE_2D, 1, GL_R8, 2, 1, 0, GL_RED, GL_UNSIGNED_BYTE, 0)));
    EXPECT_TRUE(has(calls, call("TexImage2D", GL_TEXTURE_2D, 2, GL_R8, 1, 1, 0, GL_RED, GL_UNSIGNED_BYTE, 0)));
}

// L8 must show red in all three colour channels with alpha one; LA8 takes its alpha from green,
// the second stored channel.
TEST(Texture, LuminanceSwizzleOnlyWithTheExtension) {
    for (bool extension : {true, false}) {
        gl_recorder::Scope gl;
        // Added before the server is made, so the list is complete whenever the server reads it.
        if (extension) gl.recorder.extensions.push_back("GL_ARB_texture_swizzle");
        auto server = gl.server();
        ASSERT_TRUE(server->create_texture(spec(TextureShape::rectangle(1, 1), GpuPixelFormat::L8, 1)));
        ASSERT_TRUE(server->create_texture(spec(TextureShape::rectangle(1, 1), GpuPixelFormat::LA8, 1)));
        const Calls calls = gl.take();
        // Compared with the flag rather than just expected, so the call has to be absent when the
        // extension is.
        EXPECT_EQ(has(calls, call("TexParameteriv", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, GL_RED, GL_RED, GL_RED, GL_ONE)),
                  extension);
        EXPECT_EQ(has(calls, call("TexParameteriv", GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, GL_RED, GL_RED, GL_RED,
                                  GL_GREEN)),
                  extension);
    }
}

TEST(Texture, MemoryCounterFollowsUploadsAndReleases) {
    Rig rig;
    auto texture = rig.make(spec(TextureShape::rectangle(4, 4), GpuPixelFormat::RGBA8, 1));
    EXPECT_EQ(rig.server->memory_usage().textures, 64u);
    // The old 64 bytes leave the counter as the new 8 * 8 * 4 = 256 enter it; they do not add up
    // to 320.
    ASSERT_TRUE(texture->set_data(TextureShape::rectangle(8, 8), GpuPixelFormat::RGBA8, 1, std::nullopt));
    EXPECT_EQ(rig.server->memory_usage().textures, 256u);
    texture.reset();
    EXPECT_EQ(rig.server->memory_usage().textures, 0u);
}

// Uploads use the lowest unit with nothing bound and leave it empty.
TEST(Texture, TemporaryBindingTakesTheLowestEmptyUnit) {
    Rig rig;
    // Fills units 0 to 4, which leaves 5 as the lowest empty one.
    for (std::uint32_t unit = 0; unit < 5; ++unit) rig.server->set_texture(unit, GL_TEXTURE_2D, 100 + unit);
    auto texture = rig.make(spec(TextureShape::rectangle(1, 1), GpuPixelFormat::RGBA8, 1));
    const Calls calls = rig.gl.take();
    EXPECT_TRUE(has(calls, call("ActiveTexture", GL_TEXTURE0 + 5)));
    auto state = rig.server->inner_state.borrow();
    // The occupied units must still hold their own names after the upload.
    for (std::uint32_t unit = 0; unit < 5; ++unit)
        EXPECT_EQ(state->texture_units[unit].slots[0].texture, 100 + unit);
    EXPECT_TRUE(state->texture_units[5].is_empty());
}

TEST(Texture, NoFreeUnitIsReportedNotIgnored) {
    Rig rig;
    auto texture = rig.make(spec(TextureShape::rectangle(4, 4), GpuPixelFormat::RGBA8, 1));
    // The units are filled through the 3D target although the uploads are 2D: a unit with anything
    // bound to any target is not free. The texture above has to exist before this, as its own
    // upload needs a unit.
    for (std::uint32_t unit = 0; unit < kTextureUnitCount; ++unit)
        rig.server->set_texture(unit, GL_TEXTURE_3D, 100 + unit);
    auto created = rig.server->create_texture(spec(TextureShape::rectangle(1, 1), GpuPixelFormat::RGBA8, 1));
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().to_string(), "Custom error: Texture units limit exceeded!");
    auto again = texture->set_data(TextureShape::rectangle(2, 2), GpuPixelFormat::RGBA8, 1, std::nullopt);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().to_string(), "Custom error: Texture units limit exceeded!");
    // The upload had already taken over the 2 x 2 shape to pick a target, and must put the old one
    // back when no unit is free.
    EXPECT_EQ(texture->kind(), TextureShape::rectangle(4, 4));

    // Mipmap generation returns nothing, so its failure can only be seen in the log. The capture
    // has to be in place before the call.
    quarn::log::Capture log;
    rig.gl.take();
    rig.server->generate_mipmap(texture);
    EXPECT_TRUE(log.contains("Texture units limit exceeded!"));
    EXPECT_FALSE(has(rig.gl.take(), call("GenerateMipmap", GL_TEXTURE_2D)));
}

TEST(Texture, MipmapGenerationSetsTheLevelCount) {
    struct Case {
        TextureShape shape;
        gl::Int max_level;
    };
    // The value sent is the number of levels in a full chain for the longest side: 512 gives 10,
    // and a depth of 300 halves eight times before reaching 1, giving 9. A texture with no extent
    // gives 0.
    const Case cases[] = {
        {TextureShape::rectangle(512, 256), 10},
        {TextureShape::rectangle(1, 1), 1},
        {TextureShape::volume(4, 8, 300), 9},
        {TextureShape::volume(0, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_level);
        Rig rig;
        auto texture = rig.make(spec(c.shape, GpuPixelFormat::RGBA8, 1));
        // Throws away the calls of the creation, which sets the same two parameters.
        rig.gl.take();
        rig.server->generate_mipmap(texture);
        const gl::Enum target = to_gl(c.shape.kind);
        const Calls calls = rig.gl.take();
        EXPECT_TRUE(has(calls, call("TexParameteri", target, GL_TEXTURE_BASE_LEVEL, 0)));
        EXPECT_TRUE(has(calls, call("TexParameteri", target, GL_TEXTURE_MAX_LEVEL, c.max_level)));
        // The temporary binding ends last, and the unit cache has to agree with GL that the unit
        // is empty.
        EXPECT_EQ(calls.back(), call("BindTexture", target, 0));
        EXPECT_TRUE(rig.server->inner_state.borrow()->texture_units[0].is_empty());
    }
}

TEST(Sampler, AnisotropyIsClampedToOneThroughSixteen) {
    // Each value gets its own rig, so the sampler's name is 1 every time.
    for (auto [given, sent] : {std::pair{0.0f, 1.0f}, {64.0f, 16.0f}, {4.0f, 4.0f}}) {
        Rig rig;
        quarn::SamplerSpec s;
        s.anisotropy = given;
        auto sampler = rig.server->create_sampler(s);
        ASSERT_TRUE(sampler.has_value());
        const Calls calls = rig.gl.take();
        EXPECT_TRUE(has(calls, call("SamplerParameterf", 1, 0x84FE, sent)));
        // Creation starts with a new name and ends with no sampler on unit 0; the parameters are
        // set in between.
        EXPECT_EQ(calls.front(), call("GenSamplers", 1));
        EXPECT_EQ(calls.back(), call("BindSampler", 0, 0));
        EXPECT_EQ(static_cast<GlSampler&>(**sampler).debug_text(), "GlSampler { state: (Weak), id: 1 }");
    }
}

// A CPU rasterizer's anisotropic filter walks the pixel's whole footprint, so
// far surfaces stalled whole frames for seconds: it samples isotropically.
TEST(Sampler, AnisotropyIsClampedAndOffOnCpuRasterizers) {
    constexpr gl::Enum kMaxAnisotropy = 0x84FE;
    struct Case {
        const char* renderer;
        float asked;
        float sent;
    };
    const Case cases[] = {
        {"AMD Radeon RX 6600", 16.0f, 16.0f},
        {"AMD Radeon RX 6600", 64.0f, 16.0f},
        {"AMD Radeon RX 6600", 0.0f, 1.0f},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 16.0f, 1.0f},
        {"softpipe", 8.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.renderer << " " << c.asked);
        gl_recorder::Scope gl;
        // Set before the server is made, like the extension list above, so that the server sees
        // this renderer from the start.
        gl.recorder.renderer = c.renderer;
        auto server = gl.server();
        quarn::SamplerSpec spec;
        spec.anisotropy = c.asked;
        ASSERT_TRUE(server->create_sampler(spec));
        // The sampler's name is whatever the table handed out.
        const std::string sent = call("SamplerParameterf", 0, kMaxAnisotropy, c.sent).substr(std::string("SamplerParameterf(0").size());
        const Calls calls = gl.take();
        // The tail holds the parameter and its value, and the prefix picks the function, so
        // together they match the call whatever the sampler's name. Exactly one such call is
        // allowed.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [&](const std::string& x) { return x.starts_with("SamplerParameterf(") && x.ends_with(sent); }),
                  1);
    }
}

}  // namespace quarn_gl::texture_test
