#include "client/util/decimal_integer.hpp"

namespace client {

std::expected<std::uint64_t, std::string> parse_decimal(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::unexpected(std::string(INTEGER_EMPTY));
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    // A lone sign reads as an invalid digit, as does any non-digit.
    if (digits.empty()) return std::unexpected(std::string(INTEGER_INVALID_DIGIT));
    std::uint64_t value = 0;
    // The first fault met from the left decides the reason.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string(INTEGER_INVALID_DIGIT));
        auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (max - d) / 10) return std::unexpected(std::string(INTEGER_TOO_LARGE));
        value = value * 10 + d;
    }
    return value;
}

}  // namespace client
