/*
 * Turns a view-projection matrix into six planes and the eight points where they meet, then tests
 * boxes and spheres against them. The default constructor and from_view_projection_matrix() both
 * go through build(), which gives up at the first plane or corner it cannot compute. Later code
 * indexes planes_ by PlaneIndex and corners_ by CornerIndex, so build() must fill them in enum
 * order.
 */
#include "foundation/math/view_frustum.hpp"

#include <cmath>

#include <glm/geometric.hpp>

#include "foundation/log/fatal.hpp"

namespace quarn {

std::optional<Plane> Plane::from_abcd(float a, float b, float c, float d) {
    const glm::vec3 n(a, b, c);
    const float len = glm::length(n);
    // Written as a negated comparison so that a NaN length is rejected too.
    if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
    // Dividing d as well makes signed_distance() a true distance: (0, 0, 2, 6) becomes normal (0,
    // 0, 1) with d = 3, so a point at z = -1 is 2 away.
    return Plane{n / len, d / len};
}

float Plane::signed_distance(glm::vec3 p) const { return glm::dot(normal, p) + d; }

std::optional<glm::vec3> Plane::intersection(const Plane& a, const Plane& b, const Plane& c) {
    const glm::vec3 bc = glm::cross(b.normal, c.normal);
    const float det = glm::dot(a.normal, bc);
    if (det == 0.0f) return std::nullopt;
    // Cramer's rule for dot(normal, p) = -d on all three planes. Nearly parallel planes give a
    // tiny det, and the finite check below catches a division that overflows.
    const glm::vec3 p =
        (-a.d * bc - b.d * glm::cross(c.normal, a.normal) - c.d * glm::cross(a.normal, b.normal)) / det;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
    return p;
}

namespace {

glm::mat4 default_projection() {
    const float n = 0.01f;
    const float f = 1024.0f;
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f;  // 1 / tan(45 deg) / aspect 1
    m[1][1] = 1.0f;
    m[2][2] = (f + n) / (n - f);
    // Puts -z into w, so points ahead of the viewer get a positive w; z = -n then lands on -1
    // after the divide and z = -f on 1.
    m[2][3] = -1.0f;
    m[3][2] = 2.0f * f * n / (n - f);
    return m;
}

}  // namespace

ViewFrustum::ViewFrustum() {
    auto f = build(default_projection());
    if (!f) invariant_failed("the default view frustum must be valid");
    *this = *f;
}

std::optional<ViewFrustum> ViewFrustum::from_view_projection_matrix(const glm::mat4& m) { return build(m); }

std::optional<ViewFrustum> ViewFrustum::build(const glm::mat4& m) {
    // glm is column-major: row r is (m[0][r], m[1][r], m[2][r], m[3][r]).
    auto row = [&](int r) { return glm::vec4(m[0][r], m[1][r], m[2][r], m[3][r]); };
    const glm::vec4 r1 = row(0), r2 = row(1), r3 = row(2), r4 = row(3);
    // Inside means -w <= x <= w, so x + w >= 0 gives the left plane and w - x >= 0 the right. The
    // order must match PlaneIndex.
    const glm::vec4 rows[6] = {r4 + r1, r4 - r1, r4 + r2, r4 - r2, r4 + r3, r4 - r3};

    // The default constructor calls build() itself, so using it here would recurse without end.
    ViewFrustum f(NoInit{});
    for (int i = 0; i < 6; ++i) {
        auto p = Plane::from_abcd(rows[i].x, rows[i].y, rows[i].z, rows[i].w);
        if (!p) return std::nullopt;
        f.planes_[i] = *p;
    }
    struct Spec {
        CornerIndex corner;
        PlaneIndex side_x, side_y, depth;
    };
    static constexpr Spec specs[8] = {
        {LeftTopNear, Left, Top, Near},       {LeftBottomNear, Left, Bottom, Near},
        {RightBottomNear, Right, Bottom, Near}, {RightTopNear, Right, Top, Near},
        {LeftTopFar, Left, Top, Far},         {LeftBottomFar, Left, Bottom, Far},
        {RightBottomFar, Right, Bottom, Far},   {RightTopFar, Right, Top, Far},
    };
    for (const Spec& s : specs) {
        auto c = Plane::intersection(f.planes_[s.side_x], f.planes_[s.side_y], f.planes_[s.depth]);
        if (!c) return std::nullopt;
        f.corners_[s.corner] = *c;
    }
    return f;
}

glm::vec3 ViewFrustum::center() const {
    glm::vec3 sum(0.0f);
    for (const auto& c : corners_) sum += c;
    return sum / 8.0f;
}

bool ViewFrustum::is_intersects_aabb(const BoundingBox& box) const {
    const auto box_corners = box.corners();
    for (const Plane& plane : planes_) {
        // Strictly behind: a box lying in the plane (a flat one, a decal)
        // touches the frustum and stays visible.
        bool all_behind = true;
        for (const auto& c : box_corners) {
            if (!(plane.signed_distance(c) < 0.0f)) {
                all_behind = false;
                break;
            }
        }
        if (all_behind) {
            // A box touching the frustum from outside along this plane still
            // counts when it holds one of the frustum's corners.
            for (const auto& fc : corners_)
                if (box.is_contains_point(fc)) return true;
            return false;
        }
    }
    // No single plane had the whole box behind it. That does not prove an overlap: a box beyond an
    // edge of the frustum can also get here.
    return true;
}

bool ViewFrustum::is_intersects_sphere(glm::vec3 center, float radius) const {
    for (const Plane& plane : planes_) {
        const float s = plane.signed_distance(center);
        if (s < -radius) return false;
        if (std::fabs(s) < radius) return true;
    }
    return true;
}

}  // namespace quarn
