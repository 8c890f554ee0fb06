#pragma once
// The view volume of a view-projection matrix (OpenGL clip space, z in
// [-1, 1]): six planes with normals pointing inwards, and eight corners.
#include <array>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/bounding_box.hpp"

namespace quarn {

// Points p with dot(normal, p) + d > 0 lie on the positive (inner) side.
struct Plane {
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float d = 0.0f;

    // Normalises (a, b, c, d) by the length of (a, b, c); nothing when that
    // length is zero or not finite.
    static std::optional<Plane> from_abcd(float a, float b, float c, float d);

    float signed_distance(glm::vec3 p) const;
    // The common point of three planes; nothing when two of them are parallel.
    static std::optional<glm::vec3> intersection(const Plane& a, const Plane& b, const Plane& c);
};

class ViewFrustum {
public:
    enum PlaneIndex { Left, Right, Bottom, Top, Near, Far };
    // Near corners 0..3, far corners 4..7; corner i and corner i + 4 end the
    // same side edge.
    enum CornerIndex {
        LeftTopNear,
        LeftBottomNear,
        RightBottomNear,
        RightTopNear,
        LeftTopFar,
        LeftBottomFar,
        RightBottomFar,
        RightTopFar,
    };

    // The default frustum: perspective with vertical angle 90 degrees, aspect
    // 1, near 0.01 and far 1024, seen from the origin looking along -Z.
    ViewFrustum();

    // Planes from the rows of the matrix (row 4 + row 1 left, row 4 - row 1
    // right, then the same with rows 2 and 3). Nothing when a plane has no
    // normal or the corners are not finite points.
    static std::optional<ViewFrustum> from_view_projection_matrix(const glm::mat4& m);

    const std::array<Plane, 6>& planes() const { return planes_; }
    const Plane& plane(PlaneIndex i) const { return planes_[i]; }
    const std::array<glm::vec3, 8>& corners() const { return corners_; }
    glm::vec3 corner(CornerIndex i) const { return corners_[i]; }
    // The mean of the eight corners.
    glm::vec3 center() const;

    // Outside only when, for one plane, every box corner has a signed
    // distance < 0 and no frustum corner lies in the box (bounds inclusive).
    bool is_intersects_aabb(const BoundingBox& box) const;

    // Planes in order: s = signed distance of the centre; s < -r rejects,
    // |s| < r accepts at once; passing all six accepts.
    bool is_intersects_sphere(glm::vec3 center, float radius) const;

private:
    struct NoInit {};
    explicit ViewFrustum(NoInit) {}
    static std::optional<ViewFrustum> build(const glm::mat4& m);

    std::array<Plane, 6> planes_;
    std::array<glm::vec3, 8> corners_;
};

}  // namespace quarn
