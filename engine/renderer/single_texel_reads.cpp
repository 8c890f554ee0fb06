/*
 * Rewrites shader text so that reads of placeholder textures skip filtering. It searches for each
 * known call name, keeps the hits whose first argument is a listed sampler, and then copies the
 * text once, swapping only the names. Argument lists stay untouched, which works because the
 * helpers put in front take the same parameters as the calls they replace.
 */
#include "engine/renderer/single_texel_reads.hpp"

#include <algorithm>
#include <vector>

namespace quarn {

namespace {

// One line, so the compiler's line numbers move by exactly one. Parallax
// mapping reads its height map in a loop: over a placeholder it takes the
// library's form without reads.
constexpr std::string_view kHelper =
    "vec4 quarn_texel0(sampler2D s, vec2 p) { return texelFetch(s, ivec2(0), 0); } "
    "vec4 quarn_texel0(sampler2D s, vec2 p, float bias) { return texelFetch(s, ivec2(0), 0); } "
    "vec4 quarn_white(sampler2D s, vec2 p) { return vec4(1.0); } "
    "vec4 quarn_white(sampler2D s, vec2 p, float bias) { return vec4(1.0); } "
    "vec4 quarn_black(sampler2D s, vec2 p) { return vec4(0.0, 0.0, 0.0, 1.0); } "
    "vec4 quarn_black(sampler2D s, vec2 p, float bias) { return vec4(0.0, 0.0, 0.0, 1.0); } "
    "vec2 quarn_parallax_texel0(sampler2D s, vec3 e, vec2 p, float c, float k) "
    "{ return S_ComputeParallaxOverFlatHeight(s, texelFetch(s, ivec2(0), 0).r, e, p, c, k); } "
    "vec2 quarn_parallax_white(sampler2D s, vec3 e, vec2 p, float c, float k) "
    "{ return S_ComputeParallaxOverFlatHeight(s, 1.0, e, p, c, k); } "
    "vec2 quarn_parallax_black(sampler2D s, vec3 e, vec2 p, float c, float k) "
    "{ return S_ComputeParallaxOverFlatHeight(s, 0.0, e, p, c, k); }\n";

// The calls rewritten, and the prefix of their replacements.
struct RewrittenCall {
    std::string_view name;
    // Joined with texel_name to form the helper's name: "quarn_" and "white" give quarn_white.
    std::string_view prefix;
};
// An entry added here needs a helper in kHelper for each of the three texel names.
constexpr RewrittenCall kCalls[] = {{"texture", "quarn_"}, {"S_ComputeParallaxTextureCoordinates", "quarn_parallax_"}};

std::string_view texel_name(PlaceholderTexel texel) {
    switch (texel) {
        case PlaceholderTexel::White: return "white";
        case PlaceholderTexel::OpaqueBlack: return "black";
        case PlaceholderTexel::Fetched: break;
    }
    // Fetched ends up here, as would a value outside the enum; this helper reads the real texel,
    // so it holds for any colour.
    return "texel0";
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns s.size() when only spaces remain, so callers must check the bound before reading.
std::size_t skip_spaces(std::string_view s, std::size_t at) {
    while (at < s.size() && is_space(s[at])) ++at;
    return at;
}

// The sampler named as the first argument of a call whose name ends just
// before `at`, when the argument is a plain name followed by a comma.
std::optional<std::string_view> first_argument(std::string_view s, std::size_t at) {
    // From "( s , uv)" this yields "s". An argument such as "maps[i]" stops at the bracket, finds
    // no comma and yields none. The result is a view into the given text.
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
    struct Found {
        std::size_t at;
        const RewrittenCall* call;
        PlaceholderTexel texel;
    };
    std::vector<Found> found;
    for (const RewrittenCall& call : kCalls)
        for (std::size_t at = source.find(call.name); at != std::string_view::npos;
             at = source.find(call.name, at + 1)) {
            const std::size_t after = at + call.name.size();
            // Accepts whole names only: "textureLod" fails on the character after the match and
            // "my_texture" on the one before.
            if ((at > 0 && is_name_char(source[at - 1])) || (after < source.size() && is_name_char(source[after])))
                continue;
            const std::optional<std::string_view> sampler = first_argument(source, after);
            if (!sampler) continue;
            // If a sampler is listed twice, the first entry wins.
            const auto read = std::find_if(reads.begin(), reads.end(),
                                           [&](const PlaceholderRead& r) { return r.sampler == *sampler; });
            if (read != reads.end()) found.push_back(Found{at, &call, read->texel});
        }
    if (found.empty()) return std::nullopt;
    // Hits were gathered one call name at a time, but the copy below needs them in text order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    std::string out(kHelper);
    std::size_t copied = 0;
    for (const Found& f : found) {
        out.append(source.substr(copied, f.at - copied));
        out.append(f.call->prefix);
        out.append(texel_name(f.texel));
        // For "a=texture(s,p);" with a white s, the hit is at 2: "a=" and "quarn_white" are
        // written and copying resumes at 9, with "(s,p);". Resuming right after the name also lets
        // a call nested in the arguments be replaced by its own hit.
        copied = f.at + f.call->name.size();
    }
    out.append(source.substr(copied));
    return out;
}

}  // namespace quarn
