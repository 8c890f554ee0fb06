/*
 * Checks creation, clears, blits, reads and draws of frame buffers through the GL calls they
 * cause, mostly with the recorder's log and partly with the server's cached state and statistics.
 * A shared fixture makes the server, attachments and geometry, and tests empty the log with take()
 * before the step they examine. Some checks look for a call anywhere in the log, while others fix
 * the last calls where order matters, such as unbinding before deletion. Misuse is expected to
 * stop fatally, and failures reported by the driver or by range checks to come back as errors.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/frame_buffer.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/gl_recorder.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl::frame_buffer_test {

using gl_recorder::call;
using quarn::AttachmentRole;
using quarn::FrameAttachment;
using quarn::GpuPixelFormat;
using quarn::Rgba8;
using Calls = std::vector<std::string>;

// Looks for an exact call at any position, for tests where its presence matters but its place
// among the state changes does not.
bool has(const Calls& calls, const std::string& c) { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
std::size_t count_prefix(const Calls& calls, std::string_view prefix) {
    return std::size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

// Common setup for the tests. The recorder is declared before the server because the server is
// made from it, and members are destroyed in reverse order, so the recorder is still there while
// the server is torn down.
struct Rig {
    gl_recorder::Scope gl;
    std::shared_ptr<GlGraphicsServer> server = gl.server();

    FrameAttachment attachment(AttachmentRole role, GpuPixelFormat format,
                               quarn::TextureShape shape = quarn::TextureShape::rectangle(4, 4)) {
        auto texture = server->create_texture(quarn::TextureSpec{"A", shape, format, 1, 0, 0, std::nullopt});
        // ADD_FAILURE is used instead of ASSERT because the fatal assertions return without a
        // value, which a function returning an attachment does not allow. After a failure the
        // attachment carries a null texture.
        if (!texture) ADD_FAILURE() << texture.error().to_string();
        return FrameAttachment{role, texture ? *texture : nullptr, 0, quarn::CubeFace::PositiveX};
    }
    std::shared_ptr<quarn::BackendFrameBuffer> frame_buffer(std::optional<FrameAttachment> depth,
                                                            std::vector<FrameAttachment> colors) {
        auto made = server->create_frame_buffer(std::move(depth), std::move(colors));
        if (!made) ADD_FAILURE() << made.error().to_string();
        // Drops the creation calls, so a test using this helper sees just what it does to the
        // finished frame buffer.
        gl.take();
        return made ? *made : nullptr;
    }
    std::shared_ptr<quarn::BackendGeometryBuffer> triangles(std::size_t count) {
        // The triangles all repeat vertices 0, 1 and 2, so 36 bytes, three vertices of 12, serve
        // any count. Draw tests depend on the element count and not on the shape.
        std::vector<quarn::TriangleIndices> list(count, quarn::TriangleIndices{0, 1, 2});
        quarn::GeometrySpec spec;
        spec.name = "G";
        quarn::VertexBufferSpec vb;
        vb.data = std::vector<std::uint8_t>(36);
        vb.element_size = 12;
        vb.attributes = {quarn::AttributeSpec{0, quarn::AttributeType::Float, 3, false, 0}};
        spec.buffers.push_back(vb);
        spec.elements = quarn::ElementSpec::triangles(list);
        auto made = server->create_geometry_buffer(spec);
        if (!made) ADD_FAILURE() << made.error().to_string();
        return made ? *made : nullptr;
    }
};

TEST(FrameBuffer, DepthOnlyTargetDrawsToNoColourAndEndsUnbound) {
    Rig rig;
    // Taken before the attachment is made, so the difference covers everything up to the finished
    // frame buffer: one bind to build it and one to unbind it.
    const auto before = rig.server->pipeline_statistics().framebuffer_binding_changes;
    auto depth = rig.attachment(AttachmentRole::Depth, GpuPixelFormat::D32F);
    rig.gl.take();
    auto made = rig.server->create_frame_buffer(depth, {});
    ASSERT_TRUE(made.has_value());
    const Calls calls = rig.gl.take();
    // Without a colour attachment the draw buffer list is the single entry GL_NONE.
    EXPECT_TRUE(has(calls, call("DrawBuffers", 1, std::to_string(GL_NONE).c_str())));
    EXPECT_EQ(calls.back(), call("BindFramebuffer", GL_FRAMEBUFFER, 0));
    EXPECT_EQ(rig.server->pipeline_statistics().framebuffer_binding_changes - before, 2u);
}

TEST(FrameBuffer, FailuresGiveTheNameBack) {
    Rig rig;
    auto color = rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGBA8);
    rig.gl.recorder.framebuffer_status = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    rig.gl.take();
    auto incomplete = rig.server->create_frame_buffer(std::nullopt, {color});
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error().to_string(), "OpenGL failed to construct framebuffer.");
    const Calls calls = rig.gl.take();
    const gl::Uint fbo = 2;  // after the texture's name
    // Unbinding comes before deletion, and the cached draw binding must read 0 as well, or the
    // state would still refer to a deleted name.
    EXPECT_EQ(calls.end()[-2], call("BindFramebuffer", GL_FRAMEBUFFER, 0));
    EXPECT_EQ(calls.back(), call("DeleteFramebuffers", fbo));
    EXPECT_EQ(rig.server->inner_state.borrow()->draw_framebuffer, 0u);

    // The recorder still reports an incomplete status, yet the error is now about the name:
    // creation stops there before completeness is looked at.
    rig.gl.recorder.refuse_names = true;
    auto unnamed = rig.server->create_frame_buffer(std::nullopt, {color});
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error().to_string(), "Custom error: Unable to create Framebuffer object");
}

TEST(FrameBuffer, MisusedAttachmentsStop) {
    Rig rig;
    auto color = rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGBA8);
    quarn::ScopedFatalThrow fatal;
    EXPECT_THROW(
        {
            try {
                (void)rig.server->create_frame_buffer(color, {});
            } catch (const quarn::FatalError& e) {
                // The message is checked inside and the exception thrown on, so EXPECT_THROW still
                // sees its type.
                EXPECT_STREQ(e.what(), "Attempt to use color attachment as depth/stencil!");
                throw;
            }
        },
        quarn::FatalError);
    auto fb = rig.frame_buffer(std::nullopt, {color});
    try {
        // A single colour attachment makes 0 the only valid index, so 1 is the first one out of
        // range.
        fb->set_cubemap_face(1, quarn::CubeFace::NegativeY, 0);
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find("colour attachment index must be below 1, got 1"), std::string::npos);
    }
}

TEST(FrameBuffer, WindowClearCachesItsValues) {
    Rig rig;
    auto window = rig.server->back_buffer();
    const quarn::Rect viewport{0, 0, 64, 64};
    window->clear(viewport, Rgba8{255, 0, 0, 255}, 1.0f, 0);
    EXPECT_TRUE(has(rig.gl.take(), call("ClearColor", 1.0f, 0.0f, 0.0f, 1.0f)));
    // Neighbouring floats just above 1.0f lie about 1.2e-7 apart, so adding 1e-8 rounds back to
    // 1.0f. With colour, depth, stencil and viewport all unchanged, the second clear sends nothing
    // but Clear itself.
    window->clear(viewport, Rgba8{255, 0, 0, 255}, 1.0f + 1e-8f, 0);
    EXPECT_EQ(rig.gl.take(), Calls{call("Clear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)});
}

TEST(FrameBuffer, OffscreenClearsAreTypedByFormat) {
    Rig rig;
    auto fb = rig.frame_buffer(rig.attachment(AttachmentRole::Depth, GpuPixelFormat::D32F),
                               {rig.attachment(AttachmentRole::Color, GpuPixelFormat::R32UI),
                                rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGBA8)});
    // Depth and stencil writes are forced on for a depth attachment even
    // when only a stencil value (which a Depth role ignores) is given.
    {
        // Puts both write masks in the off state so that the clear has to turn them on with
        // visible calls. The braces end the borrow before clear is called.
        auto state = rig.server->inner_state.borrow_mut();
        state->depth_write = false;
        state->stencil_op.write_mask = 0;
    }
    fb->clear({0, 0, 4, 4}, std::nullopt, std::nullopt, 5);
    Calls calls = rig.gl.take();
    EXPECT_TRUE(has(calls, call("DepthMask", GL_TRUE)));
    EXPECT_TRUE(has(calls, call("StencilMask", 0xFFFFFFFFu)));
    // The value 5 is for stencil, which the Depth role lacks, and no colour or depth is given, so
    // no buffer is cleared although the masks were changed.
    EXPECT_EQ(count_prefix(calls, "ClearBuffer"), 0u);

    fb->clear({0, 0, 4, 4}, Rgba8{1, 2, 3, 4}, 0.5f, std::nullopt);
    calls = rig.gl.take();
    EXPECT_TRUE(has(calls, call("ClearBufferfv", GL_DEPTH, 0, 0.5f)));
    // Colour values follow the attachment's format. The R32UI target at index 0 takes the bytes as
    // the integers 1, 2, 3, 4, while RGBA8 at index 1 takes them divided by 255 as floats.
    EXPECT_TRUE(has(calls, call("ClearBufferuiv", GL_COLOR, 0, 1, 2, 3, 4)));
    EXPECT_TRUE(has(calls, call("ClearBufferfv", GL_COLOR, 1, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f)));

    // For a DepthStencil attachment, depth 1.0 and stencil 7 are cleared together in one
    // ClearBufferfi call.
    auto stencil = rig.frame_buffer(rig.attachment(AttachmentRole::DepthStencil, GpuPixelFormat::D24S8), {});
    stencil->clear({0, 0, 4, 4}, std::nullopt, 1.0f, 7);
    EXPECT_TRUE(has(rig.gl.take(), call("ClearBufferfi", GL_DEPTH_STENCIL, 0, 1.0f, 7)));
}

TEST(FrameBuffer, ReleaseUnbindsWhatTheCacheHolds) {
    Rig rig;
    auto color = rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGBA8);
    auto fb = rig.frame_buffer(std::nullopt, {color});
    auto& gl_fb = static_cast<GlFrameBuffer&>(*fb);
    const gl::Uint id = gl_fb.id();
    // Blitting the frame buffer onto itself leaves its name in both the read and the draw slot of
    // the cache, which the release below relies on. The flags select colour and stencil but not
    // depth, and GL accepts only nearest filtering once stencil is included.
    gl_fb.blit_to(gl_fb, {0, 0, 4, 4}, {0, 0, 2, 2}, true, false, true);
    EXPECT_TRUE(has(rig.gl.take(), call("BlitFramebuffer", 0, 0, 4, 4, 0, 0, 2, 2,
                                        GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST)));
    fb.reset();
    // Both slots are unbound before the name is deleted, and the cache is cleared with them. A
    // name that GL hands out again must not look as if it were already bound.
    EXPECT_EQ(rig.gl.take(), (Calls{call("BindFramebuffer", GL_READ_FRAMEBUFFER, 0),
                                    call("BindFramebuffer", GL_DRAW_FRAMEBUFFER, 0), call("DeleteFramebuffers", id)}));
    auto state = rig.server->inner_state.borrow();
    EXPECT_EQ(state->read_framebuffer, 0u);
    EXPECT_EQ(state->draw_framebuffer, 0u);
}

TEST(FrameBuffer, ReadPixelsNeedsARectangleAttachment) {
    Rig rig;
    auto fb = rig.frame_buffer(std::nullopt, {rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGB8,
                                                             quarn::TextureShape::rectangle(3, 2)),
                                              rig.attachment(AttachmentRole::Color, GpuPixelFormat::RGBA8,
                                                             quarn::TextureShape::cube(2))});
    // There are two colour attachments, so index 3 finds none. The ReadBuffer call has been made
    // by then, and the failure comes from looking up the attachment.
    EXPECT_FALSE(fb->read_pixels(quarn::ReadTarget::Color, 3).has_value());
    EXPECT_EQ(rig.gl.take().back(), call("ReadBuffer", GL_COLOR_ATTACHMENT0 + 3));
    // Attachment 1 exists but is a cube, and the depth read after it has no attachment at all.
    // Both give an empty result and not a fatal stop.
    EXPECT_FALSE(fb->read_pixels(quarn::ReadTarget::Color, 1).has_value());
    EXPECT_FALSE(fb->read_pixels(quarn::ReadTarget::Depth, 0).has_value());
    auto pixels = fb->read_pixels(quarn::ReadTarget::Color, 0);
    ASSERT_TRUE(pixels.has_value());
    // Three by two pixels of three bytes make 18. A row is 9 bytes long, and GL's default pack
    // alignment of 4 would pad it to 12, hence the alignment of 1 set just before the last call.
    EXPECT_EQ(pixels->size(), 18u);
    const Calls calls = rig.gl.take();
    EXPECT_EQ(calls.end()[-2], call("PixelStorei", GL_PACK_ALIGNMENT, 1));
}

TEST(FrameBuffer, DrawsCheckTheirRangeAndCountElements) {
    Rig rig;
    auto geometry = rig.triangles(12);
    // Built directly instead of through create_program, so the draw checks need no shader sources.
    auto program = std::make_shared<GlProgram>(40, "P", rig.server->self());
    auto window = rig.server->back_buffer();
    quarn::DrawState state;
    const quarn::Rect viewport{0, 0, 4, 4};
    using Segment = quarn::DrawRange::Segment;

    // Segments are a start and a count in triangles, not in indices: 10 + 5 = 15 passes the end at
    // 12.
    auto beyond = window->draw(*geometry, viewport, *program, state, {}, {Segment{10, 5}});
    ASSERT_FALSE(beyond.has_value());
    EXPECT_EQ(beyond.error().to_string(),
              "Tried to draw element from GeometryBuffer that does not have enough elements: start: 10, end: 15, "
              "total: 12");

    rig.gl.take();
    const auto vao_binds = rig.server->pipeline_statistics().vao_binding_changes;
    // An empty segment is valid. It counts no triangles, issues no draw and does not even bind the
    // vertex array, as the unchanged statistic shows.
    auto none = window->draw(*geometry, viewport, *program, state, {}, {Segment{4, 0}});
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->triangles, 0u);
    EXPECT_EQ(count_prefix(rig.gl.take(), "DrawElements"), 0u);
    EXPECT_EQ(rig.server->pipeline_statistics().vao_binding_changes, vao_binds);

    auto some = window->draw(*geometry, viewport, *program, state, {}, {Segment{2, 3}});
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->triangles, 3u);
    // Three triangles are 9 indices. Starting at triangle 2 skips 2 x 3 indices of 4 bytes, which
    // gives the byte offset 24.
    EXPECT_EQ(rig.gl.take().back(), call("DrawElements", GL_TRIANGLES, 9, GL_UNSIGNED_INT, 24));
    auto instanced = window->draw_instances(4, *geometry, viewport, *program, state, {}, {quarn::DrawRange::All{}});
    ASSERT_TRUE(instanced.has_value());
    // The count covers all instances: 12 triangles x 4 = 48. The GL call keeps the two apart, as
    // 36 indices and 4 instances.
    EXPECT_EQ(instanced->triangles, 48u);
    EXPECT_EQ(rig.gl.take().back(), call("DrawElementsInstanced", GL_TRIANGLES, 36, GL_UNSIGNED_INT, 0, 4));
}

}  // namespace quarn_gl::frame_buffer_test
