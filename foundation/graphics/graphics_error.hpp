#pragma once
// The error of every GPU operation, shared by the graphics back end and the
// engine that calls it.
#include <cstdint>
#include <string>
#include <variant>

namespace quarn {

struct GraphicsError {
    // The back end's and the renderer's own messages.
    struct Custom {
        std::string text;
    };
    struct InvalidElementRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t total = 0;
    };
    struct FailedToConstructFBO {};
    struct ShaderCompilationFailed {
        std::string shader_name;
        std::string error_message;
    };
    struct ShaderLinkingFailed {
        std::string shader_name;
        std::string error_message;
    };
    struct InvalidTextureData {
        std::uint64_t expected_data_size = 0;
        std::uint64_t actual_data_size = 0;
    };
    struct EmptyTextureData {};
    struct InvalidAttributeDescriptor {};
    struct GraphicsServerUnavailable {};

    using Kind = std::variant<Custom, InvalidElementRange, FailedToConstructFBO, ShaderCompilationFailed,
                              ShaderLinkingFailed, InvalidTextureData, EmptyTextureData, InvalidAttributeDescriptor,
                              GraphicsServerUnavailable>;

    Kind kind;

    GraphicsError(Kind k) : kind(std::move(k)) {}
    // A text alone is a Custom error.
    explicit GraphicsError(std::string text) : kind(Custom{std::move(text)}) {}
    explicit GraphicsError(const char* text) : kind(Custom{text}) {}

    static GraphicsError custom(std::string text) { return GraphicsError(std::move(text)); }

    template <class K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }

    // The display text.
    std::string to_string() const;
    // Kind name with its payload, e.g. Custom("text").
    std::string debug_text() const;
};

}  // namespace quarn
