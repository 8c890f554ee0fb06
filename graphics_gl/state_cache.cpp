/*
 * Applies GL state through a cache: a setter compares the requested value with the copy in
 * InnerState, and where they differ it stores the value and issues the GL call, translating engine
 * enumerations through the to_gl overloads. The scissor rectangle is the exception and is sent
 * without a comparison. The cache holds what was last set, not what the driver reports, so a GL
 * call made around these setters leaves it stale and later requests may be wrongly skipped.
 * Binding changes and blend switches also advance the counters in frame_statistics.
 */
#include "graphics_gl/state_cache.hpp"

#include <epoxy/gl.h>

#include <limits>

#include "foundation/log/fatal.hpp"

namespace quarn_gl {

using namespace quarn;

// The targets are fixed here and later code changes just the texture names, since set_texture
// finds its slot by comparing targets.
TextureUnit::TextureUnit()
    : slots{TextureSlot{GL_TEXTURE_2D, 0}, TextureSlot{GL_TEXTURE_3D, 0}, TextureSlot{GL_TEXTURE_1D, 0},
            TextureSlot{GL_TEXTURE_CUBE_MAP, 0}} {}

bool TextureUnit::is_empty() const {
    for (const TextureSlot& slot : slots)
        if (slot.texture != 0) return false;
    return true;
}

InnerState::InnerState(GlKind kind, GlSurfacePtr surface) : gl_surface(std::move(surface)), gl_kind(kind) {}

void count_change(std::uint64_t& counter) {
    // Tested before the increment because an unsigned counter would otherwise wrap silently to
    // zero.
    if (counter == std::numeric_limits<std::uint64_t>::max()) stop("pipeline statistics counter overflowed");
    ++counter;
}

// GL numbers its comparison constants consecutively from GL_NEVER, so CompareFunc must keep GL's
// order: value 3 gives GL_LEQUAL.
gl::Enum to_gl(CompareFunc f) { return GL_NEVER + gl::Enum(f); }

gl::Enum to_gl(BlendFactor f) {
    // Indexed by the enumerator's value with no range check, so the entries must stay in
    // BlendFactor's declaration order; the other tables below depend on their enumerations in the
    // same way.
    static constexpr gl::Enum table[] = {
        GL_ZERO,           GL_ONE,
        GL_SRC_COLOR,      GL_ONE_MINUS_SRC_COLOR,
        GL_DST_COLOR,      GL_ONE_MINUS_DST_COLOR,
        GL_SRC_ALPHA,      GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_ALPHA,      GL_ONE_MINUS_DST_ALPHA,
        GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR,
        GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA,
        GL_SRC_ALPHA_SATURATE, GL_SRC1_COLOR,
        GL_ONE_MINUS_SRC1_COLOR, GL_SRC1_ALPHA,
        GL_ONE_MINUS_SRC1_ALPHA,
    };
    return table[std::size_t(f)];
}

gl::Enum to_gl(BlendMode m) {
    static constexpr gl::Enum table[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return table[std::size_t(m)];
}

gl::Enum to_gl(StencilAction a) {
    static constexpr gl::Enum table[] = {GL_KEEP, GL_ZERO,      GL_REPLACE, GL_INCR,
                                         GL_INCR_WRAP, GL_DECR, GL_DECR_WRAP, GL_INVERT};
    return table[std::size_t(a)];
}

gl::Enum to_gl(CullFace f) { return f == CullFace::Back ? GL_BACK : GL_FRONT; }

gl::Enum to_gl(PolygonFillMode m) {
    static constexpr gl::Enum table[] = {GL_POINT, GL_LINE, GL_FILL};
    return table[std::size_t(m)];
}

gl::Enum to_gl(PolygonFace f) {
    static constexpr gl::Enum table[] = {GL_FRONT, GL_BACK, GL_FRONT_AND_BACK};
    return table[std::size_t(f)];
}

gl::Enum to_gl(TextureShape::Kind k) {
    // This order differs from the slots of TextureUnit: index 2 is the cube map here but the 1D
    // slot there, so one index can't serve for both.
    static constexpr gl::Enum table[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D};
    return table[std::size_t(k)];
}

void StateCache::bind_framebuffer(gl::Enum target, gl::Uint framebuffer) {
    switch (target) {
        case GL_FRAMEBUFFER:
            // GL_FRAMEBUFFER sets both binding points, so both must match before the call is
            // skipped. With 5 bound for drawing and 0 for reading, a request for 5 still goes
            // through.
            if (s_.draw_framebuffer == framebuffer && s_.read_framebuffer == framebuffer) return;
            s_.draw_framebuffer = framebuffer;
            s_.read_framebuffer = framebuffer;
            break;
        case GL_READ_FRAMEBUFFER:
            if (s_.read_framebuffer == framebuffer) return;
            s_.read_framebuffer = framebuffer;
            break;
        case GL_DRAW_FRAMEBUFFER:
            if (s_.draw_framebuffer == framebuffer) return;
            s_.draw_framebuffer = framebuffer;
            break;
        default: invariant_failed("framebuffer target must be a framebuffer binding point, got {:#x}", target);
    }
    gl_.BindFramebuffer(target, framebuffer);
    count_change(s_.frame_statistics.framebuffer_binding_changes);
}

void StateCache::use_program(gl::Uint program) {
    if (s_.program == program) return;
    s_.program = program;
    gl_.UseProgram(program);
    count_change(s_.frame_statistics.program_binding_changes);
}

void StateCache::bind_vertex_array(gl::Uint vao) {
    // GL reverts a binding to 0 when the bound vertex array is deleted, and may reuse its name.
    // Code that deletes one must reset this field, or binding a new object with the same name
    // would be skipped.
    if (s_.vao == vao) return;
    s_.vao = vao;
    gl_.BindVertexArray(vao);
    count_change(s_.frame_statistics.vao_binding_changes);
}

void StateCache::bind_texture_slot(std::uint32_t unit, gl::Enum target, gl::Uint texture) {
    // glBindTexture acts on the active unit, so the unit has to be selected first. The texture
    // itself is not compared here; set_texture has done that.
    if (s_.active_texture_unit != unit) {
        s_.active_texture_unit = unit;
        gl_.ActiveTexture(GL_TEXTURE0 + unit);
    }
    gl_.BindTexture(target, texture);
    count_change(s_.frame_statistics.texture_binding_changes);
}

void StateCache::set_texture(std::uint32_t unit, gl::Enum target, gl::Uint texture) {
    if (unit >= kTextureUnitCount)
        invariant_failed("texture unit must be below {}, got {}", kTextureUnitCount, unit);
    // Walks all four slots so that binding one target clears the others. If a unit holds 2D
    // texture 7 and cube map 9 is requested, the 2D slot is unbound first, then 9 is bound,
    // counting two changes. Texture 0 with one of the four targets empties the whole unit.
    for (TextureSlot& slot : s_.texture_units[unit].slots) {
        if (slot.target == target) {
            if (slot.texture != texture) {
                slot.texture = texture;
                bind_texture_slot(unit, target, texture);
            }
        } else if (slot.texture != 0) {
            slot.texture = 0;
            bind_texture_slot(unit, slot.target, 0);
        }
    }
}

void StateCache::set_viewport(Rect viewport) {
    if (s_.viewport == viewport) return;
    s_.viewport = viewport;
    gl_.Viewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

// The flag is passed by reference so the caller's field in InnerState is updated along with GL; it
// must be the field that belongs to the given capability.
void StateCache::set_capability(bool& cached, bool on, gl::Enum capability) {
    if (cached == on) return;
    cached = on;
    if (on) gl_.Enable(capability);
    else gl_.Disable(capability);
}

void StateCache::set_blend(const std::optional<BlendParameters>& blend) {
    if (!blend) {
        // Factors and equation stay cached while blending is off, because GL keeps them too;
        // enabling again with the same values needs just the switch. The counter follows that
        // switch, not changes of factor or equation.
        if (s_.blend) {
            set_capability(s_.blend, false, GL_BLEND);
            count_change(s_.frame_statistics.blend_state_changes);
        }
        return;
    }
    if (s_.blend_func != blend->func) {
        s_.blend_func = blend->func;
        gl_.BlendFuncSeparate(to_gl(blend->func.sfactor), to_gl(blend->func.dfactor), to_gl(blend->func.alpha_sfactor),
                              to_gl(blend->func.alpha_dfactor));
    }
    if (s_.blend_equation != blend->equation) {
        s_.blend_equation = blend->equation;
        gl_.BlendEquationSeparate(to_gl(blend->equation.rgb), to_gl(blend->equation.alpha));
    }
    if (!s_.blend) {
        set_capability(s_.blend, true, GL_BLEND);
        count_change(s_.frame_statistics.blend_state_changes);
    }
}

void StateCache::set_depth_test(std::optional<CompareFunc> func) {
    if (!func) return set_capability(s_.depth_test, false, GL_DEPTH_TEST);
    // InnerState starts at LessOrEqual while a fresh GL context starts at GL_LESS, so the two must
    // be brought into line before this comparison can be relied on.
    if (s_.depth_func != *func) {
        s_.depth_func = *func;
        gl_.DepthFunc(to_gl(*func));
    }
    set_capability(s_.depth_test, true, GL_DEPTH_TEST);
}

void StateCache::set_depth_write(bool on) {
    // The mask also governs depth clears: with writes off, glClear leaves the depth buffer
    // untouched.
    if (s_.depth_write == on) return;
    s_.depth_write = on;
    gl_.DepthMask(on ? GL_TRUE : GL_FALSE);
}

void StateCache::set_color_write(ColorMask mask) {
    if (s_.color_write == mask) return;
    s_.color_write = mask;
    gl_.ColorMask(mask.red, mask.green, mask.blue, mask.alpha);
}

void StateCache::set_stencil_test(const std::optional<StencilFunc>& func) {
    if (!func) return set_capability(s_.stencil_test, false, GL_STENCIL_TEST);
    set_capability(s_.stencil_test, true, GL_STENCIL_TEST);
    if (s_.stencil_func != *func) {
        s_.stencil_func = *func;
        gl_.StencilFunc(to_gl(func->func), gl::Int(func->ref_value), func->mask);
    }
}

void StateCache::set_stencil_op(const StencilOp& op) {
    // Copied because the cached fields are overwritten below.
    const StencilOp before = s_.stencil_op;
    if (before.fail != op.fail || before.zfail != op.zfail || before.zpass != op.zpass) {
        s_.stencil_op.fail = op.fail;
        s_.stencil_op.zfail = op.zfail;
        s_.stencil_op.zpass = op.zpass;
        gl_.StencilOp(to_gl(op.fail), to_gl(op.zfail), to_gl(op.zpass));
    }
    // The new mask is left out of the fields stored above, since set_stencil_write_mask compares
    // with the cache itself and would skip the GL call if it were already there.
    if (before.write_mask != op.write_mask) set_stencil_write_mask(op.write_mask);
}

void StateCache::set_stencil_write_mask(std::uint32_t mask) {
    if (s_.stencil_op.write_mask == mask) return;
    s_.stencil_op.write_mask = mask;
    gl_.StencilMask(mask);
}

void StateCache::set_culling(std::optional<CullFace> face) {
    if (!face) return set_capability(s_.culling, false, GL_CULL_FACE);
    if (s_.cull_face != *face) {
        s_.cull_face = *face;
        gl_.CullFace(to_gl(*face));
    }
    set_capability(s_.culling, true, GL_CULL_FACE);
}

void StateCache::set_scissor(const std::optional<ScissorBox>& box) {
    if (!box) return set_capability(s_.scissor_test, false, GL_SCISSOR_TEST);
    set_capability(s_.scissor_test, true, GL_SCISSOR_TEST);
    // Sent even when unchanged. GL retains the rectangle, so a later set_scissor_test(true) clips
    // to the last one given here.
    gl_.Scissor(box->x, box->y, box->width, box->height);
}

void StateCache::set_scissor_test(bool on) { set_capability(s_.scissor_test, on, GL_SCISSOR_TEST); }

void StateCache::set_polygon_fill_mode(PolygonFace face, PolygonFillMode mode) {
    const bool front = face != PolygonFace::Back;
    const bool back = face != PolygonFace::Front;
    // A side the request doesn't touch can't block the early return. With front at Line and back
    // at Fill, asking for Line on both still calls GL because the back differs.
    if ((!front || s_.front_fill_mode == mode) && (!back || s_.back_fill_mode == mode)) return;
    if (front) s_.front_fill_mode = mode;
    if (back) s_.back_fill_mode = mode;
    gl_.PolygonMode(to_gl(face), to_gl(mode));
}

}  // namespace quarn_gl
