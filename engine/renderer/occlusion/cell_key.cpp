/*
 * Turns a position into an integer cell key, one axis at a time, and a key back into the centre of
 * its cell.
 */
#include "engine/renderer/occlusion/cell_key.hpp"

#include <cmath>
#include <limits>

namespace quarn {

namespace {

std::int32_t saturating_key(float granularity, float coordinate) {
    const float r = std::round(granularity * coordinate);
    // NaN fails both comparisons below, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(r)) return 0;
    // 2^31 is the first float past the largest i32.
    if (r >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (r < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(r);
}

}  // namespace

CellKey cell_key(glm::vec3 p, CellGranularity g) {
    return {saturating_key(float(g.x), p.x), saturating_key(float(g.y), p.y), saturating_key(float(g.z), p.z)};
}

glm::vec3 cell_center(CellKey key, CellGranularity g) {
    return {float(key.x) / float(g.x), float(key.y) / float(g.y), float(key.z) / float(g.z)};
}

}  // namespace quarn
