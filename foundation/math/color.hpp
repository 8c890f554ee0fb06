/*
 * A plain four-byte value that is opaque white unless set, with factories and named constants
 * usable at compile time.
 */
#pragma once
// An RGBA colour with 8 bits per channel.
#include <cstdint>

namespace quarn {

struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    static constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {r, g, b, a}; }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {r, g, b, 255}; }

    // Only declared here, because Color is still incomplete inside its own body; the constexpr
    // definitions follow the struct.
    static const Color WHITE;
    static const Color BLACK;
    static const Color TRANSPARENT;

    bool operator==(const Color&) const = default;
};

inline constexpr Color Color::WHITE{255, 255, 255, 255};
inline constexpr Color Color::BLACK{0, 0, 0, 255};
inline constexpr Color Color::TRANSPARENT{0, 0, 0, 0};

}  // namespace quarn
