/*
 * Composes the default database path from the environment and touches no file. Each candidate
 * variable goes through a strict UTF-8 check, and an unset and a malformed value both come back as
 * nothing, so one test per variable decides whether to try the next.
 */
#include "stats/db_path.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/log/fatal.hpp"

namespace stats {
namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop that reads s[i + k]: a two-byte lead as the last character has
        // i + 1 == size and is rejected here.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the Unicode range.
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF decode to 0x2F, below the 0x80 minimum for two bytes, so they are
        // refused.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> text_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

std::filesystem::path default_db_path() {
    auto home = text_variable("HOME");
    if (!home) home = text_variable("USERPROFILE");
    // The dereference below relies on this call not returning.
    if (!home) quarn::stop("neither HOME nor USERPROFILE set — cannot locate default stats DB");
    return std::filesystem::path(*home) / ".tarvex" / "stats.sqlite";
}

}  // namespace stats
