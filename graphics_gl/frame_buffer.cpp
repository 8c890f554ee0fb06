#include "graphics_gl/frame_buffer.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "foundation/log/fatal.hpp"
#include "graphics_gl/buffer.hpp"
#include "graphics_gl/downcast.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/server.hpp"
#include "graphics_gl/texture.hpp"

namespace quarn_gl {

using namespace quarn;

namespace {

GraphicsError not_built(std::string_view operation) {
    return GraphicsError(fmt::format("{} is not available in this build", operation));
}

}  // namespace

std::shared_ptr<GlGraphicsServer> GlFrameBuffer::server(const char* operation) const {
    auto server = state_.lock();
    if (!server) stop(fmt::format("{} needs the graphics server, which is gone", operation));
    return server;
}

void GlFrameBuffer::set_cubemap_face(std::size_t, CubeFace, std::uint32_t) {
    stop("set_cubemap_face is not available in this build");
}

void GlFrameBuffer::blit_to(BackendFrameBuffer&, std::array<std::int32_t, 4>, std::array<std::int32_t, 4>, bool, bool,
                            bool) {
    stop("blit_to is not available in this build");
}

void GlFrameBuffer::clear(Rect viewport, std::optional<Rgba8> color, std::optional<float> depth,
                          std::optional<std::int32_t> stencil) {
    auto gl_server = server("clear");
    if (fbo_ != 0) stop("clearing offscreen frame buffers is not available in this build");
    const GlFunctions& fn = gl_server->gl.fn;
    auto state = gl_server->inner_state.borrow_mut();
    StateCache cache = gl_server->cache(*state);
    cache.set_scissor_test(false);
    cache.set_viewport(viewport);
    cache.bind_framebuffer(GL_FRAMEBUFFER, fbo_);
    gl::Bitfield mask = 0;
    if (color) {
        cache.set_color_write(ColorMask::all(true));
        if (state->clear_color != *color) {
            state->clear_color = *color;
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

std::optional<std::vector<std::uint8_t>> GlFrameBuffer::read_pixels(ReadTarget, std::size_t) { return std::nullopt; }

std::expected<DrawCounters, GraphicsError> GlFrameBuffer::draw(BackendGeometryBuffer&, Rect, BackendProgram&,
                                                               const DrawState&, std::span<const GpuBindingGroup>,
                                                               DrawRange) {
    return std::unexpected(not_built("draw"));
}

std::expected<DrawCounters, GraphicsError> GlFrameBuffer::draw_instances(std::size_t, BackendGeometryBuffer&, Rect,
                                                                         BackendProgram&, const DrawState&,
                                                                         std::span<const GpuBindingGroup>, DrawRange) {
    return std::unexpected(not_built("draw_instances"));
}

namespace framebuffer {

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
                cache.set_texture(t->binding, to_gl(texture.kind().kind), texture.id());
                fn.BindSampler(t->binding, sampler.id());
                continue;
            }
            const auto& b = std::get<GpuBufferBinding>(binding.value);
            const GlBuffer& buffer = as_gl<GlBuffer>(*b.buffer, "Must be OpenGL buffer");
            if (!b.range) {
                fn.BindBufferBase(to_gl(buffer.kind()), b.binding, buffer.id());
                continue;
            }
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
