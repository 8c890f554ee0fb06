/*
 * Lower-cases UTF-8 text by way of ICU's UTF-16 string and back.
 */
#include "server/full_lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace server {

std::string to_full_lower(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Naming the root locale keeps the host's language out; Turkish rules would turn "I" into "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

}  // namespace server
