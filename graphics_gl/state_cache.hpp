#pragma once
// The GL state the server last set. GL state changes only through these
// binders, which compare with the cache, store, call and count, so the
// driver is never asked for its state and repeated settings cost nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/graphics/backend.hpp"
#include "foundation/shader/draw_state.hpp"
#include "graphics_gl/gl_functions.hpp"

namespace quarn_gl {

enum class GlKind { OpenGL, OpenGLES };

// The context and the window surface it draws to; defined by the window
// layer, empty for servers over a test table.
class GlSurface;
struct GlSurfaceDeleter {
    void operator()(GlSurface* surface) const;
};
using GlSurfacePtr = std::unique_ptr<GlSurface, GlSurfaceDeleter>;

inline constexpr std::uint32_t kTextureUnitCount = 32;

struct TextureSlot {
    gl::Enum target = 0;
    gl::Uint texture = 0;  // 0: none
};

// Slots in the fixed order 2D, 3D, 1D, cube map.
struct TextureUnit {
    std::array<TextureSlot, 4> slots;
    TextureUnit();
    bool is_empty() const;
};

struct InnerState {
    explicit InnerState(GlKind kind, GlSurfacePtr surface = nullptr);

    GlSurfacePtr gl_surface;
    std::vector<gl::Uint> queries;
    quarn::StencilOp stencil_op;
    quarn::Rect viewport{0, 0, 1, 1};
    quarn::BackendPipelineStats frame_statistics;
    quarn::ColorMask color_write;
    quarn::StencilFunc stencil_func;
    quarn::BlendFunc blend_func;
    quarn::Rgba8 clear_color;
    std::int32_t clear_stencil = 0;
    float clear_depth = 1.0f;
    gl::Uint draw_framebuffer = 0;
    gl::Uint read_framebuffer = 0;
    gl::Uint program = 0;
    std::array<TextureUnit, kTextureUnitCount> texture_units;
    std::uint32_t active_texture_unit = 0;
    gl::Uint vao = 0;
    quarn::BlendEquation blend_equation;
    bool blend = false;
    bool depth_test = false;
    bool depth_write = true;
    bool stencil_test = false;
    quarn::CullFace cull_face = quarn::CullFace::Back;
    bool culling = false;
    bool scissor_test = false;
    GlKind gl_kind;
    quarn::PolygonFillMode front_fill_mode = quarn::PolygonFillMode::Fill;
    quarn::PolygonFillMode back_fill_mode = quarn::PolygonFillMode::Fill;
    quarn::CompareFunc depth_func = quarn::CompareFunc::LessOrEqual;
};

// GL values of the engine's enumerations.
gl::Enum to_gl(quarn::CompareFunc f);
gl::Enum to_gl(quarn::BlendFactor f);
gl::Enum to_gl(quarn::BlendMode m);
gl::Enum to_gl(quarn::StencilAction a);
gl::Enum to_gl(quarn::CullFace f);
gl::Enum to_gl(quarn::PolygonFillMode m);
gl::Enum to_gl(quarn::PolygonFace f);
gl::Enum to_gl(quarn::TextureShape::Kind k);

// The cached binders. A counter that would overflow stops.
class StateCache {
public:
    StateCache(InnerState& state, const GlFunctions& gl) : s_(state), gl_(gl) {}

    // GL_FRAMEBUFFER, GL_READ_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER.
    void bind_framebuffer(gl::Enum target, gl::Uint framebuffer);
    void use_program(gl::Uint program);
    void bind_vertex_array(gl::Uint vao);
    // A unit holds at most one texture across its four targets; texture 0
    // unbinds. Units past the table stop.
    void set_texture(std::uint32_t unit, gl::Enum target, gl::Uint texture);

    void set_viewport(quarn::Rect viewport);
    void set_blend(const std::optional<quarn::BlendParameters>& blend);
    void set_depth_test(std::optional<quarn::CompareFunc> func);
    void set_depth_write(bool on);
    void set_color_write(quarn::ColorMask mask);
    void set_stencil_test(const std::optional<quarn::StencilFunc>& func);
    void set_stencil_op(const quarn::StencilOp& op);
    void set_stencil_write_mask(std::uint32_t mask);
    void set_culling(std::optional<quarn::CullFace> face);
    // Given: enabled and the rectangle set on every call (it is not cached).
    void set_scissor(const std::optional<quarn::ScissorBox>& box);
    void set_scissor_test(bool on);
    void set_polygon_fill_mode(quarn::PolygonFace face, quarn::PolygonFillMode mode);

private:
    void set_capability(bool& cached, bool on, gl::Enum capability);
    void bind_texture_slot(std::uint32_t unit, gl::Enum target, gl::Uint texture);

    InnerState& s_;
    const GlFunctions& gl_;
};

// Adds one to a pipeline counter; an overflow stops.
void count_change(std::uint64_t& counter);

}  // namespace quarn_gl
