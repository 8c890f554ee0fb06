/*
 * Turns a raw map name into a display name by cutting a suffix, replacing underscores and raising
 * the first letter. That letter may take several UTF-8 bytes, so first_scalar decodes it, upper
 * maps it by code ranges without a locale, and append_utf8 writes it back. The remaining bytes are
 * copied unchanged.
 */
#include "client/ui/main_menu/prettify_map_name.hpp"

#include <algorithm>
#include <cstdint>

#include "client/console/console_text.hpp"

namespace client::ui::main_menu {

using client::console::append_utf8;

namespace {

// One scalar from the start of UTF-8 text and its length in bytes; an
// invalid lead byte gives none (length 1).
std::pair<char32_t, std::size_t> first_scalar(std::string_view s) {
    // Reads the first byte unchecked, so the text must not be empty; prettify_map_name returns
    // before that.
    const auto b = static_cast<unsigned char>(s[0]);
    auto cont = [&](std::size_t i) { return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80; };
    if (b < 0x80) return {b, 1};
    // C3 A9 gives 3 << 6 | 0x29 = 0xE9. A sequence cut short fails cont and ends at the invalid
    // result.
    if ((b & 0xE0) == 0xC0 && cont(1)) return {char32_t((b & 0x1F) << 6 | (s[1] & 0x3F)), 2};
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2))
        return {char32_t((b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)), 3};
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3))
        return {char32_t((b & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F)), 4};
    return {0xFFFFFFFF, 1};
}

// Upper case of the Latin, Greek and Cyrillic letters; others unchanged.
std::u32string upper(char32_t c) {
    // The result is a string because one letter can become two, as the sharp s below does.
    if (c >= U'a' && c <= U'z') return {char32_t(c - 0x20)};
    if (c == 0xDF) return U"SS";
    // 0xF7 is the division sign and has no case.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return {char32_t(c - 0x20)};
    if (c == 0xFF) return {char32_t(0x178)};
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
        // Pairs: upper even, lower odd, except 0x139..0x148 and 0x179..0x17E.
        const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // 0x101 is odd and becomes 0x100; in the shifted ranges 0x13A is even and becomes 0x139.
        if (shifted ? (c % 2 == 0) : (c % 2 == 1)) return {char32_t(c - 1)};
        return {c};
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return {char32_t(c - 0x20)};
    // The final sigma shares its capital with the ordinary one; subtracting 0x20 would hit an
    // unassigned code.
    if (c == 0x3C2) return {char32_t(0x3A3)};
    if (c >= 0x430 && c <= 0x44F) return {char32_t(c - 0x20)};
    if (c >= 0x450 && c <= 0x45F) return {char32_t(c - 0x50)};
    return {c};
}

}  // namespace

std::string prettify_map_name(std::string_view name) {
    constexpr std::string_view suffix = "_baked";
    // "old_mill_baked" ends up as "Old mill"; "_baked" alone leaves an empty name, returned as it
    // is.
    if (name.size() >= suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
    std::string spaced(name);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    if (spaced.empty()) return spaced;
    const auto [c, len] = first_scalar(spaced);
    // An invalid first byte leaves the name as it is, with its underscores already replaced.
    if (c == 0xFFFFFFFF) return spaced;
    std::string out;
    for (char32_t u : upper(c)) append_utf8(out, u);
    out.append(spaced, len);
    return out;
}

}  // namespace client::ui::main_menu
