#pragma once
// The GLSL text of one shader stage as the compiler sees it: a header, on
// OpenGL ES a precision prelude, the shared S_ library, a trailer, the
// declarations generated from the stage's resource list, then the author's
// text. Compiler messages are mapped back onto the author's lines.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/graphics/graphics_error.hpp"
#include "foundation/shader/shader.hpp"
#include "graphics_gl/state_cache.hpp"

namespace quarn_gl {

using quarn::GraphicsError;

inline constexpr std::string_view kShaderHeader = "#version 330 core\n// include 'shared.glsl'\n";
inline constexpr std::string_view kEsPrecisionPrelude =
    "\n"
    " precision highp float;\n"
    " precision highp int;\n"
    " precision highp usampler2D;\n"
    " precision highp usampler3D;\n"
    " precision highp usamplerCube;\n"
    " precision highp sampler2D;\n"
    " precision highp sampler3D;\n"
    " precision highp samplerCube;\n"
    " ";
// Desktop drivers that have it let the soft shadows read four texels at once.
inline constexpr std::string_view kDesktopPrelude = "#extension GL_ARB_texture_gather : enable\n";
inline constexpr std::string_view kShaderTrailer = "\n// end of include\n";

// Two textures (or two property groups) on one binding point or of one
// name cannot be bound apart; the first such pair is the error.
std::optional<GraphicsError> validate_resources(std::string_view shader_name,
                                                std::span<const quarn::ShaderResourceSpec> resources);

// Sampler uniforms in list order, then one std140 block per property group
// in reverse list order. Groups without properties are left out and their
// names added to `empty_groups`.
std::string resource_declarations(std::span<const quarn::ShaderResourceSpec> resources,
                                  std::vector<std::string>* empty_groups = nullptr);

struct StageSource {
    std::string text;
    // Added to line numbers of compiler messages so they count lines of the
    // author's text, shifted by the caller's line offset.
    std::int64_t log_line_offset = 0;
};

StageSource assemble_stage(GlKind kind, std::string_view declarations, std::string_view source,
                           std::int64_t line_offset);

enum class GlVendor { Nvidia, Amd, Intel, Other };

// From GL_VENDOR, lower-cased and tested for "nvidia", "amd", "intel" in
// that order.
GlVendor vendor_from(std::string_view gl_vendor);

// Shifts the line numbers of a compiler log by `offset`, in the vendor's
// message form: NVIDIA "0(12)", AMD and Intel "0:12:", others ":12".
std::string rewrite_compiler_log(std::string_view log, GlVendor vendor, std::int64_t offset);

}  // namespace quarn_gl
