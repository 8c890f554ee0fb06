#pragma once
// The GLSL text of one program stage as the compiler sees it: a version
// line, a precision prelude, the shared S_ library, declarations generated
// from the shader's resource list, then the body.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/shader/shader.hpp"
#include "foundation/graphics/graphics_error.hpp"
#include "graphics_gl/state_cache.hpp"

namespace quarn_gl {

using quarn::GraphicsError;

std::string_view version_line(GlKind kind);
std::string_view precision_prelude();

// A texture resource becomes a uniform sampler of its shape under its name;
// a property group P a struct TP with one member per property and a std140
// block UP holding one member P of that struct. Groups without properties
// are left out and their names added to `empty_groups`.
std::string resource_declarations(std::span<const quarn::ShaderResourceSpec> resources,
                                  std::vector<std::string>* empty_groups = nullptr);

// The whole stage. With a start line the body's first line carries that
// number in compiler messages (the line of the definition text where the
// body begins); 0 leaves the numbering alone.
std::string stage_source(GlKind kind, std::string_view declarations, std::string_view body, std::uint32_t start_line);

// Two resources of one name, or two textures (two property groups) on one
// binding point, cannot be bound apart.
std::optional<GraphicsError> check_resources(std::string_view program_name,
                                             std::span<const quarn::ShaderResourceSpec> resources);

}  // namespace quarn_gl
