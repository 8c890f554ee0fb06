#include "graphics_gl/program_source.hpp"

#include <fmt/core.h>

#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {

std::string_view version_line(GlKind kind) { return kind == GlKind::OpenGL ? "#version 330 core\n" : "#version 300 es\n"; }

// ES has no default precision for floats in fragment stages nor for the 3D
// and unsigned samplers; desktop GLSL accepts and ignores these lines.
std::string_view precision_prelude() {
    return "precision highp float;\n"
           "precision highp int;\n"
           "precision highp sampler2D;\n"
           "precision highp sampler3D;\n"
           "precision highp samplerCube;\n"
           "precision highp usampler2D;\n"
           "precision highp usampler3D;\n"
           "precision highp usamplerCube;\n";
}

std::string resource_declarations(std::span<const quarn::ShaderResourceSpec> resources,
                                   std::vector<std::string>* empty_groups) {
    std::string out;
    for (const quarn::ShaderResourceSpec& r : resources) {
        const std::string_view name = r.name.view();
        if (const auto* texture = r.texture()) {
            out += fmt::format("uniform {} {};\n", quarn::glsl_type(texture->kind), name);
            continue;
        }
        const auto* group = r.property_group();
        if (group->properties.empty()) {
            if (empty_groups) empty_groups->emplace_back(name);
            continue;
        }
        out += fmt::format("struct T{} {{\n", name);
        for (const quarn::ShaderParam& p : group->properties)
            out += fmt::format("    {};\n", p.kind.glsl_declaration(p.name.view()));
        out += fmt::format("}};\nlayout(std140) uniform U{} {{ T{} {}; }};\n", name, name, name);
    }
    return out;
}

std::string stage_source(GlKind kind, std::string_view declarations, std::string_view body, std::uint32_t start_line) {
    std::string out;
    out += version_line(kind);
    out += precision_prelude();
    out += shader_library();
    out += declarations;
    if (start_line > 0) out += fmt::format("#line {}\n", start_line);
    out += body;
    return out;
}

std::optional<GraphicsError> check_resources(std::string_view program_name,
                                             std::span<const quarn::ShaderResourceSpec> resources) {
    for (std::size_t i = 0; i < resources.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const auto& a = resources[j];
            const auto& b = resources[i];
            if (a.name == b.name)
                return GraphicsError(fmt::format("There are two or more resources with same name {} in the {} GPU program.",
                                                 b.name.str(), program_name));
            if (a.binding == b.binding && a.kind.index() == b.kind.index())
                return GraphicsError(fmt::format("Resource {} and {} using the same binding point {} in the {} GPU program.",
                                                 a.name.str(), b.name.str(), b.binding, program_name));
        }
    }
    return std::nullopt;
}

}  // namespace quarn_gl
