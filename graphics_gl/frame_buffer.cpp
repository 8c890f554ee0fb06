/*
 * Builds frame buffers from textures and clears, copies, reads and draws to them. Name 0 is the
 * window's own frame buffer, for which clear and read_pixels take a separate path. Bindings,
 * viewport and write masks go through the server's StateCache, which works on inner_state while
 * that is mutably borrowed. A second borrow during that time stops the program, so borrows sit in
 * small scopes that end before another function borrows. Both kinds of draw meet in draw_elements,
 * which has framebuffer::pre_draw set the state before it checks the range and issues the call.
 */
#include "graphics_gl/frame_buffer.hpp"

#include <epoxy/gl.h>
#include <cstdint>
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/downcast.hpp"
#include "graphics_gl/geometry_buffer.hpp"
#include "graphics_gl/pixel_format.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/sdl_window.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

// Everything but DepthStencil maps to the depth point, Color included, so new_ rules that role out
// before calling this.
gl::Enum attachment_point(quarn::AttachmentRole role) {
    return role == AttachmentRole::DepthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

const GlTexture& texture_of(const FrameAttachment& attachment) {
    return as_gl<GlTexture>(*attachment.texture, "Must be OpenGL texture");
}

// GL numbers the six faces consecutively from positive X, so CubeFace must keep GL's order: +X,
// -X, +Y, -Y, +Z, -Z. A face of value 2 gives GL_TEXTURE_CUBE_MAP_POSITIVE_Y.
gl::Enum cube_face_target(CubeFace face) { return GL_TEXTURE_CUBE_MAP_POSITIVE_X + gl::Enum(face); }

gl::Enum primitive_mode(PrimitiveKind kind) {
    static constexpr gl::Enum modes[] = {GL_TRIANGLES, GL_LINES, GL_POINTS};
    return modes[std::size_t(kind)];
}

}  // namespace

// Takes over a name that already exists; a nonzero one is deleted by the destructor.
GlFrameBuffer::GlFrameBuffer(std::weak_ptr<GlGraphicsServer> state, gl::Uint fbo,
                             std::vector<FrameAttachment> color_attachments,
                             std::optional<FrameAttachment> depth_attachment)
    : color_attachments_(std::move(color_attachments)),
      depth_attachment_(std::move(depth_attachment)),
      state_(std::move(state)),
      fbo_(fbo) {}

// Attaches the textures to a freshly bound frame buffer, asks GL whether the result is complete
// and unbinds it again. A wrong attachment role stops the program, while a missing name or an
// incomplete frame buffer is returned as an error.
std::expected<std::shared_ptr<GlFrameBuffer>, GraphicsError> GlFrameBuffer::new_(
    GlGraphicsServer& server, std::optional<FrameAttachment> depth_attachment,
    std::vector<FrameAttachment> color_attachments) {
    const GlFunctions& fn = server.gl.fn;
    gl::Uint fbo = 0;
    fn.GenFramebuffers(1, &fbo);
    if (fbo == 0) return std::unexpected(GraphicsError("Unable to create Framebuffer object"));
    {
        // The scope returns the borrow here, because inner_state is borrowed again below to
        // unbind.
        auto state = server.inner_state.borrow_mut();
        server.cache(*state).bind_framebuffer(GL_FRAMEBUFFER, fbo);
    }
    if (depth_attachment) {
        if (depth_attachment->role == AttachmentRole::Color) stop("Attempt to use color attachment as depth/stencil!");
        framebuffer::set_attachment(fn, attachment_point(depth_attachment->role), texture_of(*depth_attachment),
                                    depth_attachment->level, depth_attachment->cube_face);
    }
    std::vector<gl::Enum> draw_buffers;
    for (std::size_t i = 0; i < color_attachments.size(); ++i) {
        const FrameAttachment& a = color_attachments[i];
        if (a.role != AttachmentRole::Color)
            invariant_failed("colour attachment {} must have the role Color, got role {}", i, std::uint32_t(a.role));
        // Attachment i also becomes draw buffer i, so fragment output i lands in
        // color_attachments[i].
        const gl::Enum point = GL_COLOR_ATTACHMENT0 + gl::Enum(i);
        framebuffer::set_attachment(fn, point, texture_of(a), a.level, a.cube_face);
        draw_buffers.push_back(point);
    }
    // With depth only, the list holds the single entry GL_NONE, which tells GL that no colour is
    // written.
    if (draw_buffers.empty()) draw_buffers.push_back(GL_NONE);
    fn.DrawBuffers(gl::Sizei(draw_buffers.size()), draw_buffers.data());
    // The check concerns the frame buffer bound at this moment, so it has to come before the
    // unbinding.
    const bool complete = fn.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    {
        auto state = server.inner_state.borrow_mut();
        server.cache(*state).bind_framebuffer(GL_FRAMEBUFFER, 0);
    }
    // An incomplete frame buffer gives its name back, after the cache has
    // let go of it.
    if (!complete) {
        fn.DeleteFramebuffers(1, &fbo);
        return std::unexpected(GraphicsError(GraphicsError::FailedToConstructFBO{}));
    }
    return std::make_shared<GlFrameBuffer>(server.self(), fbo, std::move(color_attachments), std::move(depth_attachment));
}

