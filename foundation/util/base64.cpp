/*
 * Converts between bytes and base64 text by way of 24-bit groups: four 6-bit symbols on one side,
 * three bytes on the other. Decoding builds a reverse table from the chosen alphabet on each call
 * and stops at the first error. Encoding cannot fail, but relies on an alphabet of at least 64
 * symbols.
 */
#include "foundation/util/base64.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace quarn {

namespace {

// Maps a byte to its symbol value, -1 for bytes outside the alphabet. The unsigned cast keeps
// characters above 127 from indexing below zero.
std::array<std::int8_t, 256> decode_table(std::string_view alphabet) {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < alphabet.size() && i < 64; ++i) t[std::uint8_t(alphabet[i])] = std::int8_t(i);
    return t;
}

}  // namespace

std::expected<std::string, Base64Error> base64_decode(std::string_view text, const Base64Options& options) {
    const bool padded = options.padding == Base64Padding::Required;
    // Without padding a remainder of 1 is impossible, as one symbol holds 6 bits, less than a
    // byte. Empty text passes and decodes to nothing.
    if (padded ? text.size() % 4 != 0 : text.size() % 4 == 1)
        return std::unexpected(Base64Error{fmt::format("Invalid input length {}.", text.size())});
    const std::array<std::int8_t, 256> table = decode_table(options.alphabet);
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::size_t symbols = std::min<std::size_t>(4, text.size() - i);
        const bool last = i + symbols == text.size();
        std::uint32_t group = 0;
        // Symbols missing from a full group: "=" when padded, the short tail otherwise.
        std::size_t missing = 4 - symbols;
        for (std::size_t k = 0; k < symbols; ++k) {
            const char c = text[i + k];
            if (padded && c == '=' && last && k >= 2) {
                ++missing;
                continue;
            }
            const std::int8_t v = table[std::uint8_t(c)];
            // Once a "=" has been seen no symbol may follow, so "QQ=A" fails at offset 3.
            if (v < 0 || (padded && missing > 0))
                return std::unexpected(
                    Base64Error{fmt::format("Invalid symbol {}, offset {}.", int(std::uint8_t(c)), i + k)});
            group |= std::uint32_t(v) << (18 - 6 * k);
        }
        out.push_back(char(group >> 16));
        if (missing < 2) out.push_back(char((group >> 8) & 0xFF));
        if (missing < 1) out.push_back(char(group & 0xFF));
        // With the standard alphabet "QUI=" gives 0x414200: bytes 0x41 and 0x42, low byte zero.
        // "QUJ=" gives 0x414240, whose stray 0x40 is refused at offset 2.
        if (options.canonical_last_symbol && ((missing == 1 && (group & 0xFF)) || (missing == 2 && (group & 0xFFFF))))
            return std::unexpected(Base64Error{fmt::format("Invalid last symbol, offset {}.", i + 3 - missing)});
    }
    return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes, const Base64Options& options) {
    const std::string_view a = options.alphabet;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t g = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        for (int k = 0; k < 4; ++k) out.push_back(a[(g >> (18 - 6 * k)) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t g = std::uint32_t(bytes[i]) << 16;
        if (rest == 2) g |= std::uint32_t(bytes[i + 1]) << 8;
        // One left-over byte needs two symbols and two need three: 0x41 alone becomes "QQ", then
        // "==" when padding is required.
        for (std::size_t k = 0; k < rest + 1; ++k) out.push_back(a[(g >> (18 - 6 * k)) & 63]);
        if (options.padding == Base64Padding::Required) out.append(3 - rest, '=');
    }
    return out;
}

}  // namespace quarn
