/*
 * Folds letter case in two ways: a full Unicode lower-casing that builds a new string, and an
 * ASCII-only search that works on the input in place. Both share ascii_lower, so ASCII letters
 * fold alike whatever the process locale is.
 */
#include "game/text_case.hpp"

#include <locale.h>
#include <wctype.h>

#include <optional>

#include "foundation/ron/utf8.hpp"

namespace game {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The C library's Unicode case tables, without touching the process locale.
// Null when the UTF-8 locale is missing: only ASCII letters fold then.
locale_t utf8_ctype() {
    // Created once, on first use, and kept for the life of the program; a null result is kept too,
    // so the lookup is not retried.
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    }();
    return locale;
}

}  // namespace

std::string to_lower_unicode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out.push_back(ascii_lower(static_cast<char>(byte)));
            ++i;
            continue;
        }
        // decode moves i past the sequence it reads, so start is kept to copy the original bytes
        // when nothing changes.
        const std::size_t start = i;
        const std::optional<char32_t> scalar = quarn::ron::utf8::decode(text, i);
        // One bad byte is copied and the scan resumes at the next, so the loop always advances.
        if (!scalar) {
            out.push_back(text[i]);
            ++i;
            continue;
        }
        const locale_t locale = utf8_ctype();
        const char32_t lower =
            locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(*scalar), locale)) : *scalar;
        if (lower == *scalar || !quarn::ron::utf8::is_scalar(lower))
            out.append(text.substr(start, i - start));
        else
            quarn::ron::utf8::append(out, lower);
    }
    return out;
}

// An empty needle is found at offset 0, even in empty text.
std::size_t find_ascii_ignoring_case(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
        std::size_t k = 0;
        while (k < needle.size() && ascii_lower(text[at + k]) == ascii_lower(needle[k])) ++k;
        if (k == needle.size()) return at;
    }
    return std::string_view::npos;
}

}  // namespace game
