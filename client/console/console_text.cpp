/*
 * Walks UTF-8 text one code point at a time for trimming, word splitting, counting and editing. A
 * strict decoder underlies the readers, and a fallback treats a byte it cannot decode as a
 * one-byte unit that is not white space, so forward walks always end. The views returned point
 * into the caller's text, which must outlive them.
 */
#include "client/console/console_text.hpp"

#include <cstdint>

namespace client::console {
namespace {

struct Decoded {
    char32_t code;
    std::size_t length;
};

// One code point at the front; a malformed sequence decodes as its first
// byte so that the walk always advances.
std::optional<Decoded> decode(std::string_view s) {
    // Returns none for empty, cut off or malformed input; the one-byte fallback is in
    // decode_or_byte.
    if (s.empty()) return std::nullopt;
    const auto b0 = std::uint8_t(s[0]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 < 0x80) return Decoded{b0, 1};
    // The high bits of the lead byte give the length and the rest start the value; each later byte
    // adds six bits. E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return std::nullopt;
    }
    if (s.size() < len) return std::nullopt;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = std::uint8_t(s[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (b & 0x3F);
    }
    static constexpr char32_t MIN[] = {0, 0, 0x80, 0x800, 0x10000};
    // MIN is indexed by length and refuses overlong forms: C0 80 would give 0, below the 0x80 that
    // two bytes must reach. Surrogates and values above 0x10FFFF are refused too.
    if (c < MIN[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    return Decoded{c, len};
}

Decoded decode_or_byte(std::string_view s) {
    if (auto d = decode(s)) return *d;
    // U+FFFD is not white space, so an undecodable byte counts as part of a word.
    return {char32_t(0xFFFD), 1};
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        const Decoded d = decode_or_byte(text);
        if (!is_unicode_white_space(d.code)) break;
        text.remove_prefix(d.length);
    }
    // From the back: find the start of the last code point.
    while (!text.empty()) {
        // Steps back over continuation bytes to a possible lead byte, at most four bytes in all.
        std::size_t start = text.size() - 1;
        while (start > 0 && (std::uint8_t(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
        const auto d = decode(text.substr(start));
        // The code point must reach exactly to the end. With a space followed by a stray 0x80,
        // decoding finds the space with length 1 out of 2 bytes, and trimming stops there.
        if (!d || d->length != text.size() - start || !is_unicode_white_space(d->code)) break;
        text.remove_suffix(d->length);
    }
    return text;
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::optional<std::size_t> word_start;
    while (i < text.size()) {
        const Decoded d = decode_or_byte(text.substr(i));
        if (is_unicode_white_space(d.code)) {
            if (word_start) words.push_back(text.substr(*word_start, i - *word_start));
            word_start.reset();
        } else if (!word_start) {
            word_start = i;
        }
        i += d.length;
    }
    // A word that runs to the end has no white space after it to close it in the loop.
    if (word_start) words.push_back(text.substr(*word_start));
    return words;
}

// Tests code points, not bytes: U+00E0 is stored as C3 A0, and its second byte must not be taken
// for the no-break space 0xA0.
bool holds_white_space(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_or_byte(text.substr(i));
        if (is_unicode_white_space(d.code)) return true;
        i += d.length;
    }
    return false;
}

std::optional<char32_t> first_code_point(std::string_view text) {
    if (auto d = decode(text)) return d->code;
    return std::nullopt;
}

// The value is not checked, so the caller must pass a code point up to 0x10FFFF that is not a
// surrogate. 0xE9 becomes C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// In malformed text each undecodable byte counts as one.
std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) i += decode_or_byte(text.substr(i)).length;
    return n;
}

void pop_code_point(std::string& text) {
    if (text.empty()) return;
    std::size_t start = text.size() - 1;
    while (start > 0 && (std::uint8_t(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    const auto d = decode(std::string_view(text).substr(start));
    // If the tail does not decode as one whole code point, just the last byte goes, so a call on
    // text that is not empty always shortens it.
    text.resize(d && d->length == text.size() - start ? start : text.size() - 1);
}

}  // namespace client::console
