#pragma once
// Unicode White_Space over UTF-8 text: the test, trimming and splitting into
// words. Bytes that do not decode are never white space.
#include <string_view>
#include <vector>

namespace quarn::text {

bool is_white_space(char32_t c);

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The words between runs of white space; no empty words.
std::vector<std::string_view> split_white_space(std::string_view text);

}  // namespace quarn::text
