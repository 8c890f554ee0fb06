/*
 * Builds the readable text of a GraphicsError by visiting its variant with one lambda per
 * alternative.
 */
#include "graphics_gl/graphics_error.hpp"

#include <fmt/format.h>

namespace quarn_gl {
namespace {

// Inherits the call operators of several lambdas into one overload set, so that std::visit picks
// the lambda by the type of the alternative held.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::string GraphicsError::to_string() const {
    // No lambda here is a catch-all, so an alternative added to Kind without its own lambda fails
    // to compile.
    return std::visit(
        Overloaded{
            [](const Custom& e) { return "Custom error: " + e.text; },
            [](const ContextCreation& e) { return "Unable to create the OpenGL context: " + e.text; },
            [](const ShaderCompilationFailed& e) {
                // The {:?} form prints the name quoted and escaped.
                return fmt::format("Compilation of {:?} shader has failed: {}", e.shader_name, e.error_message);
            },
            [](const ShaderLinkingFailed& e) {
                return fmt::format("Linking shader {:?} failed: {}", e.shader_name, e.error_message);
            },
            [](const SameNameResources& e) {
                return fmt::format("There are two or more resources with same name {} in the {} GPU program.",
                                   e.resource_name, e.program_name);
            },
            [](const SameBindingPointResources& e) {
                return fmt::format("Resource {} and {} using the same binding point {} in the {} GPU program.",
                                   e.first, e.second, e.binding, e.program_name);
            },
        },
        kind);
}

}  // namespace quarn_gl
