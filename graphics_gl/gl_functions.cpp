#include "graphics_gl/gl_functions.hpp"

#include <epoxy/gl.h>

#include <type_traits>

namespace quarn_gl {

namespace {

template <class T>
T zero() {
    if constexpr (!std::is_void_v<T>) return T{};
}

}  // namespace

// Each entry calls through the loader's own pointer, which resolves itself
// on first use.
GlFunctions GlFunctions::load() {
    GlFunctions f;
#define QUARN_GL_LOAD(result, name, params, args) f.name = [] params -> result { return gl##name args; };
    QUARN_GL_FUNCTIONS(QUARN_GL_LOAD)
#undef QUARN_GL_LOAD
    return f;
}

GlFunctions GlFunctions::no_op() {
    GlFunctions f;
#define QUARN_GL_NO_OP(result, name, params, args) f.name = [](auto...) -> result { return zero<result>(); };
    QUARN_GL_FUNCTIONS(QUARN_GL_NO_OP)
#undef QUARN_GL_NO_OP
    return f;
}

}  // namespace quarn_gl
