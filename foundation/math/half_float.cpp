/*
 * Converts between 32-bit floats and 16-bit halves; glm encodes, while decoding rebuilds the bits
 * by exponent class.
 */
#include "foundation/math/half_float.hpp"

#include <bit>
#include <cmath>

#include <glm/gtc/packing.hpp>

namespace quarn {

std::uint16_t float_to_half(float value) { return glm::packHalf1x16(value); }

float half_to_float(std::uint16_t bits) {
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    const std::uint32_t mantissa = bits & 0x3FFu;
    if (exponent == 0) {
        // Zero and subnormals: mantissa x 2^-24, exact in single precision.
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    // Exponent bias moves from 15 to 127, and the 10-bit mantissa to the top of 23 bits: 0x3C00
    // has exponent 15, becomes 127, giving 1.0.
    return std::bit_cast<float>(sign | ((exponent + 127 - 15) << 23) | (mantissa << 13));
}

}  // namespace quarn
