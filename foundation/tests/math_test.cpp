/*
 * Checks the geometry helpers: bounding boxes, view frustums, nearest_rotation and the matrix
 * functions. Expected values are either small enough to work out by hand or come from a slower
 * second way, such as mapping the eight corners of a box. Results with rounding in them go through
 * expect_vec_near and expect_mat_near with a tolerance chosen for the check, while limits and
 * simple numbers are compared exactly. The frustum tests share camera_frustum, and the rotation
 * tests build their input with rot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "foundation/math/bounding_box.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/nearest_rotation.hpp"
#include "foundation/math/view_frustum.hpp"

namespace quarn {
namespace math_test {

// An empty box has min at kMax and max at -kMax, so the first point added becomes both bounds.
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kPi = 3.14159265358979f;

// tol is an absolute bound on each component, so it has to suit the size of the numbers compared;
// 0 asks for equality.
void expect_vec_near(glm::vec3 a, glm::vec3 b, float tol, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

void expect_mat_near(const glm::mat3& a, const glm::mat3& b, float tol, const std::string& what) {
    // glm indexes the column first, so the message gives column and then row.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(a[c][r], b[c][r], tol) << what << " [" << c << "][" << r << "]";
}

// ------------------------------------------------------------ BoundingBox

TEST(BoundingBox, EmptyBoxGrowsByPointsAndBoxes) {
    BoundingBox b;
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.min, glm::vec3(kMax));
    EXPECT_EQ(b.max, glm::vec3(-kMax));

    b.add_point({1, 2, 3});
    EXPECT_FALSE(b.is_empty());
    EXPECT_EQ(b.min, glm::vec3(1, 2, 3));
    EXPECT_EQ(b.max, glm::vec3(1, 2, 3));

    b.add_box(BoundingBox{});  // union with an empty box changes nothing
    EXPECT_EQ(b, BoundingBox::from_min_max({1, 2, 3}, {1, 2, 3}));

    b.add_box(BoundingBox::from_min_max({-1, 5, 0}, {0, 6, 10}));
    // Per axis, x takes -1 from the new box and 1 from the point, y takes 5 against 2 and keeps 2
    // up to 6, and z becomes 0 to 10. The halves computed from these are exact in float, so == is
    // fine for centre and half extents.
    EXPECT_EQ(b, BoundingBox::from_min_max({-1, 2, 0}, {1, 6, 10}));
    EXPECT_EQ(b.center(), glm::vec3(0, 4, 5));
    EXPECT_EQ(b.half_extents(), glm::vec3(1, 2, 5));

    const glm::vec3 pts[] = {{0, 0, 0}, {2, -1, 4}};
    // The bounds mix both points: on y, -1 comes from the second and 0 from the first.
    EXPECT_EQ(BoundingBox::from_points(pts), BoundingBox::from_min_max({0, -1, 0}, {2, 0, 4}));
}

TEST(BoundingBox, ContainmentAndOverlapIncludeTheBounds) {
    const auto b = BoundingBox::from_min_max({0, 0, 0}, {1, 1, 1});
    struct Case {
        glm::vec3 p;
        bool inside;
    };
    // Both ends of the range belong to the box and no tolerance is added, so 1.0001 and -0.0001
    // are already outside.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, true}, {{0, 0, 0}, true},     {{1, 1, 1}, true},
        {{1.0001f, 0.5f, 0.5f}, false}, {{0.5f, -0.0001f, 0.5f}, false}, {{0.5f, 0.5f, 2}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.is_contains_point(c.p), c.inside) << c.p.x << "," << c.p.y << "," << c.p.z;
    // With min above max, no point can meet both bounds.
    EXPECT_FALSE(BoundingBox{}.is_contains_point({0, 0, 0}));

    EXPECT_TRUE(b.is_intersects_box(BoundingBox::from_min_max({1, 1, 1}, {2, 2, 2})));  // touching
    EXPECT_FALSE(b.is_intersects_box(BoundingBox::from_min_max({1.5f, 0, 0}, {2, 1, 1})));
}

TEST(BoundingBox, TransformGivesTheSmallestEnclosingBox) {
    // The unit cube is centred on the origin and runs from -0.5 to 0.5.
    const auto unit = BoundingBox::unit();
    // Translation by (10, 0, 0).
    EXPECT_EQ(unit.transform(glm::translate(glm::mat4(1), {10, 0, 0})),
              BoundingBox::from_min_max({9.5f, -0.5f, -0.5f}, {10.5f, 0.5f, 0.5f}));
    // Uniform scale 2: edges of length 2.
    EXPECT_EQ(unit.transform(glm::scale(glm::mat4(1), glm::vec3(2))).size(), glm::vec3(2));
    // A cube of half size 1 turned 45 degrees about Y reaches sqrt(2) on X and Z.
    const auto turned = BoundingBox::from_min_max(glm::vec3(-1), glm::vec3(1))
                            .transform(glm::rotate(glm::mat4(1), kPi / 4, {0, 1, 0}));
    // The corner at x = 1, z = 1 reaches cos 45 + sin 45 = 1.4142 along one axis. Y is the axis of
    // the turn and stays 1.
    expect_vec_near(turned.max, {std::sqrt(2.0f), 1, std::sqrt(2.0f)}, 1e-5f);
    expect_vec_near(turned.min, -turned.max, 1e-6f);

    // Against the eight transformed corners for a general affine matrix.
    glm::mat4 m = glm::translate(glm::mat4(1), {1, -2, 3});
    // Each glm call multiplies on the right, so a point is scaled first, then turned, then moved.
    // The factor -3 mirrors z, so a transform that simply mapped min to min and max to max would
    // fail here.
    m = glm::rotate(m, 0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    m = glm::scale(m, {2, 0.5f, -3});
    // m[1][0] is column 1, row 0, so 0.4 of the input y is added to the resulting x.
    m[1][0] += 0.4f;  // shear
    const auto box = BoundingBox::from_min_max({-1, 0, 2}, {3, 1, 5});
    BoundingBox brute;
    // An affine map takes its extreme values over a box at the corners, so the box around the
    // eight mapped corners is the answer to compare with.
    for (auto c : box.corners()) brute.add_point(glm::vec3(m * glm::vec4(c, 1)));
    const auto fast = box.transform(m);
    expect_vec_near(fast.min, brute.min, 1e-5f, "min");
    expect_vec_near(fast.max, brute.max, 1e-5f, "max");
}

TEST(BoundingBox, EmptyBoxTransformedSpansAllSpace) {
    // The reversed bounds of the empty box come out in normal order, so the result covers
    // everything instead of nothing. Offsets of 1 to 3 are lost in rounding next to kMax, which is
    // why exact equality holds.
    const auto at = BoundingBox{}.transform(glm::translate(glm::mat4(1), {1, 2, 3}));
    EXPECT_EQ(at.min, glm::vec3(-kMax));
    EXPECT_EQ(at.max, glm::vec3(kMax));
    const auto scaled = BoundingBox{}.transform(glm::scale(glm::mat4(1), glm::vec3(5)));
    // 5 * kMax overflows to infinity; the signs must still be right, with min negative and max
    // positive.
    EXPECT_TRUE(std::isinf(scaled.min.x) && scaled.min.x < 0);
    EXPECT_TRUE(std::isinf(scaled.max.z) && scaled.max.z > 0);
}

// ------------------------------------------------------------ ViewFrustum

// Camera at the origin looking along -Z, 90 degree vertical angle, aspect 1,
// near 1, far 100.
ViewFrustum camera_frustum(glm::mat4 view = glm::mat4(1)) {
    // The view is applied first, then the projection. At 90 degrees and aspect 1 the half width
    // equals the distance, which gives 1 at the near plane and 100 at the far plane.
    auto f = ViewFrustum::from_view_projection_matrix(glm::perspective(kPi / 2, 1.0f, 1.0f, 100.0f) * view);
    // ASSERT cannot be used in a function that returns a value, so a failure is only recorded here
    // and the default frustum lets the caller go on.
    EXPECT_TRUE(f.has_value());
    return f.value_or(ViewFrustum());
}

TEST(ViewFrustum, PlanesAndCornersOfAPerspective) {
    const auto f = camera_frustum();
    using F = ViewFrustum;
    expect_vec_near(f.corner(F::LeftTopNear), {-1, 1, -1}, 1e-4f, "ltn");
    expect_vec_near(f.corner(F::RightBottomNear), {1, -1, -1}, 1e-4f, "rbn");
    expect_vec_near(f.corner(F::RightTopFar), {100, 100, -100}, 1e-1f, "rtf");
    expect_vec_near(f.corner(F::LeftBottomFar), {-100, -100, -100}, 1e-1f, "lbf");
    for (int i = 0; i < 4; ++i)  // corner i and i + 4 end one side edge through the eye
        expect_vec_near(f.corners()[i] * 100.0f, f.corners()[i + 4], 0.1f, "edge");
    // Normals point inwards: a point inside is on the positive side of all.
    for (const auto& p : f.planes()) EXPECT_GT(p.signed_distance({0, 0, -50}), 0.0f);
    EXPECT_NEAR(f.plane(F::Near).signed_distance({0, 0, -1}), 0.0f, 1e-4f);
    // Unit normals make signed_distance a true length that can be compared with a radius.
    EXPECT_NEAR(glm::length(f.plane(F::Left).normal), 1.0f, 1e-6f);

    // The view matrix moves the frustum with the camera.
    const auto moved = camera_frustum(glm::translate(glm::mat4(1), {0, 0, -10}));  // camera at z = +10
    expect_vec_near(moved.corner(F::LeftTopNear), {-1, 1, 9}, 1e-4f, "moved");
}

TEST(ViewFrustum, DefaultAndDegenerateMatrices) {
    // The corners show the default shape: 90 degrees wide, from 0.01 to 1024 along -Z.
    const ViewFrustum d;
    expect_vec_near(d.corner(ViewFrustum::RightTopNear), {0.01f, 0.01f, -0.01f}, 1e-6f, "near");
    // The far plane of a 1:100000 float projection is only good to about 0.1%.
    expect_vec_near(d.corner(ViewFrustum::LeftBottomFar), {-1024, -1024, -1024}, 2.0f, "far");

    EXPECT_FALSE(ViewFrustum::from_view_projection_matrix(glm::mat4(0)).has_value());
    glm::mat4 nan(1);
    nan[0][0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(ViewFrustum::from_view_projection_matrix(nan).has_value());
    // x and y mapped alike: left and bottom planes are parallel, no corners.
    glm::mat4 same_xy(1);
    // Clip x and clip y now both equal the input x, and the input y no longer has any effect.
    same_xy[0][1] = 1;
    same_xy[1][1] = 0;
    EXPECT_FALSE(ViewFrustum::from_view_projection_matrix(same_xy).has_value());
}

TEST(ViewFrustum, BoxTest) {
    const auto f = camera_frustum();
    struct Case {
        const char* what;
        BoundingBox box;
        bool intersects;
    };
    // At depth 20 the view reaches 20 to each side, so a box with x from -60 to -40 is outside and
    // one from -30 to -10 crosses the edge. The box around the whole frustum has no corner inside
    // it, so looking at box corners alone would miss it.
    const Case cases[] = {
        {"inside", BoundingBox::from_min_max({-1, -1, -20}, {1, 1, -10}), true},
        {"behind the eye", BoundingBox::from_min_max({-1, -1, 5}, {1, 1, 10}), false},
        {"beyond far", BoundingBox::from_min_max({-1, -1, -300}, {1, 1, -200}), false},
        {"left of the view", BoundingBox::from_min_max({-60, -1, -21}, {-40, 1, -20}), false},
        {"straddling the left plane", BoundingBox::from_min_max({-30, -1, -21}, {-10, 1, -20}), true},
        {"straddling near", BoundingBox::from_min_max({-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0}), true},
        {"around the whole frustum", BoundingBox::from_min_max(glm::vec3(-500), glm::vec3(500)), true},
        {"collapsed to an inside point", BoundingBox::from_min_max({0, 0, -5}, {0, 0, -5}), true},
        {"collapsed to an outside point", BoundingBox::from_min_max({0, 0, 5}, {0, 0, 5}), false},
        // The empty box carried by a matrix spans all space and is never culled.
        {"transformed empty box", BoundingBox{}.transform(glm::mat4(1)), true},
    };
    for (const auto& c : cases) EXPECT_EQ(f.is_intersects_aabb(c.box), c.intersects) << c.what;
}

TEST(ViewFrustum, BoxesTouchingTheFrustumAndFlatBoxesAreVisible) {
    // The identity gives the exact cube [-1, 1]^3, so touching is exact.
    const auto cube = ViewFrustum::from_view_projection_matrix(glm::mat4(1));
    ASSERT_TRUE(cube.has_value());
    expect_vec_near(cube->corner(ViewFrustum::RightTopFar), {1, 1, 1}, 0, "corner");
    const auto camera = camera_frustum();
    struct Case {
        const char* what;
        // A reference, so cube and camera have to outlive the table.
        const ViewFrustum& frustum;
        BoundingBox box;
        bool intersects;
    };
    // A flat box has min equal to max on one axis. That is not the empty state, and such a box has
    // to stay visible. Touching counts as intersecting, yet a gap of 0.001 off the right face is
    // already outside.
    const Case cases[] = {
        {"touching at a frustum corner", *cube, BoundingBox::from_min_max({1, 1, 1}, {2, 2, 2}), true},
        {"touching the right face", *cube, BoundingBox::from_min_max({1, 0, 0}, {2, 0.5f, 0.5f}), true},
        {"a hair off the right face", *cube, BoundingBox::from_min_max({1.001f, 0, 0}, {2, 0.5f, 0.5f}), false},
        {"plane face-on inside", *cube, BoundingBox::from_min_max({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}), true},
        {"plane face-on in the near face", *cube, BoundingBox::from_min_max({-0.5f, -0.5f, -1}, {0.5f, 0.5f, -1}),
         true},
        {"plane edge-on in the right face", *cube, BoundingBox::from_min_max({1, -0.5f, -0.5f}, {1, 0.5f, 0.5f}), true},
        {"plane edge-on through the middle", *cube, BoundingBox::from_min_max({0, -0.5f, -0.5f}, {0, 0.5f, 0.5f}),
         true},
        {"plane beyond the far face", *cube, BoundingBox::from_min_max({-0.5f, -0.5f, 1.01f}, {0.5f, 0.5f, 1.01f}),
         false},
        {"camera: floor plane seen edge-on", camera, BoundingBox::from_min_max({-5, 0, -20}, {5, 0, -10}), true},
        {"camera: decal plane seen face-on", camera, BoundingBox::from_min_max({-1, -1, -10}, {1, 1, -10}), true},
        {"camera: plane face-on behind the eye", camera, BoundingBox::from_min_max({-1, -1, 10}, {1, 1, 10}), false},
        {"camera: plane edge-on left of the view", camera, BoundingBox::from_min_max({-60, 0, -21}, {-40, 0, -20}),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.frustum.is_intersects_aabb(c.box), c.intersects) << c.what;
}

TEST(ViewFrustum, SphereTest) {
    const auto f = camera_frustum();
    struct Case {
        const char* what;
        glm::vec3 center;
        float radius;
        bool intersects;
    };
    // With centre z 0.5 and radius 2 the sphere reaches -1.5, past the near plane at -1. From -200
    // a radius of 50 gets only to -150, short of the far plane at -100. The centre (-300, 0, -300)
    // lies on the left plane itself, where x equals z.
    const Case cases[] = {
        {"inside", {0, 0, -50}, 1, true},
        {"behind the eye", {0, 0, 10}, 1, false},
        {"reaching in across near", {0, 0, 0.5f}, 2, true},
        {"beyond far", {0, 0, -200}, 50, false},
        // Planes are tried in order and the first straddled one accepts, so
        // a sphere crossing the left plane passes even beyond far.
        {"straddling left beyond far", {-300, 0, -300}, 10, true},
        {"zero radius inside", {0, 0, -50}, 0, true},
    };
    for (const auto& c : cases) EXPECT_EQ(f.is_intersects_sphere(c.center, c.radius), c.intersects) << c.what;
}

// ------------------------------------------------------- nearest rotation

glm::mat3 rot(float angle, glm::vec3 axis) { return glm::mat3_cast(glm::angleAxis(angle, glm::normalize(axis))); }

TEST(NearestRotation, RecoversTheRotationOfScaledRotations) {
    struct Case {
        const char* what;
        glm::mat3 rotation;
        glm::vec3 scale;
    };
    // The scales are never negative, so no case is a mirror image. Squares of lengths around 1e30
    // no longer fit in a float, which tests that the size of the input does not matter. With one
    // zero column, the other two still fix the third axis.
    const Case cases[] = {
        {"identity", glm::mat3(1), {1, 1, 1}},
        {"small turn", rot(0.3f, {0, 0, 1}), {1, 1, 1}},
        {"oblique, non-uniform scale", rot(1.1f, {1, 2, 3}), {2, 0.5f, 3}},
        {"120 degrees", rot(2 * kPi / 3, {1, 1, 1}), {1, 1, 1}},
        {"179 degrees, scaled", rot(kPi * 179 / 180, {0, 1, 0}), {5, 5, 5}},
        {"half turn about x", rot(kPi, {1, 0, 0}), {1, 1, 1}},
        {"half turn about a diagonal", rot(kPi, {1, 1, 0}), {0.1f, 0.1f, 0.1f}},
        {"huge scale", rot(0.8f, {0, 1, 1}), {1e30f, 2e30f, 3e30f}},
        {"one zero column", rot(0.9f, {0, 0, 1}), {1, 1, 0}},
    };
    for (const auto& c : cases) {
        // Scaling on the right stretches each column by its own factor and leaves the columns at
        // right angles, so the nearest rotation is the one the case started from.
        const glm::mat3 m = c.rotation * glm::mat3(glm::scale(glm::mat4(1), c.scale));
        const glm::quat q = nearest_rotation(m);
        EXPECT_NEAR(glm::length(q), 1.0f, 1e-5f) << c.what;
        // Compared as matrices because q and -q stand for the same rotation.
        expect_mat_near(glm::mat3_cast(q), c.rotation, 2e-4f, c.what);
    }
}

TEST(NearestRotation, ShearedMatrixGivesItsPolarFactor) {
    // For the nearest rotation R of A with det(A) > 0, R^T A is symmetric and
    // positive definite, whatever the shear.
    glm::mat3 shear(1);
    shear[1][0] = 0.6f;
    shear[2][1] = -0.3f;
    // The shear has determinant 1 and the scale 1.5 * 1 * 0.8 = 1.2, so det(A) is 1.2 and the
    // condition above holds.
    const glm::mat3 a = rot(0.7f, {1, -1, 2}) * shear * glm::mat3(glm::scale(glm::mat4(1), {1.5f, 1, 0.8f}));
    const glm::mat3 r = glm::mat3_cast(nearest_rotation(a));
    const glm::mat3 s = glm::transpose(r) * a;
    expect_mat_near(s, glm::transpose(s), 1e-4f, "symmetric");
    // A symmetric matrix is positive definite exactly when its leading minors of size 1, 2 and 3
    // are positive. Symmetry alone would not do, since other rotations can give a symmetric
    // product too.
    EXPECT_GT(s[0][0], 0.0f);
    EXPECT_GT(s[0][0] * s[1][1] - s[0][1] * s[1][0], 0.0f);
    EXPECT_GT(glm::determinant(s), 0.0f);
    EXPECT_NEAR(glm::determinant(r), 1.0f, 1e-5f);
}

TEST(NearestRotation, DegenerateMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        glm::mat3 m;
        glm::mat3 expected;
    };
    const glm::mat3 r = rot(0.5f, {0, 1, 0});
    // Two perpendicular unit columns are left after one is replaced, and they determine r on their
    // own. The broken column has to be ignored and must not spread into the result.
    glm::mat3 nan_column = r;
    nan_column[2] = glm::vec3(nan, 0, 0);
    glm::mat3 inf_column = r;
    inf_column[0] = glm::vec3(inf, 0, 0);
    glm::mat3 all_nan(nan);
    // When no column is usable, the expected answer is the identity.
    const Case cases[] = {
        {"zero", glm::mat3(0), glm::mat3(1)},
        {"all not-a-number", all_nan, glm::mat3(1)},
        {"not-a-number column", nan_column, r},
        {"infinite column", inf_column, r},
    };
    for (const auto& c : cases) {
        const glm::quat q = nearest_rotation(c.m);
        EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << c.what;
        expect_mat_near(glm::mat3_cast(q), c.expected, 2e-4f, c.what);
    }
    // A single remaining column fixes only that axis.
    const glm::mat3 one_column = r * glm::mat3(glm::scale(glm::mat4(1), {2, 0, 0}));
    // Only the direction of column 0 is given. The turn about that axis is free, so the other
    // columns are not compared, but the result must still be a proper rotation with determinant 1.
    const glm::mat3 fitted = glm::mat3_cast(nearest_rotation(one_column));
    expect_vec_near(fitted[0], r[0], 2e-4f, "kept axis");
    EXPECT_NEAR(glm::determinant(fitted), 1.0f, 1e-5f);
}

// ---------------------------------------------------------- matrix helpers

TEST(MatrixHelpers, InverseAndProjectivePoints) {
    EXPECT_FALSE(try_inverse(glm::mat4(0)).has_value());
    glm::mat4 flat(1);
    flat[2][2] = 0;  // scale 0 on z
    EXPECT_FALSE(try_inverse(flat).has_value());
    // The 3x3 part keeps the zero on its diagonal, so it has no inverse either.
    EXPECT_FALSE(try_inverse(glm::mat3(flat)).has_value());
    const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1), {1, 2, 3}), {2, 4, 8});
    auto inv = try_inverse(m);
    ASSERT_TRUE(inv.has_value());
    // m takes (5, 6, 7) to (11, 26, 59), scaling by 2, 4 and 8 before adding 1, 2 and 3, and the
    // inverse has to lead back.
    expect_vec_near(glm::vec3(*inv * m * glm::vec4(5, 6, 7, 1)), {5, 6, 7}, 1e-5f);

    glm::mat4 w_two(1);
    w_two[3][3] = 2;
    // w comes out as 2, so the coordinates are halved.
    EXPECT_EQ(transform_point_projective(w_two, {2, 4, 6}), glm::vec3(1, 2, 3));
    glm::mat4 w_zero(1);
    w_zero[3][3] = 0;
    // With w at 0 there is nothing to divide by, and the coordinates come back undivided.
    EXPECT_EQ(transform_point_projective(w_zero, {2, 4, 6}), glm::vec3(2, 4, 6));
}

}  // namespace
}  // namespace quarn
