#pragma once
// Unicode lower-casing of node names. Map authors name nodes in any case
// and any script; the loader compares the lower-cased text.
#include <string>
#include <string_view>

namespace game {

// Every scalar of well-formed UTF-8 mapped to its simple lower case; bytes
// that are not well-formed UTF-8 are copied as they are. The result may be
// longer or shorter than the input, so offsets found in it are not offsets
// into the input once non-ASCII letters occur.
std::string to_lower_unicode(std::string_view text);

// Offset of the first occurrence of an ASCII `needle` in `text`, comparing
// ASCII letters without regard to case; npos when there is none.
std::size_t find_ascii_ignoring_case(std::string_view text, std::string_view needle);

}  // namespace game
