#pragma once
// Axis-aligned box. The default box is empty: minimum at +FLT_MAX and maximum
// at -FLT_MAX, so that adding the first point makes it that point. An empty
// box carried through a matrix spans all space, which keeps nodes without
// geometry from ever being culled.
#include <array>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace quarn {

struct BoundingBox {
    glm::vec3 min{3.4028235e38f};
    glm::vec3 max{-3.4028235e38f};

    static BoundingBox from_min_max(glm::vec3 min, glm::vec3 max) { return BoundingBox{min, max}; }
    static BoundingBox from_points(std::span<const glm::vec3> points);
    // The cube from (-0.5, -0.5, -0.5) to (0.5, 0.5, 0.5).
    static BoundingBox unit() { return BoundingBox{glm::vec3(-0.5f), glm::vec3(0.5f)}; }

    // True when min > max on some axis (nothing was added).
    bool is_empty() const;

    void add_point(glm::vec3 p);
    // Adding an empty box changes nothing.
    void add_box(const BoundingBox& other);

    glm::vec3 center() const { return (min + max) * 0.5f; }
    glm::vec3 half_extents() const { return (max - min) * 0.5f; }
    glm::vec3 size() const { return max - min; }

    // Bounds inclusive.
    bool is_contains_point(glm::vec3 p) const;
    // Boxes that touch intersect.
    bool is_intersects_box(const BoundingBox& other) const;

    // Corners: bit 0 of the index picks max.x, bit 1 max.y, bit 2 max.z.
    std::array<glm::vec3, 8> corners() const;

    // The smallest box around this box carried by an affine matrix: per axis
    // k, translation_k + sum over j of min/max(m_kj * min_j, m_kj * max_j).
    BoundingBox transform(const glm::mat4& m) const;

    bool operator==(const BoundingBox&) const = default;
};

}  // namespace quarn
