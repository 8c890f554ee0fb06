#pragma once
// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::ron::utf8 {

// Decodes the scalar starting at s[i] and moves i past it; nullopt (i kept)
// when the bytes there are not well-formed.
std::optional<char32_t> decode(std::string_view s, std::size_t& i);

// Offset of the first byte that does not start a well-formed sequence.
std::optional<std::size_t> first_invalid(std::string_view s);

inline bool valid(std::string_view s) { return !first_invalid(s); }

bool is_scalar(char32_t c);

// Appends the encoding of a scalar value (the caller checks is_scalar).
void append(std::string& out, char32_t c);

}  // namespace quarn::ron::utf8
