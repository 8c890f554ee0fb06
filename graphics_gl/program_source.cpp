/*
 * Prepares shader text for the GL compiler and translates the compiler's messages back to the
 * author's line numbers. Resources are checked for clashes, then turned into GLSL declarations,
 * which are placed between the shared library text and the author's source. Assembly counts the
 * lines it puts in front and returns them as an offset. The log rewriter applies that offset to
 * the line numbers it finds, using the message pattern of the driver's vendor. The functions work
 * on text alone and make no GL calls.
 */
#include "graphics_gl/program_source.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "graphics_gl/shader_library.hpp"

namespace quarn_gl {

// Compares every ordered pair and returns the first clash found, or nullopt for a usable list. For
// a pair that shares both binding and name, the binding error is the one reported.
std::optional<GraphicsError> validate_resources(std::string_view shader_name,
                                                std::span<const quarn::ShaderResourceSpec> resources) {
    for (std::size_t i = 0; i < resources.size(); ++i) {
        for (std::size_t j = 0; j < resources.size(); ++j) {
            const auto& a = resources[i];
            const auto& b = resources[j];
            // Only resources of the same kind are compared. A texture and a uniform block may both
            // use binding 0, because GL numbers texture units and block binding points separately.
            if (i == j || a.kind.index() != b.kind.index()) continue;
            if (a.binding == b.binding)
                return GraphicsError(fmt::format("Resource {} and {} using the same binding point {} in the {} GPU program.",
                                                 a.name.view(), b.name.view(), a.binding, shader_name));
            if (a.name == b.name)
                return GraphicsError(fmt::format("There are two or more resources with same name {} in the {} GPU program.",
                                                 a.name.view(), shader_name));
        }
    }
    return std::nullopt;
}

std::string resource_declarations(std::span<const quarn::ShaderResourceSpec> resources,
                                  std::vector<std::string>* empty_groups) {
    std::string samplers, blocks;
    for (const quarn::ShaderResourceSpec& r : resources) {
        const std::string_view name = r.name.view();
        if (const auto* texture = r.texture()) {
            samplers += fmt::format("uniform {} {};\n", quarn::glsl_type(texture->kind), name);
            continue;
        }
        const auto* group = r.property_group();
        // GLSL allows no struct without members, so an empty group is left out of the text. Its
        // name is reported if the caller passed a list; null is accepted.
        if (group->properties.empty()) {
            if (empty_groups) empty_groups->emplace_back(name);
            continue;
        }
        std::string block = fmt::format("struct T{}{{\n", name);
        for (const quarn::ShaderParam& p : group->properties)
            block += fmt::format("\t{};\n", p.kind.glsl_declaration(p.name.view()));
        // A group named Camera gives struct TCamera, block UCamera and instance Camera, so shaders
        // write Camera.field. bind_resources relies on the "U" prefix. Doubled braces are fmt's
        // escape for literal ones.
        block += fmt::format("}};\nlayout(std140) uniform U{} {{ T{} {}; }};\n", name, name, name);
        // Each block goes in front of the ones before it.
        blocks.insert(0, block);
    }
    return samplers + blocks;
}

StageSource assemble_stage(GlKind kind, std::string_view declarations, std::string_view source,
                           std::int64_t line_offset) {
    StageSource out;
    out.text += kShaderHeader;
    out.text += kind == GlKind::OpenGLES ? kEsPrecisionPrelude : kDesktopPrelude;
    out.text += shader_library();
    out.text += kShaderTrailer;
    // Counted before the declarations are appended, so the two counts don't overlap.
    const auto before = std::int64_t(std::count(out.text.begin(), out.text.end(), '\n'));
    const auto generated = std::int64_t(std::count(declarations.begin(), declarations.end(), '\n'));
    out.text += declarations;
    out.text += source;
    // Runs over the whole text, the author's source included. Neither version string holds a
    // newline, so the line counts taken above stay valid.
    if (kind == GlKind::OpenGLES) {
        constexpr std::string_view from = "#version 330 core", to = "#version 300 es";
        for (std::size_t at = out.text.find(from); at != std::string::npos; at = out.text.find(from, at + to.size()))
            out.text.replace(at, from.size(), to);
    }
    out.log_line_offset = line_offset - generated - before;
    return out;
}

GlVendor vendor_from(std::string_view gl_vendor) {
    // Lowercased so that the search doesn't depend on how the driver spells its name. Text that
    // matches none of the names, empty text included, gives Other.
    std::string lower(gl_vendor);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.find("nvidia") != std::string::npos) return GlVendor::Nvidia;
    if (lower.find("amd") != std::string::npos) return GlVendor::Amd;
    if (lower.find("intel") != std::string::npos) return GlVendor::Intel;
    return GlVendor::Other;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One occurrence of a vendor's pattern: where it starts and ends, and its
// digit run.
struct LineMatch {
    std::size_t begin, end;
    std::string_view digits;
};

// Finds the first match at or after from. Nvidia's pattern is "(12)", that of Amd and Intel is
// "12:", and the fallback is ":12". The digit run may be empty in all of them, and shifted() then
// refuses it.
std::optional<LineMatch> next_match(std::string_view log, std::size_t from, GlVendor vendor) {
    for (std::size_t at = from; at < log.size(); ++at) {
        switch (vendor) {
            case GlVendor::Nvidia: {
                if (log[at] != '(') break;
                std::size_t end = at + 1;
                while (end < log.size() && is_digit(log[end])) ++end;
                if (end < log.size() && log[end] == ')') return LineMatch{at, end + 1, log.substr(at + 1, end - at - 1)};
                break;
            }
            case GlVendor::Amd:
            case GlVendor::Intel: {
                // The earliest start: a digit run (maybe empty) that a colon ends.
                std::size_t end = at;
                while (end < log.size() && is_digit(log[end])) ++end;
                if (end < log.size() && log[end] == ':') return LineMatch{at, end + 1, log.substr(at, end - at)};
                break;
            }
            case GlVendor::Other: {
                if (log[at] != ':') break;
                std::size_t end = at + 1;
                while (end < log.size() && is_digit(log[end])) ++end;
                // Any colon matches here, even one with no digits after it.
                return LineMatch{at, end, log.substr(at + 1, end - at - 1)};
            }
        }
    }
    return std::nullopt;
}

// Returns nullopt for an empty run, a number too large for 64 bits or a sum that overflows; the
// caller then keeps the original text.
std::optional<std::int64_t> shifted(std::string_view digits, std::int64_t offset) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    std::int64_t result = 0;
    if (__builtin_add_overflow(number, offset, &result)) return std::nullopt;
    return result;
}

}  // namespace

// With an offset of -205, Nvidia's "0(206) : error" becomes "0(1) : error". Text between matches
// is copied unchanged.
std::string rewrite_compiler_log(std::string_view log, GlVendor vendor, std::int64_t offset) {
    std::string out;
    std::size_t scan = 0;
    while (auto match = next_match(log, scan, vendor)) {
        out.append(log.substr(scan, match->begin - scan));
        const std::optional<std::int64_t> line = shifted(match->digits, offset);
        if (!line) out.append(log.substr(match->begin, match->end - match->begin));
        else if (vendor == GlVendor::Nvidia) out += fmt::format("({})", *line);
        else if (vendor == GlVendor::Other) out += fmt::format(":{}", *line);
        else out += fmt::format("{}:", *line);
        // Continues behind the match, so a rewritten number is not shifted twice. Each match
        // covers at least one character, which guarantees that the loop ends.
        scan = match->end;
    }
    out.append(log.substr(std::min(scan, log.size())));
    return out;
}

}  // namespace quarn_gl
