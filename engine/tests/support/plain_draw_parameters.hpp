#pragma once
// The draw state of a test pass that writes every channel of every pixel it
// covers: no culling, depth, stencil, blending or scissor. Text of a shader
// definition, for the pass's `draw_parameters`.
#include <string_view>

namespace engine_test_support {

inline constexpr std::string_view kPlainDrawParameters = R"(DrawParameters(cull_face: None,
                color_write: ColorMask(red: true, green: true, blue: true, alpha: true), depth_write: false,
                stencil_test: None, depth_test: None, blend: None,
                stencil_op: StencilOp(fail: Keep, zfail: Keep, zpass: Keep, write_mask: 0xFFFF_FFFF),
                scissor_box: None))";

}  // namespace engine_test_support
