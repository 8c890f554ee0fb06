/*
 * Turns a GraphicsError into text in two forms: a sentence for display, and a compact form that
 * names the kind and its fields. Both methods visit the same variant with one lambda per
 * alternative and leave the error unchanged. No lambda is generic, so an alternative added to Kind
 * stops both visits from compiling until each has a case for it.
 */
#include "foundation/graphics/graphics_error.hpp"

#include <fmt/format.h>

#include "foundation/util/overloaded.hpp"

namespace quarn {

// std::visit needs one return type from every lambda, which is why the fixed messages are wrapped
// in std::string instead of being returned as literals.
std::string GraphicsError::to_string() const {
    return std::visit(
        Overloaded{
            [](const Custom& e) { return "Custom error: " + e.text; },
            [](const InvalidElementRange& e) {
                return fmt::format(
                    "Tried to draw element from GeometryBuffer that does not have enough elements: start: {}, end: "
                    "{}, total: {}",
                    e.start, e.end, e.total);
            },
            [](const FailedToConstructFBO&) { return std::string("OpenGL failed to construct framebuffer."); },
            [](const ShaderCompilationFailed& e) {
                // The name is printed quoted and escaped, so an empty one still shows as a pair of
                // quotes. The message is inserted as it is and keeps its line breaks.
                return fmt::format("Compilation of {:?} shader has failed: {}", e.shader_name, e.error_message);
            },
            [](const ShaderLinkingFailed& e) {
                return fmt::format("Linking shader {:?} failed: {}", e.shader_name, e.error_message);
            },
            [](const InvalidTextureData& e) {
                return fmt::format("Texture has invalid data (insufficent size): expected {}, actual: {}",
                                   e.expected_data_size, e.actual_data_size);
            },
            [](const EmptyTextureData&) {
                return std::string("None variant was passed as texture data, but engine does not support it.");
            },
            [](const InvalidAttributeDescriptor&) {
                return std::string(
                    "An attribute descriptor tried to define an attribute that does not exist in vertex or doesn't "
                    "match size.");
            },
            [](const GraphicsServerUnavailable&) { return std::string("Graphics server disconnected."); },
        },
        kind);
}

// Text fields are quoted and escaped here, messages included, so a line break inside one appears
// as \n and the result stays on one line.
std::string GraphicsError::debug_text() const {
    return std::visit(
        Overloaded{
            [](const Custom& e) { return fmt::format("Custom({:?})", e.text); },
            [](const InvalidElementRange& e) {
                // Doubled braces print as single ones: start 2, end 6, total 4 gives
                // InvalidElementRange { start: 2, end: 6, total: 4 }.
                return fmt::format("InvalidElementRange {{ start: {}, end: {}, total: {} }}", e.start, e.end, e.total);
            },
            [](const FailedToConstructFBO&) { return std::string("FailedToConstructFBO"); },
            [](const ShaderCompilationFailed& e) {
                return fmt::format("ShaderCompilationFailed {{ shader_name: {:?}, error_message: {:?} }}", e.shader_name,
                                   e.error_message);
            },
            [](const ShaderLinkingFailed& e) {
                return fmt::format("ShaderLinkingFailed {{ shader_name: {:?}, error_message: {:?} }}", e.shader_name,
                                   e.error_message);
            },
            [](const InvalidTextureData& e) {
                return fmt::format("InvalidTextureData {{ expected_data_size: {}, actual_data_size: {} }}",
                                   e.expected_data_size, e.actual_data_size);
            },
            [](const EmptyTextureData&) { return std::string("EmptyTextureData"); },
            [](const InvalidAttributeDescriptor&) { return std::string("InvalidAttributeDescriptor"); },
            [](const GraphicsServerUnavailable&) { return std::string("GraphicsServerUnavailable"); },
        },
        kind);
}

}  // namespace quarn