GlFrameBuffer::~GlFrameBuffer() {
    // The window's frame buffer is not ours to delete.
    if (fbo_ == 0) return;
    auto server = state_.lock();
    if (!server) return;
    {
        auto state = server->inner_state.borrow_mut();
        StateCache cache = server->cache(*state);
        // Deleting a bound frame buffer makes GL fall back to 0 by itself, and GL may later hand
        // out the same name again. If the cache still held that name, it would take the new frame
        // buffer for one already bound. The read and draw bindings are tested separately because
        // blit_to and read_pixels can set them apart.
        if (state->read_framebuffer == fbo_) cache.bind_framebuffer(GL_READ_FRAMEBUFFER, 0);
        if (state->draw_framebuffer == fbo_) cache.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    server->gl.fn.DeleteFramebuffers(1, &fbo_);
}

// Returning a shared pointer keeps the server alive until the calling operation ends. read_pixels
// locks state_ itself, since it answers a missing server with nullopt instead of stopping.
std::shared_ptr<GlGraphicsServer> GlFrameBuffer::server(const char* operation) const {
    auto server = state_.lock();
    if (!server) stop(fmt::format("{} needs the graphics server, which is gone", operation));
    return server;
}

void GlFrameBuffer::set_cubemap_face(std::size_t attachment, CubeFace face, std::uint32_t level) {
    auto gl_server = server("set_cubemap_face");
    if (attachment >= color_attachments_.size())
        invariant_failed("set_cubemap_face: the colour attachment index must be below {}, got {}",
                         color_attachments_.size(), attachment);
    {
        auto state = gl_server->inner_state.borrow_mut();
        gl_server->cache(*state).bind_framebuffer(GL_FRAMEBUFFER, fbo_);
    }
    // The stored attachment changes together with the GL one, so color_attachments_ goes on
    // describing what is attached.
    FrameAttachment& a = color_attachments_[attachment];
    a.cube_face = face;
    a.level = level;
    gl_server->gl.fn.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + gl::Enum(attachment),
                                          cube_face_target(face), texture_of(a).id(), gl::Int(level));
}

// Both arrays go to GL as two corners, x0, y0, x1, y1, and not as a position and a size: {0, 0,
// 64, 64} to {0, 0, 128, 128} doubles the image. This frame buffer is read and the destination
// drawn to, and they stay bound that way afterwards.
void GlFrameBuffer::blit_to(BackendFrameBuffer& destination, std::array<std::int32_t, 4> source,
                            std::array<std::int32_t, 4> target, bool color, bool depth, bool stencil) {
    auto gl_server = server("blit_to");
    const GlFrameBuffer& to = as_gl<GlFrameBuffer>(destination, "Must be OpenGL frame buffer");
    gl::Bitfield mask = 0;
    if (color) mask |= GL_COLOR_BUFFER_BIT;
    if (depth) mask |= GL_DEPTH_BUFFER_BIT;
    if (stencil) mask |= GL_STENCIL_BUFFER_BIT;
    {
        auto state = gl_server->inner_state.borrow_mut();
        StateCache cache = gl_server->cache(*state);
        cache.bind_framebuffer(GL_READ_FRAMEBUFFER, fbo_);
        cache.bind_framebuffer(GL_DRAW_FRAMEBUFFER, to.fbo_);
    }
    // GL accepts only GL_NEAREST once the mask includes depth or stencil, so it serves every
    // combination.
    gl_server->gl.fn.BlitFramebuffer(source[0], source[1], source[2], source[3], target[0], target[1], target[2],
                                     target[3], mask, GL_NEAREST);
}

