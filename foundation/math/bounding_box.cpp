/*
 * Grows, tests and transforms axis-aligned boxes by working on each axis separately. Growing
 * relies on the inverted default box, so no points give an empty box and no first-point case is
 * needed.
 */
#include "foundation/math/bounding_box.hpp"

#include <algorithm>

#include <glm/common.hpp>

namespace quarn {

BoundingBox BoundingBox::from_points(std::span<const glm::vec3> points) {
    BoundingBox b;
    for (const auto& p : points) b.add_point(p);
    return b;
}

bool BoundingBox::is_empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

void BoundingBox::add_point(glm::vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
}

void BoundingBox::add_box(const BoundingBox& other) {
    min = glm::min(min, other.min);
    max = glm::max(max, other.max);
}

bool BoundingBox::is_contains_point(glm::vec3 p) const {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

bool BoundingBox::is_intersects_box(const BoundingBox& o) const {
    return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y && min.z <= o.max.z &&
           max.z >= o.min.z;
}

std::array<glm::vec3, 8> BoundingBox::corners() const {
    std::array<glm::vec3, 8> c;
    // Index 5 is binary 101, giving max.x, min.y, max.z.
    for (int i = 0; i < 8; ++i)
        c[i] = glm::vec3((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
    return c;
}

BoundingBox BoundingBox::transform(const glm::mat4& m) const {
    BoundingBox out;
    for (int k = 0; k < 3; ++k) {
        // Both bounds start at the translation, then each matrix term adds its smaller product to
        // lo and its larger to hi. A negative factor swaps them: -2 with range 1 to 3 adds -6 to
        // lo and -2 to hi.
        float lo = m[3][k];
        float hi = m[3][k];
        for (int j = 0; j < 3; ++j) {
            const float a = m[j][k] * min[j];
            const float b = m[j][k] * max[j];
            lo += std::min(a, b);
            hi += std::max(a, b);
        }
        out.min[k] = lo;
        out.max[k] = hi;
    }
    return out;
}

}  // namespace quarn
