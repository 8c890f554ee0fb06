#pragma once
// Base64 over a chosen 64-symbol alphabet, with or without "=" padding.
// Decoding is strict: no white space, no symbol outside the alphabet, and
// (unless relaxed) zero bits below the last byte.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quarn {

inline constexpr std::string_view BASE64_STANDARD_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view BASE64_URL_SAFE_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Base64Padding : std::uint8_t {
    // Whole groups of four, the last filled with "=".
    Required,
    // No "=" at all; a last group of two or three symbols.
    None,
};

struct Base64Options {
    // 64 distinct ASCII symbols, value order.
    std::string_view alphabet = BASE64_STANDARD_ALPHABET;
    Base64Padding padding = Base64Padding::Required;
    // Refuse a last symbol whose bits below the last byte are not zero.
    bool canonical_last_symbol = true;
};

struct Base64Error {
    std::string text;
};

std::expected<std::string, Base64Error> base64_decode(std::string_view text, const Base64Options& options = {});
std::string base64_encode(std::span<const std::uint8_t> bytes, const Base64Options& options = {});

}  // namespace quarn
