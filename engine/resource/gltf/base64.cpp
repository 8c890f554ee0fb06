/*
 * Decodes base64 text four symbols at a time through a lookup table built at compile time.
 * Decoding is strict: a wrong length, a foreign symbol, misplaced padding or stray low bits end it
 * with an error and no partial output. Empty text decodes to an empty string.
 */
#include "engine/resource/gltf/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quarn {

namespace {

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    // -1 marks bytes outside the alphabet; 0 could not, as it is the value of 'A'.
    for (auto& v : t) v = -1;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[std::uint8_t(alphabet[i])] = std::int8_t(i);
    return t;
}
constexpr auto TABLE = make_table();

}  // namespace

std::expected<std::string, Base64Error> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::unexpected(Base64Error{fmt::format("Invalid input length {}.", text.size())});
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                continue;
            }
            const std::int8_t v = TABLE[std::uint8_t(c)];
            // The padding test catches a symbol after '=', as in "TQ=A".
            if (v < 0 || padding > 0)
                return std::unexpected(Base64Error{fmt::format("Invalid symbol {}, offset {}.", int(std::uint8_t(c)), i + k)});
            // "TQ==" gives 19 << 18 | 16 << 12 = 0x4D0000, the single byte 'M'. "TR==" leaves
            // 0x1000 below that byte and is refused.
            group |= std::uint32_t(v) << (18 - 6 * k);
        }
        out.push_back(char(group >> 16));
        if (padding < 2) out.push_back(char((group >> 8) & 0xFF));
        if (padding < 1) out.push_back(char(group & 0xFF));
        // Bits below the last byte must be zero in canonical input.
        if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF)))
            return std::unexpected(Base64Error{fmt::format("Invalid last symbol, offset {}.", i + 3 - padding)});
    }
    return out;
}

}  // namespace quarn
