#pragma once
// IEEE 754 binary16 ("half") conversions. Encoding rounds to the nearest
// representable value; decoding is exact for every bit pattern, subnormals,
// infinities and NaN included.
#include <cstdint>

namespace quarn {

std::uint16_t float_to_half(float value);
float half_to_float(std::uint16_t bits);

}  // namespace quarn
