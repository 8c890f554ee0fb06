#pragma once
// Cells of space that remember what was seen from inside them. A position
// becomes three keys, one per axis: granularity times the coordinate,
// rounded half away from zero and saturated to 32 bits (NaN gives 0).
#include <cstddef>
#include <cstdint>
#include <functional>

#include <glm/vec3.hpp>

namespace quarn {

struct CellKey {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    bool operator==(const CellKey&) const = default;
};

// Cells per metre on each axis.
using CellGranularity = glm::uvec3;

CellKey cell_key(glm::vec3 position, CellGranularity granularity);
// Where a cell's key came from: key / granularity on each axis.
glm::vec3 cell_center(CellKey key, CellGranularity granularity);

}  // namespace quarn

template <>
struct std::hash<quarn::CellKey> {
    std::size_t operator()(const quarn::CellKey& k) const noexcept {
        std::uint64_t h = std::uint32_t(k.x);
        h = h * 0x9E3779B97F4A7C15ull ^ std::uint32_t(k.y);
        h = h * 0x9E3779B97F4A7C15ull ^ std::uint32_t(k.z);
        return std::size_t(h * 0x9E3779B97F4A7C15ull >> 16);
    }
};
