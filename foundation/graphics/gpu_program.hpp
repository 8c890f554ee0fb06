#pragma once
// Compiled shader stages and linked programs. Neither has operations of its
// own: the back end that made them reads them back as its own types.
#include <cstdint>

namespace quarn {

enum class ShaderStage : std::uint32_t { Vertex, Fragment };

class BackendShader {
public:
    virtual ~BackendShader() = default;
};

class BackendProgram {
public:
    virtual ~BackendProgram() = default;
};

}  // namespace quarn
