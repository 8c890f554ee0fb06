#pragma once
// The fixed-function state of a draw, as a shader pass declares it. Every
// value maps one to one onto the OpenGL enumerant of the same meaning.
#include <cstdint>
#include <optional>

namespace quarn {

enum class CullFace : std::uint32_t { Back, Front };

enum class CompareFunc : std::uint32_t { Never, Less, Equal, LessOrEqual, Greater, NotEqual, GreaterOrEqual, Always };

enum class BlendFactor : std::uint32_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    ConstantColor,
    OneMinusConstantColor,
    ConstantAlpha,
    OneMinusConstantAlpha,
    SrcAlphaSaturate,
    Src1Color,
    OneMinusSrc1Color,
    Src1Alpha,
    OneMinusSrc1Alpha,
};

// The values of a blend equation.
enum class BlendMode : std::uint32_t { Add, Subtract, ReverseSubtract, Min, Max };

enum class StencilAction : std::uint32_t { Keep, Zero, Replace, Incr, IncrWrap, Decr, DecrWrap, Invert };

struct ColorMask {
    bool red = true;
    bool green = true;
    bool blue = true;
    bool alpha = true;

    static constexpr ColorMask all(bool on) { return {on, on, on, on}; }
    bool operator==(const ColorMask&) const = default;
};

struct StencilFunc {
    CompareFunc func = CompareFunc::Always;
    std::uint32_t ref_value = 0;
    std::uint32_t mask = 0xFFFF'FFFF;
    bool operator==(const StencilFunc&) const = default;
};

struct StencilOp {
    StencilAction fail = StencilAction::Keep;
    StencilAction zfail = StencilAction::Keep;
    StencilAction zpass = StencilAction::Keep;
    std::uint32_t write_mask = 0xFFFF'FFFF;
    bool operator==(const StencilOp&) const = default;
};

struct BlendFunc {
    BlendFactor sfactor = BlendFactor::One;
    BlendFactor dfactor = BlendFactor::Zero;
    BlendFactor alpha_sfactor = BlendFactor::One;
    BlendFactor alpha_dfactor = BlendFactor::Zero;
    bool operator==(const BlendFunc&) const = default;
};

struct BlendEquation {
    BlendMode rgb = BlendMode::Add;
    BlendMode alpha = BlendMode::Add;
    bool operator==(const BlendEquation&) const = default;
};

struct BlendParameters {
    BlendFunc func;
    BlendEquation equation;
    bool operator==(const BlendParameters&) const = default;
};

// y is the bottom edge, in pixels.
struct ScissorBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const ScissorBox&) const = default;
};

// The defaults are what a pass without draw parameters gets: back faces
// culled, all colour channels and depth written, depth test "less", no
// stencil test, no blending, no scissor box.
struct DrawState {
    std::optional<CullFace> cull_face = CullFace::Back;
    ColorMask color_write;
    bool depth_write = true;
    std::optional<StencilFunc> stencil_test;
    std::optional<CompareFunc> depth_test = CompareFunc::Less;
    std::optional<BlendParameters> blend;
    StencilOp stencil_op;
    std::optional<ScissorBox> scissor_box;

    bool operator==(const DrawState&) const = default;
};

}  // namespace quarn
