#pragma once
// Full Unicode lower-casing (one character may become several, as "İ"
// does) for matching typed name fragments against player names.
#include <string>
#include <string_view>

namespace server {

// The lower case of UTF-8 text by the root locale's rules; ill-formed
// bytes are replaced by U+FFFD first.
std::string to_full_lower(std::string_view text);

}  // namespace server
