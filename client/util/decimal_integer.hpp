#pragma once
// Unsigned decimal integers as the command line and the update manifest read
// them: an optional leading '+', then digits only, within the type's range.
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <string_view>

namespace client {

// The reason texts are the ones the manifest errors quote.
inline constexpr std::string_view INTEGER_EMPTY = "cannot parse integer from empty string";
inline constexpr std::string_view INTEGER_INVALID_DIGIT = "invalid digit found in string";
inline constexpr std::string_view INTEGER_TOO_LARGE = "number too large to fit in target type";

std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t max);

template <class T>
std::expected<T, std::string> parse_decimal_as(std::string_view text) {
    auto v = parse_decimal(text, std::numeric_limits<T>::max());
    if (!v) return std::unexpected(std::move(v.error()));
    return static_cast<T>(*v);
}

}  // namespace client
