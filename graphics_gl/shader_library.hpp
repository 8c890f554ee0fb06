#pragma once
// The shared GLSL library prepended to every program. Its functions are
// named S_...; they come before the resource declarations, so they take the
// textures they read as arguments.
#include <string_view>

namespace quarn_gl {

std::string_view shader_library();

}  // namespace quarn_gl
