/*
 * Walks at most 64 input bytes and appends each one plain or escaped, so 64 control bytes grow to
 * 256 characters before the closing dots.
 */
#include "foundation/util/log_text.hpp"

#include <fmt/core.h>

namespace quarn::text {

namespace {
constexpr std::size_t LOG_TEXT_LIMIT = 64;
}

std::string log_text(std::string_view outside_text) {
    const std::string_view kept = outside_text.substr(0, LOG_TEXT_LIMIT);
    std::string out;
    out.reserve(kept.size() + 2);
    for (char c : kept) {
        // Unsigned, so byte 0xC3 formats as c3, not a negative number.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u >= 0x7f) {
            out += fmt::format("\\x{:02x}", u);
        } else {
            out.push_back(c);
        }
    }
    if (outside_text.size() > LOG_TEXT_LIMIT) out += "...";
    return out;
}

}  // namespace quarn::text
