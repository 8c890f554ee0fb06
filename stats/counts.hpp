#pragma once
// 32-bit totals that saturate at the top instead of wrapping.
#include <algorithm>
#include <cstdint>

namespace stats {

inline std::uint32_t saturated_u32(std::int64_t v) { return std::uint32_t(std::clamp<std::int64_t>(v, 0, 4294967295)); }

inline std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return saturated_u32(std::int64_t{a} + std::int64_t{b});
}

}  // namespace stats
