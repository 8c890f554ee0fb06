#pragma once
// UTF-8 text helpers of the console and the typed keys: Unicode white space,
// trimming, splitting into words, and one code point in and out.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client::console {

bool is_unicode_white_space(char32_t c);
// Without the white space at both ends. Text that is not UTF-8 is trimmed of
// ASCII white space only where it cannot be decoded.
std::string_view trim(std::string_view text);
// Words separated by runs of white space.
std::vector<std::string_view> split_words(std::string_view text);
bool holds_white_space(std::string_view text);

// The first code point of the text, or none when it is empty or not UTF-8.
std::optional<char32_t> first_code_point(std::string_view text);
void append_utf8(std::string& out, char32_t c);
// The number of code points of well-formed UTF-8 text.
std::size_t code_point_count(std::string_view text);
// Removes the last code point (nothing on empty text).
void pop_code_point(std::string& text);

}  // namespace client::console
