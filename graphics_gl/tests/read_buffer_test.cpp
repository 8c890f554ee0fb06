/*
 * Checks the asynchronous readback of a colour attachment: scheduling starts the copy and sets a
 * fence, and try_read hands out the bytes once the fence is passed. One request runs at a time,
 * and its state is visible through is_request_running. The recorder's wait_result stands for the
 * progress of the GPU.
 */
#include <gtest/gtest.h>

#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/read_buffer.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"

namespace quarn_gl::read_buffer_test {

using gl_recorder::call;
using quarn::GpuPixelFormat;
using Calls = std::vector<std::string>;

std::size_t count_prefix(const Calls& calls, std::string_view prefix) {
    return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

// The recorder scope must stay declared before the server: the server is made from it, and members
// are destroyed in reverse order, so the server can still make its GL calls while it is released.
struct Rig {
    gl_recorder::Scope gl;
    std::shared_ptr<GlGraphicsServer> server = gl.server();

    // Builds a frame buffer with one RGBA8 colour attachment, that is 4 bytes per pixel. A refused
    // frame buffer is recorded as a failure and comes back as null.
    std::shared_ptr<quarn::BackendFrameBuffer> target(quarn::TextureShape shape) {
        auto texture = *server->create_texture(quarn::TextureSpec{"C", shape, GpuPixelFormat::RGBA8, 1, 0, 0, std::nullopt});
        auto fb = server->create_frame_buffer(
            std::nullopt, {quarn::FrameAttachment{quarn::AttachmentRole::Color, texture, 0, quarn::CubeFace::PositiveX}});
        if (!fb) ADD_FAILURE() << fb.error().to_string();
        return fb ? *fb : nullptr;
    }
    // Takes a count of pixels, not bytes; at 4 bytes each, 16 pixels make a buffer of 64 bytes.
    std::shared_ptr<quarn::BackendReadBuffer> reader(std::size_t pixel_count) {
        return *server->create_async_read_buffer("R", 4, pixel_count);
    }
};

TEST(ReadBuffer, RefusesAttachmentsItCannotHold) {
    Rig rig;
    auto small = rig.target(quarn::TextureShape::rectangle(64, 64));
    auto cube = rig.target(quarn::TextureShape::cube(4));
    const gl::Uint small_id = static_cast<GlFrameBuffer&>(*small).id();
    auto reader = rig.reader(16'384);
    struct Case {
        quarn::BackendFrameBuffer* frame_buffer;
        std::size_t index;
        std::string text;
    };
    // Sizes are compared in bytes: the reader holds 16384 * 4 = 65536, while the 64 by 64 target
    // has 64 * 64 * 4 = 16384. The cube of side 4 does not fit that buffer either, yet its error
    // names the texture kind, so the kind is judged before the size.
    const Case cases[] = {
        {small.get(), 0,
         fmt::format("Custom error: Pixel buffer size 65536 does not match the size 16384 of the color attachment 0 of "
                     "the frame buffer {}",
                     small_id)},
        {small.get(), 1, fmt::format("Custom error: Framebuffer {} does not have 1 color attachment!", small_id)},
        {cube.get(), 0, "Custom error: Only rectangular textures can be read from GPU!"},
    };
    for (const Case& c : cases) {
        auto r = reader->schedule_pixels_transfer(*c.frame_buffer, c.index, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), c.text);
    }
    // A refused request must leave the reader idle, or it would be blocked for later ones.
    EXPECT_FALSE(reader->is_request_running());
}

TEST(ReadBuffer, OneReadInFlightHandedOutOnceTheFenceIsPassed) {
    Rig rig;
    auto fb = rig.target(quarn::TextureShape::rectangle(4, 4));
    auto reader = rig.reader(16);
    rig.gl.take();
    ASSERT_TRUE(reader->schedule_pixels_transfer(*fb, 0, std::nullopt));
    // A second request during the first reports success but does nothing, as the single ReadPixels
    // and FenceSync below show.
    ASSERT_TRUE(reader->schedule_pixels_transfer(*fb, 0, quarn::Rect{0, 0, 2, 2}));
    Calls calls = rig.gl.take();
    EXPECT_EQ(count_prefix(calls, "ReadPixels("), 1u);
    EXPECT_EQ(count_prefix(calls, "FenceSync("), 1u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), call("PixelStorei", GL_PACK_ALIGNMENT, 1)), 1);
    EXPECT_TRUE(reader->is_request_running());

    rig.gl.recorder.wait_result = GL_TIMEOUT_EXPIRED;
    EXPECT_FALSE(reader->try_read().has_value());
    EXPECT_TRUE(reader->is_request_running());
    // Flags and timeout are both 0, so this only asks for the fence's state and never blocks the
    // frame.
    EXPECT_EQ(rig.gl.take(), Calls{call("ClientWaitSync", 0, 0)});

    rig.gl.recorder.wait_result = GL_CONDITION_SATISFIED;
    auto pixels = reader->try_read();
    ASSERT_TRUE(pixels.has_value());
    EXPECT_EQ(*pixels, std::vector<std::uint8_t>(64, 0xAB));
    // Handing out the pixels ends the request, which frees the reader for the next one.
    EXPECT_FALSE(reader->is_request_running());
}

TEST(ReadBuffer, ReleasedInFlightDeletesItsFence) {
    Rig rig;
    auto fb = rig.target(quarn::TextureShape::rectangle(4, 4));
    auto reader = rig.reader(16);
    ASSERT_TRUE(reader->schedule_pixels_transfer(*fb, 0, std::nullopt));
    rig.gl.take();
    reader.reset();
    // The fence belongs to the pending request; without this call it would leak whenever a reader
    // is dropped before its result is fetched.
    EXPECT_EQ(count_prefix(rig.gl.take(), "DeleteSync("), 1u);
}

}  // namespace quarn_gl::read_buffer_test
