#pragma once
// Float to integer as a saturating cast: truncation toward zero, NaN gives 0,
// values beyond the type give its nearest bound.
#include <cmath>
#include <cstdint>
#include <limits>

namespace quarn {

inline std::int32_t saturating_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(v);
}

inline std::uint32_t saturating_u32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(v);
}

}  // namespace quarn
