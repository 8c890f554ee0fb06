#include "foundation/util/white_space.hpp"

#include "foundation/ron/utf8.hpp"

namespace quarn::text {
namespace {

// Length in bytes of the white-space character at s[i], 0 when none is there.
std::size_t white_space_at(std::string_view s, std::size_t i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0x80) return is_white_space(byte) ? 1 : 0;
    std::size_t j = i;
    const auto c = ron::utf8::decode(s, j);
    return c && is_white_space(*c) ? j - i : 0;
}

// Byte length of the well-formed character at s[i], or 1 for a stray byte.
std::size_t step_at(std::string_view s, std::size_t i) {
    std::size_t j = i;
    return ron::utf8::decode(s, j) ? j - i : 1;
}

}  // namespace

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t w = white_space_at(text, begin);
        if (w == 0) break;
        begin += w;
    }
    // The end is the end of the last character that is not white space.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t w = white_space_at(text, i);
        if (w > 0) {
            i += w;
            continue;
        }
        i += step_at(text, i);
        end = i;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t w = white_space_at(text, i);
        if (w == 0) {
            i += step_at(text, i);
            continue;
        }
        if (i > start) words.push_back(text.substr(start, i - start));
        i += w;
        start = i;
    }
    if (text.size() > start) words.push_back(text.substr(start));
    return words;
}

}  // namespace quarn::text