// GL clears obey the scissor box and the write masks but ignore the viewport. Scissoring is
// therefore turned off here and the helpers open the masks, so the whole buffer is cleared
// whatever viewport is given. An absent value leaves its buffer alone.
void GlFrameBuffer::clear(Rect viewport, std::optional<Rgba8> color, std::optional<float> depth,
                          std::optional<std::int32_t> stencil) {
    auto gl_server = server("clear");
    {
        auto state = gl_server->inner_state.borrow_mut();
        StateCache cache = gl_server->cache(*state);
        cache.set_scissor_test(false);
        cache.set_viewport(viewport);
        cache.bind_framebuffer(GL_FRAMEBUFFER, fbo_);
    }
    // Both helpers borrow inner_state themselves, so the borrow above has to be over by now.
    if (fbo_ == 0) clear_window(*gl_server, color, depth, stencil);
    else clear_offscreen(*gl_server, color, depth, stencil);
}

// Clear values are context state in GL, so the last ones set are remembered in the inner state and
// sent again only when they change. The mask collects the buffers asked for, and a single Clear
// handles them together.
void GlFrameBuffer::clear_window(GlGraphicsServer& server, std::optional<Rgba8> color, std::optional<float> depth,
                                 std::optional<std::int32_t> stencil) {
    const GlFunctions& fn = server.gl.fn;
    auto state = server.inner_state.borrow_mut();
    StateCache cache = server.cache(*state);
    gl::Bitfield mask = 0;
    if (color) {
        // A channel whose write mask is off would keep its old contents through the clear.
        cache.set_color_write(ColorMask::all(true));
        if (state->clear_color != *color) {
            state->clear_color = *color;
            // Brings 0 to 255 into 0 to 1, so a channel of 51 becomes 0.2.
            fn.ClearColor(color->r / 255.0f, color->g / 255.0f, color->b / 255.0f, color->a / 255.0f);
        }
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        cache.set_depth_write(true);
        if (std::abs(state->clear_depth - *depth) > std::numeric_limits<float>::epsilon()) {
            state->clear_depth = *depth;
            fn.ClearDepthf(*depth);
        }
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil) {
        cache.set_stencil_write_mask(0xFFFF'FFFF);
        if (state->clear_stencil != *stencil) {
            state->clear_stencil = *stencil;
            fn.ClearStencil(*stencil);
        }
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    fn.Clear(mask);
}

// Clears each attachment with its own ClearBuffer call. These carry their value as an argument, so
// the clear values remembered for the window stay valid.
void GlFrameBuffer::clear_offscreen(GlGraphicsServer& server, std::optional<Rgba8> color, std::optional<float> depth,
                                    std::optional<std::int32_t> stencil) {
    const GlFunctions& fn = server.gl.fn;
    auto state = server.inner_state.borrow_mut();
    StateCache cache = server.cache(*state);
    if (depth_attachment_) {
        cache.set_depth_write(true);
        cache.set_stencil_write_mask(0xFFFF'FFFF);
        // Depth and stencil share one image here, and when both are wanted a single call clears
        // them together. With a depth-only attachment the stencil value is ignored, and without
        // any depth attachment both values are.
        if (depth_attachment_->role == AttachmentRole::DepthStencil) {
            if (depth && stencil) fn.ClearBufferfi(GL_DEPTH_STENCIL, 0, *depth, *stencil);
            else if (depth) fn.ClearBufferfv(GL_DEPTH, 0, &*depth);
            else if (stencil) fn.ClearBufferiv(GL_STENCIL, 0, &*stencil);
        } else if (depth) {
            fn.ClearBufferfv(GL_DEPTH, 0, &*depth);
        }
    }
    if (!color) return;
    cache.set_color_write(ColorMask::all(true));
    for (std::size_t i = 0; i < color_attachments_.size(); ++i) {
        const GpuPixelFormat format = texture_of(color_attachments_[i]).pixel_kind();
        // Unsigned integer formats must be cleared with integer values, and they get the channels
        // as they are: 255 stays 255. The other formats get 255 as 1.0.
        if (format == GpuPixelFormat::R32UI || format == GpuPixelFormat::R8UI) {
            const gl::Uint values[] = {color->r, color->g, color->b, color->a};
            fn.ClearBufferuiv(GL_COLOR, gl::Int(i), values);
        } else {
            const gl::Float values[] = {color->r / 255.0f, color->g / 255.0f, color->b / 255.0f, color->a / 255.0f};
            fn.ClearBufferfv(GL_COLOR, gl::Int(i), values);
        }
    }
}

void GlFrameBuffer::clear_color_f32(std::int32_t width, std::int32_t height, const std::array<float, 4>& color) {
    auto gl_server = server("clear_color_f32");
    {
        auto state = gl_server->inner_state.borrow_mut();
        StateCache cache = gl_server->cache(*state);
        cache.set_scissor_test(false);
        cache.set_viewport(Rect{0, 0, width, height});
        cache.bind_framebuffer(GL_FRAMEBUFFER, fbo_);
        cache.set_color_write(ColorMask::all(true));
    }
    // Clears draw buffer 0 only, and the floats reach GL unscaled, unlike the Rgba8 colours of
    // clear.
    gl_server->gl.fn.ClearBufferfv(GL_COLOR, 0, color.data());
}

// The window's back buffer, RGBA8 rows from the bottom; only its colour
// can be read, and only while the server has a window.
std::optional<std::vector<std::uint8_t>> GlFrameBuffer::read_window_color(GlGraphicsServer& server,
                                                                          ReadTarget target) {
    if (target != ReadTarget::Color) return std::nullopt;
    std::pair<std::int32_t, std::int32_t> size{0, 0};
    {
        // A shared borrow is enough to look up the window's size, and it ends before the pixels
        // are read.
        auto state = server.inner_state.borrow();
        if (!state->gl_surface) return std::nullopt;
        size = drawable_size(*state->gl_surface);
    }
    // An empty area has nothing to read, and a negative size must not reach the conversion to
    // std::size_t below.
    if (size.first <= 0 || size.second <= 0) return std::nullopt;
    const GlFunctions& fn = server.gl.fn;
    fn.ReadBuffer(GL_BACK);
    // Four bytes per pixel, so a 1920 by 1080 window takes 8,294,400 bytes.
    std::vector<std::uint8_t> pixels(std::size_t(size.first) * std::size_t(size.second) * 4, 0);
    fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
    fn.ReadPixels(0, 0, gl::Sizei(size.first), gl::Sizei(size.second), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Returns nullopt when the server is gone, when the attachment asked for does not exist, or when
// its texture is not a Rectangle. For any target other than Color the depth attachment is used and
// color_index plays no part.
std::optional<std::vector<std::uint8_t>> GlFrameBuffer::read_pixels(ReadTarget target, std::size_t color_index) {
    auto gl_server = state_.lock();
    if (!gl_server) return std::nullopt;
    const GlFunctions& fn = gl_server->gl.fn;
    {
        auto state = gl_server->inner_state.borrow_mut();
        // Only the read binding is set, which leaves the draw binding as it was.
        gl_server->cache(*state).bind_framebuffer(GL_READ_FRAMEBUFFER, fbo_);
    }
    if (fbo_ == 0) return read_window_color(*gl_server, target);
    const FrameAttachment* attachment = nullptr;
    if (target != ReadTarget::Color) {
        if (depth_attachment_) attachment = &*depth_attachment_;
    } else {
        fn.ReadBuffer(GL_COLOR_ATTACHMENT0 + gl::Enum(color_index));
        if (color_index < color_attachments_.size()) attachment = &color_attachments_[color_index];
    }
    if (!attachment) return std::nullopt;
    const GlTexture& texture = texture_of(*attachment);
    const TextureShape shape = texture.kind();
    if (shape.kind != TextureShape::Kind::Rectangle) return std::nullopt;
    const PixelFormatInfo& format = pixel_format_info(texture.pixel_kind());
    // The buffer's size and the format and type passed to ReadPixels derive from the same pixel
    // kind. They have to agree, because GL writes through the raw pointer without knowing how much
    // room there is.
    std::vector<std::uint8_t> pixels(image_byte_size(texture.pixel_kind(), shape.width, shape.height, 1), 0);
    // Rows are tightly packed, whatever their length.
    fn.PixelStorei(GL_PACK_ALIGNMENT, 1);
    fn.ReadPixels(0, 0, gl::Sizei(shape.width), gl::Sizei(shape.height), format.format, format.type, pixels.data());
    return pixels;
}

std::expected<DrawCounters, GraphicsError> GlFrameBuffer::draw(BackendGeometryBuffer& geometry, Rect viewport,
                                                               BackendProgram& program, const DrawState& state,
                                                               std::span<const GpuBindingGroup> groups,
                                                               DrawRange range) {
    // nullopt selects the plain draw call. An instance count of 0 is something else: it stays an
    // instanced draw and reports 0 elements.
    return draw_elements(std::nullopt, geometry, viewport, program, state, groups, range);
}

std::expected<DrawCounters, GraphicsError> GlFrameBuffer::draw_instances(std::size_t instances,
                                                                         BackendGeometryBuffer& geometry, Rect viewport,
                                                                         BackendProgram& program,
                                                                         const DrawState& state,
                                                                         std::span<const GpuBindingGroup> groups,
                                                                         DrawRange range) {
    return draw_elements(instances, geometry, viewport, program, state, groups, range);
}

// Offsets and counts are in elements (triangles, lines or points), not indices; they are converted
// just before the call. Resources of a foreign type stop the program, while a range outside the
// geometry is returned as an error.
std::expected<DrawCounters, GraphicsError> GlFrameBuffer::draw_elements(std::optional<std::size_t> instances,
                                                                        BackendGeometryBuffer& geometry, Rect viewport,
                                                                        BackendProgram& program,
                                                                        const DrawState& state,
                                                                        std::span<const GpuBindingGroup> groups,
                                                                        DrawRange range) {
    auto gl_server = server("draw");
    const GlGeometryBuffer& mesh = as_gl<GlGeometryBuffer>(geometry, "Must be OpenGL geometry buffer");
    // State is applied before the range is looked at, so it stays in place even when the range is
    // refused or empty.
    framebuffer::pre_draw(fbo_, *gl_server, viewport, program, state, groups);

    const std::size_t total = mesh.element_count();
    // Without a segment the whole geometry is drawn.
    std::size_t offset = 0, count = total;
    if (const auto* segment = std::get_if<DrawRange::Segment>(&range.value)) {
        offset = segment->offset;
        count = segment->count;
    }
    // Written without adding offset and count, whose sum could wrap. With 12 elements, offset 2
    // and count 8 pass because 2 <= 12 - 8, while offset 5 and count 8 fail because 5 > 4. The
    // first test keeps the subtraction from going below zero.
    if (count > total || offset > total - count) {
        // Unsigned addition that wraps gives a sum smaller than offset; the reported end is then
        // pinned to the largest value.
        const std::uint64_t end = offset + count < offset ? UINT64_MAX : std::uint64_t(offset + count);
        return std::unexpected(GraphicsError(GraphicsError::InvalidElementRange{offset, end, total}));
    }
    const std::size_t per_element = indices_per_element(mesh.element_kind());
    const std::size_t index_count = count * per_element;
    if (index_count > 0) {
        {
            // pre_draw has given its borrow back, so the state can be borrowed once more.
            auto inner = gl_server->inner_state.borrow_mut();
            gl_server->cache(*inner).bind_vertex_array(mesh.vertex_array_object());
        }
        const gl::Enum mode = primitive_mode(mesh.element_kind());
        // With an index buffer bound through the vertex array, GL reads this pointer as a byte
        // offset into it. Skipping 2 triangles means 2 * 3 * 4 = 24 bytes.
        const void* first = reinterpret_cast<const void*>(offset * per_element * sizeof(std::uint32_t));
        if (instances)
            gl_server->gl.fn.DrawElementsInstanced(mode, gl::Sizei(index_count), GL_UNSIGNED_INT, first,
                                                   gl::Sizei(*instances));
        else gl_server->gl.fn.DrawElements(mode, gl::Sizei(index_count), GL_UNSIGNED_INT, first);
    }
    // Counts elements over all instances: 8 triangles drawn 5 times report 40.
    return DrawCounters{instances ? count * *instances : count};
}

namespace framebuffer {

// Acts on whichever frame buffer is bound to GL_FRAMEBUFFER, so the caller binds first. The face
// matters for cube textures only.
void set_attachment(const GlFunctions& fn, gl::Enum point, const GlTexture& texture, std::uint32_t level,
                    CubeFace face) {
    const gl::Int lvl = gl::Int(level);
    switch (texture.kind().kind) {
        case TextureShape::Kind::Line: fn.FramebufferTexture(GL_FRAMEBUFFER, point, texture.id(), lvl); return;
        case TextureShape::Kind::Rectangle:
            fn.FramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, texture.id(), lvl);
            return;
        case TextureShape::Kind::Cube:
            fn.FramebufferTexture2D(GL_FRAMEBUFFER, point, cube_face_target(face), texture.id(), lvl);
            return;
        case TextureShape::Kind::Volume:
            // The last argument is the layer: of a volume only slice 0 is attached.
            fn.FramebufferTexture3D(GL_FRAMEBUFFER, point, GL_TEXTURE_3D, texture.id(), lvl, 0);
            return;
    }
}

// Brings the context to the state a draw needs, then binds the textures and buffers of the groups.
// It holds the mutable borrow of inner_state until it returns, so callers must not hold one of
// their own.
void pre_draw(gl::Uint fbo, GlGraphicsServer& server, Rect viewport, BackendProgram& program, const DrawState& draw,
              std::span<const GpuBindingGroup> groups) {
    const GlFunctions& fn = server.gl.fn;
    auto state = server.inner_state.borrow_mut();
    StateCache cache = server.cache(*state);
    cache.bind_framebuffer(GL_FRAMEBUFFER, fbo);
    cache.set_viewport(viewport);
    cache.set_blend(draw.blend);
    cache.set_depth_test(draw.depth_test);
    cache.set_depth_write(draw.depth_write);
    cache.set_color_write(draw.color_write);
    cache.set_stencil_test(draw.stencil_test);
    cache.set_stencil_op(draw.stencil_op);
    cache.set_culling(draw.cull_face);
    cache.set_scissor(draw.scissor_box);
    cache.use_program(as_gl<GlProgram>(program, "Must be OpenGL program").id());

    for (const GpuBindingGroup& group : groups) {
        for (const GpuBinding& binding : group.bindings) {
            if (const auto* t = std::get_if<GpuTextureBinding>(&binding.value)) {
                const GlTexture& texture = as_gl<GlTexture>(*t->texture, "Must be OpenGL texture");
                const GlSampler& sampler = as_gl<GlSampler>(*t->sampler, "Must be OpenGL sampler");
                // The texture goes through the cache, which can compare it with what the unit
                // already holds. The sampler is bound straight through the function table on each
                // call.
                cache.set_texture(t->binding, to_gl(texture.kind().kind), texture.id());
                fn.BindSampler(t->binding, sampler.id());
                continue;
            }
            const auto& b = std::get<GpuBufferBinding>(binding.value);
            const GlBuffer& buffer = as_gl<GlBuffer>(*b.buffer, "Must be OpenGL buffer");
            // Without a range the whole buffer is bound. The target comes from the buffer's role,
            // and of the roles in to_gl's table only GL_UNIFORM_BUFFER has indexed binding points
            // in GL, so buffers in a binding group need that role.
            if (!b.range) {
                fn.BindBufferBase(to_gl(buffer.kind()), b.binding, buffer.id());
                continue;
            }
            // GL rejects a range of size 0, so it is stopped here, where the binding point and
            // offset can still be reported.
            if (b.range->size == 0)
                invariant_failed("a buffer range binding needs a size of at least 1 (binding point {}, offset {})",
                                 b.binding, b.range->offset);
            fn.BindBufferRange(to_gl(buffer.kind()), b.binding, buffer.id(), gl::Intptr(gl::Int(b.range->offset)),
                               gl::Sizeiptr(gl::Int(b.range->size)));
        }
    }
}

}  // namespace framebuffer

}  // namespace quarn_gl
