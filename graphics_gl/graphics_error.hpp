#pragma once
// The error of every GPU operation of the OpenGL graphics server.
#include <cstdint>
#include <string>
#include <variant>

namespace quarn_gl {

struct GraphicsError {
    // The renderer's own messages.
    struct Custom {
        std::string text;
    };
    // The window or the OpenGL context could not be made.
    struct ContextCreation {
        std::string text;
    };
    struct ShaderCompilationFailed {
        std::string shader_name;
        std::string error_message;
    };
    struct ShaderLinkingFailed {
        std::string shader_name;
        std::string error_message;
    };
    struct SameNameResources {
        std::string resource_name;
        std::string program_name;
    };
    struct SameBindingPointResources {
        std::string first;
        std::string second;
        std::uint32_t binding = 0;
        std::string program_name;
    };
    using Kind =
        std::variant<Custom, ContextCreation, ShaderCompilationFailed, ShaderLinkingFailed, SameNameResources,
                     SameBindingPointResources>;

    Kind kind;

    static GraphicsError custom(std::string text) { return {Custom{std::move(text)}}; }

    std::string to_string() const;
};

}  // namespace quarn_gl
