#include "engine/renderer/single_texel_reads.hpp"

#include <algorithm>

namespace quarn {

namespace {

constexpr std::string_view kCall = "texture";
// One line, so the compiler's line numbers move by exactly one.
constexpr std::string_view kHelper =
    "vec4 quarn_texel0(sampler2D s, vec2 p) { return texelFetch(s, ivec2(0), 0); } "
    "vec4 quarn_texel0(sampler2D s, vec2 p, float bias) { return texelFetch(s, ivec2(0), 0); } "
    "vec4 quarn_white(sampler2D s, vec2 p) { return vec4(1.0); } "
    "vec4 quarn_white(sampler2D s, vec2 p, float bias) { return vec4(1.0); } "
    "vec4 quarn_black(sampler2D s, vec2 p) { return vec4(0.0, 0.0, 0.0, 1.0); } "
    "vec4 quarn_black(sampler2D s, vec2 p, float bias) { return vec4(0.0, 0.0, 0.0, 1.0); }\n";

std::string_view replacement(PlaceholderTexel texel) {
    switch (texel) {
        case PlaceholderTexel::White: return "quarn_white";
        case PlaceholderTexel::OpaqueBlack: return "quarn_black";
        case PlaceholderTexel::Fetched: break;
    }
    return "quarn_texel0";
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_spaces(std::string_view s, std::size_t at) {
    while (at < s.size() && is_space(s[at])) ++at;
    return at;
}

// The sampler named as the first argument of a call whose name ends just
// before `at`, when the argument is a plain name followed by a comma.
std::optional<std::string_view> first_argument(std::string_view s, std::size_t at) {
    at = skip_spaces(s, at);
    if (at >= s.size() || s[at] != '(') return std::nullopt;
    const std::size_t begin = skip_spaces(s, at + 1);
    std::size_t end = begin;
    while (end < s.size() && is_name_char(s[end])) ++end;
    if (end == begin || skip_spaces(s, end) >= s.size() || s[skip_spaces(s, end)] != ',') return std::nullopt;
    return s.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string> with_single_texel_reads(std::string_view source, std::span<const PlaceholderRead> reads) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = source.find(kCall); at != std::string_view::npos; at = source.find(kCall, at + 1)) {
        const std::size_t after = at + kCall.size();
        if ((at > 0 && is_name_char(source[at - 1])) || (after < source.size() && is_name_char(source[after])))
            continue;
        const std::optional<std::string_view> sampler = first_argument(source, after);
        if (!sampler) continue;
        const auto read = std::find_if(reads.begin(), reads.end(),
                                       [&](const PlaceholderRead& r) { return r.sampler == *sampler; });
        if (read == reads.end()) continue;
        out.append(source.substr(copied, at - copied));
        out.append(replacement(read->texel));
        copied = after;
    }
    if (copied == 0) return std::nullopt;
    out.append(source.substr(copied));
    return std::string(kHelper) + out;
}

}  // namespace quarn
