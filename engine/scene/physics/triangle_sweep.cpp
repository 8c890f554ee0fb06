// Pair sweeps. The general one is conservative advancement along the
// motion, each step bounded by the closest-point query of the library's GJK
// (with its EPA for shapes that already overlap). The upright cylinder's
// touch on a triangle has a closed form where it meets the straight side or
// the flat end; the general sweep is left only the rims and starts in touch.
#include "engine/scene/physics/triangle_sweep.hpp"

#include <algorithm>
#include <cmath>

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

namespace quarn::triangle_sweep {

namespace {

constexpr int MAX_ITERATIONS = 64;
// A closest-point normal this close to a triangle's plane normal is taken to
// be that face's normal.
constexpr btScalar FACE_NORMAL_COS = 0.99f;

class ClosestPoints {
public:
    ClosestPoints(const btConvexShape& a, const btConvexShape& b) : gjk_(&a, &b, &simplex_, &epa_) {
        // The library may flip normals by comparing box centres, which is
        // wrong next to large mesh triangles; the GJK direction is kept.
        gjk_.m_fixContactNormalDirection = 0;
    }

    // A triangle target's unit plane normal (world space) and plane offset;
    // normals near it are replaced by it, on the side where A is.
    void set_face(const btVector3& normal, btScalar offset) {
        face_ = normal;
        face_offset_ = offset;
        has_face_ = true;
    }

    // False when the library gives no answer.
    bool query(const btTransform& ta, const btTransform& tb) {
        btDiscreteCollisionDetectorInterface::ClosestPointInput in;
        in.m_transformA = ta;
        in.m_transformB = tb;
        in.m_maximumDistanceSquared = BT_LARGE_FLOAT;
        btPointCollector out;
        gjk_.getClosestPoints(in, out, nullptr);
        if (!out.m_hasResult) return false;
        const btScalar len = out.m_normalOnBInWorld.length();
        if (!(len > 0.0f) || !std::isfinite(out.m_distance)) return false;
        distance = out.m_distance;
        normal = out.m_normalOnBInWorld / len;
        // Against a flat triangle at touching range the library's axis is
        // noise: it may lean or even face away from A (a floor answering a
        // downward normal to a shape just above it), and a sweep would then
        // see A moving away and miss the floor.
        if (has_face_) {
            const btVector3 side = face_.dot(ta.getOrigin()) >= face_offset_ ? face_ : -face_;
            if (std::fabs(normal.dot(side)) > FACE_NORMAL_COS) normal = side;
        }
        point_b = out.m_pointInWorld;
        point_a = point_b + normal * distance;
        return true;
    }

    btScalar distance = 0.0f;
    btVector3 normal, point_a, point_b;

private:
    btVector3 face_{0, 0, 0};
    btScalar face_offset_ = 0.0f;
    bool has_face_ = false;
    btVoronoiSimplexSolver simplex_;
    btGjkEpaPenetrationDepthSolver epa_;
    btGjkPairDetector gjk_;
};

// A piece that arrives at a target meets a surface facing against its
// motion; at an edge the library's axis may still come out reversed.
PairHit arrival(btScalar t, const ClosestPoints& cp, const btVector3& v, ShapeCastStatus status) {
    const btVector3 normal = cp.normal.dot(v) > 0.0f ? -cp.normal : cp.normal;
    return PairHit{t, cp.point_a, cp.point_b, normal, status};
}

// Along the triangle's plane normal the swept piece covers an interval. A
// triangle whose plane that interval never reaches within max_toi cannot be
// hit (none); otherwise the piece cannot touch it before the time given.
// The triangle's unit plane normal and offset (n, n . p) come back in `face`
// (w = offset); a degenerate triangle leaves w zero and n zero.
std::optional<btScalar> plane_window(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                     btScalar max_toi, const btVector3 world_tri[3], btVector4& face) {
    btVector3 n = (world_tri[1] - world_tri[0]).cross(world_tri[2] - world_tri[0]);
    const btScalar len = n.length();
    face = btVector4(0, 0, 0, 0);
    if (!(len > 0.0f)) return btScalar(0);
    n /= len;
    const btScalar plane = n.dot(world_tri[0]);
    face = btVector4(n.x(), n.y(), n.z(), plane);
    const btScalar max = n.dot(ta * a.localGetSupportingVertex(n * ta.getBasis()));
    const btScalar min = n.dot(ta * a.localGetSupportingVertex(-n * ta.getBasis()));
    const btScalar speed = n.dot(v);
    if (min > plane + TOUCH_DISTANCE) {
        // Above the plane: it must come down to it.
        if (!(speed < 0.0f)) return std::nullopt;
        const btScalar t = (min - plane - TOUCH_DISTANCE) / -speed;
        return t <= max_toi ? std::optional<btScalar>(t) : std::nullopt;
    }
    if (max < plane - TOUCH_DISTANCE) {
        if (!(speed > 0.0f)) return std::nullopt;
        const btScalar t = (plane - TOUCH_DISTANCE - max) / speed;
        return t <= max_toi ? std::optional<btScalar>(t) : std::nullopt;
    }
    return btScalar(0);
}

// Triangle corners relative to the cylinder's centre, in double: map
// coordinates are large next to the touching distance.
struct P3 {
    double x, y, z;
};

P3 relative(const btVector3& p, const btVector3& c) {
    return {double(p.x()) - double(c.x()), double(p.y()) - double(c.y()), double(p.z()) - double(c.z())};
}

P3 lerp(const P3& a, const P3& b, double s) {
    return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s, a.z + (b.z - a.z) * s};
}

// The corner after i of n, without an integer division.
int next(int i, int n) {
    return i + 1 == n ? 0 : i + 1;
}

// The part of a triangle with lo <= y <= hi: at most five corners.
struct Polygon {
    // Not cleared first: only the first n corners are ever read.
    Polygon() {}  // NOLINT(modernize-use-equals-default)

    P3 p[6];
    int n = 0;
};

Polygon clip_below(const P3* in, int n, double hi) {
    Polygon out;
    for (int i = 0; i < n; ++i) {
        const P3& a = in[i];
        const P3& b = in[next(i, n)];
        const bool a_in = a.y <= hi, b_in = b.y <= hi;
        if (a_in) out.p[out.n++] = a;
        if (a_in != b_in) out.p[out.n++] = lerp(a, b, (hi - a.y) / (b.y - a.y));
    }
    return out;
}

Polygon clip_band(const P3 tri[3], double lo, double hi) {
    // Wholly inside or wholly outside, by the very tests the clips make:
    // then no corner is cut and the answer is the triangle or nothing.
    bool all_above = true, none_above = true, all_below = true, none_below = true;
    for (int i = 0; i < 3; ++i) {
        const bool above = -tri[i].y <= -lo, below = tri[i].y <= hi;
        all_above &= above, none_above &= !above, all_below &= below, none_below &= !below;
    }
    if (none_above || (all_above && none_below)) return {};
    if (all_above && all_below) {
        Polygon whole;
        for (int i = 0; i < 3; ++i) whole.p[i] = tri[i];
        whole.n = 3;
        return whole;
    }
    // Above lo is below -lo once mirrored: the triangle is clipped so, its
    // heights mirrored as they are read and back as they are written.
    Polygon upper;
    const double top = -lo;
    for (int i = 0; i < 3; ++i) {
        const P3& a = tri[i];
        const P3& b = tri[next(i, 3)];
        const double ay = -a.y, by = -b.y;
        const bool a_in = ay <= top, b_in = by <= top;
        if (a_in) upper.p[upper.n++] = a;
        if (a_in != b_in) {
            const double s = (top - ay) / (by - ay);
            upper.p[upper.n++] = {a.x + (b.x - a.x) * s, -(ay + (by - ay) * s), a.z + (b.z - a.z) * s};
        }
    }
    return clip_below(upper.p, upper.n, hi);
}

// A disc at the origin moving by (vx, vz) per unit of time, against a convex
// polygon seen from above.
struct DiscTouch {
    bool at_start = false;
    // At the start and within `deep_radius` too.
    bool deep = false;
    double t = 0;
    P3 point;  // on the polygon
};

double point_segment_distance2(const P3& a, const P3& b) {
    const double ex = b.x - a.x, ez = b.z - a.z;
    const double ee = ex * ex + ez * ez;
    // Clamped ends need no division: the quotient is at most 0 or at
    // least 1 exactly when its numerator is.
    const double num = -(a.x * ex + a.z * ez);
    const double s = !(ee > 0) || num <= 0 ? 0.0 : num >= ee ? 1.0 : num / ee;
    const double x = a.x + ex * s, z = a.z + ez * s;
    return x * x + z * z;
}

bool contains_origin(const Polygon& poly) {
    if (poly.n < 3) return false;
    bool pos = false, neg = false;
    for (int i = 0; i < poly.n; ++i) {
        const P3& a = poly.p[i];
        const P3& b = poly.p[next(i, poly.n)];
        const double cross = (b.x - a.x) * (-a.z) - (b.z - a.z) * (-a.x);
        pos |= cross > 0;
        neg |= cross < 0;
    }
    // A polygon flattened to a line or a point (a vertical segment seen from
    // above) encloses nothing; its distance test covers it.
    return (pos || neg) && !(pos && neg);
}

// The first time the disc of radius `radius` reaches the polygon; at_start
// when it lies within `start_radius` already, deep when within `deep_radius`
// or over the centre.
std::optional<DiscTouch> disc_first_touch(const Polygon& poly, double vx, double vz, double radius,
                                          double start_radius, double deep_radius = -1.0) {
    if (poly.n == 0) return std::nullopt;
    // An upright segment (a player's capsule) seen from above is one point:
    // every corner gives the first one's answer and no side has a length,
    // so the first corner alone decides, bit for bit.
    bool one_point = true;
    for (int i = 1; i < poly.n && one_point; ++i) one_point = poly.p[i].x == poly.p[0].x && poly.p[i].z == poly.p[0].z;
    if (one_point) {
        const P3& a = poly.p[0];
        const double nearest2 = a.x * a.x + a.z * a.z;
        if (nearest2 <= start_radius * start_radius)
            return DiscTouch{true, deep_radius >= 0 && nearest2 <= deep_radius * deep_radius, 0.0, {}};
        const double vv = vx * vx + vz * vz;
        const double b = -(vx * a.x + vz * a.z);
        const double c = a.x * a.x + a.z * a.z - radius * radius;
        const double disc = b * b - vv * c;
        if (!(disc >= 0 && b < 0)) return std::nullopt;
        const double t = (-b - std::sqrt(disc)) / vv;
        if (!(t >= 0)) return std::nullopt;
        return DiscTouch{false, false, t, a};
    }
    // A polygon whose corners' box lies clearly beyond start_radius needs
    // no nearest point: the margin dwarfs the rounding of the points found
    // on its sides, so none of them could come within.
    double x_lo = poly.p[0].x, x_hi = x_lo, z_lo = poly.p[0].z, z_hi = z_lo;
    for (int i = 1; i < poly.n; ++i) {
        x_lo = std::min(x_lo, poly.p[i].x), x_hi = std::max(x_hi, poly.p[i].x);
        z_lo = std::min(z_lo, poly.p[i].z), z_hi = std::max(z_hi, poly.p[i].z);
    }
    const double gx = x_lo > 0 ? x_lo : x_hi < 0 ? -x_hi : 0.0;
    const double gz = z_lo > 0 ? z_lo : z_hi < 0 ? -z_hi : 0.0;
    const double span = std::max({-x_lo, x_hi, -z_lo, z_hi});
    const double clear = start_radius + 1e-6 * (1.0 + span);
    if (!(gx * gx + gz * gz > clear * clear)) {
        double nearest2 = poly.p[0].x * poly.p[0].x + poly.p[0].z * poly.p[0].z;
        for (int i = 0; i < poly.n; ++i)
            nearest2 = std::min(nearest2, point_segment_distance2(poly.p[i], poly.p[next(i, poly.n)]));
        if (nearest2 <= start_radius * start_radius) {
            const bool deep = deep_radius >= 0 && (nearest2 <= deep_radius * deep_radius || contains_origin(poly));
            return DiscTouch{true, deep, 0.0, {}};
        }
    }
    if (contains_origin(poly)) return DiscTouch{true, deep_radius >= 0, 0.0, {}};

    std::optional<DiscTouch> best;
    const auto offer = [&](double t, const P3& point) {
        if (t >= 0 && (!best || t < best->t)) best = DiscTouch{false, false, t, point};
    };
    const double vv = vx * vx + vz * vz;
    const double r2 = radius * radius;
    for (int i = 0; i < poly.n; ++i) {
        const P3& a = poly.p[i];
        // The rounded corner at a.
        const double b = -(vx * a.x + vz * a.z);
        const double c = a.x * a.x + a.z * a.z - r2;
        const double disc = b * b - vv * c;
        if (disc >= 0 && b < 0) offer((-b - std::sqrt(disc)) / vv, a);
        // The straight sides along a-b, on either side.
        const P3& e = poly.p[next(i, poly.n)];
        const double ex = e.x - a.x, ez = e.z - a.z;
        const double len = std::sqrt(ex * ex + ez * ez);
        if (!(len > 0)) continue;
        // The far side's normal, gap and closing speed are the near side's
        // negated, bit for bit.
        const double nx = -ez / len, nz = ex / len;
        const double near_gap = -(a.x * nx + a.z * nz);
        const double near_closing = -(vx * nx + vz * nz);
        const double ll = len * len;
        for (const double side : {1.0, -1.0}) {
            const double gap = near_gap * side, closing = near_closing * side;
            if (!(gap > radius) || !(closing > 0)) continue;
            const double t = (gap - radius) / closing;
            // 0 <= s <= 1 as the quotient's numerator against ll, which
            // is positive.
            const double along = (vx * t - a.x) * ex + (vz * t - a.z) * ez;
            if (along >= 0 && along <= ll && t >= 0 && (!best || t < best->t)) offer(t, lerp(a, e, along / ll));
        }
    }
    return best;
}

std::optional<DiscTouch> earlier(const std::optional<DiscTouch>& a, const std::optional<DiscTouch>& b) {
    if (!a) return b;
    if (!b) return a;
    if (a->at_start || b->at_start) return a->at_start ? a : b;
    return b->t < a->t ? b : a;
}

// Over the triangle's points within `radius` of the vertical axis (seen
// from above), the lowest and highest u = up * y, with the lowest point.
struct ColumnSpan {
    bool any = false;
    double lo = 0, hi = 0;
    P3 lowest;

    void add(const P3& p, double up) {
        const double u = up * p.y;
        if (!any || u < lo) {
            lo = u;
            lowest = p;
        }
        if (!any || u > hi) hi = u;
        any = true;
    }
};

// False when the plane is too steep for its height to be read from x and z,
// yet not exactly upright.
bool column_span(const P3 tri[3], double radius, double up, ColumnSpan& span) {
    const double r2 = radius * radius;
    for (int i = 0; i < 3; ++i) {
        const P3& a = tri[i];
        const P3& b = tri[(i + 1) % 3];
        const double ex = b.x - a.x, ez = b.z - a.z;
        const double ee = ex * ex + ez * ez;
        const double aa = a.x * a.x + a.z * a.z;
        if (!(ee > 0)) {
            if (aa <= r2) {
                span.add(a, up);
                span.add(b, up);
            }
            continue;
        }
        const double ae = a.x * ex + a.z * ez;
        const double disc = ae * ae - ee * (aa - r2);
        if (disc < 0) continue;
        const double root = std::sqrt(disc);
        const double s0 = std::max((-ae - root) / ee, 0.0), s1 = std::min((-ae + root) / ee, 1.0);
        if (s0 > s1) continue;
        span.add(lerp(a, b, s0), up);
        span.add(lerp(a, b, s1), up);
    }
    // Inside the triangle, the plane's lowest and highest points on the
    // circle, or its centre for a level plane.
    const P3 e1{tri[1].x - tri[0].x, tri[1].y - tri[0].y, tri[1].z - tri[0].z};
    const P3 e2{tri[2].x - tri[0].x, tri[2].y - tri[0].y, tri[2].z - tri[0].z};
    const double nx = e1.y * e2.z - e1.z * e2.y;
    const double ny = e1.z * e2.x - e1.x * e2.z;
    const double nz = e1.x * e2.y - e1.y * e2.x;
    const double nn = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(nn > 0) || ny == 0) return true;
    if (std::fabs(ny) < 0.05 * nn) return false;
    const auto inside = [&](double x, double z) {
        bool pos = false, neg = false;
        for (int i = 0; i < 3; ++i) {
            const P3& a = tri[i];
            const P3& b = tri[(i + 1) % 3];
            const double cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
            pos |= cross > 0;
            neg |= cross < 0;
        }
        return !(pos && neg);
    };
    const auto height = [&](double x, double z) {
        return tri[0].y - (nx * (x - tri[0].x) + nz * (z - tri[0].z)) / ny;
    };
    const double slope = std::sqrt(nx * nx + nz * nz);
    if (!(slope > 0)) {
        if (inside(0, 0)) span.add({0, height(0, 0), 0}, up);
        return true;
    }
    for (const double sign : {1.0, -1.0}) {
        const double x = sign * radius * nx / slope, z = sign * radius * nz / slope;
        if (inside(x, z)) span.add({x, height(x, z), z}, up);
    }
    return true;
}
}  // namespace

std::optional<PairHit> sweep_pair(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                  const btConvexShape& b, const btTransform& tb, btScalar max_toi,
                                  bool stop_at_penetration, btScalar start, const btVector4* face) {
    ClosestPoints cp(a, b);
    if (face) cp.set_face(btVector3(face->x(), face->y(), face->z()), face->w());
    btTransform at = ta;
    at.setOrigin(ta.getOrigin() + v * start);
    if (!cp.query(at, tb)) return PairHit{};
    if (cp.distance <= TOUCH_DISTANCE) {
        if (start > 0.0f) return arrival(start, cp, v, ShapeCastStatus::Converged);
        // In contact at the start: moving out of it is no hit unless asked.
        if (!stop_at_penetration && v.dot(cp.normal) > 0.0f) return std::nullopt;
        return PairHit{0.0f, cp.point_a, cp.point_b, cp.normal, ShapeCastStatus::PenetratingOrWithinTargetDist};
    }
    btScalar t = start;
    for (int i = 0; i < MAX_ITERATIONS; ++i) {
        // The closest points' plane separates the pieces; A cannot cross
        // the gap before it has covered it at its speed along the normal.
        const btScalar closing = -v.dot(cp.normal);
        if (!(closing > 0.0f)) return std::nullopt;
        t += (cp.distance - btScalar(0.5) * TOUCH_DISTANCE) / closing;
        if (!(t <= max_toi)) return std::nullopt;
        at.setOrigin(ta.getOrigin() + v * t);
        if (!cp.query(at, tb)) return PairHit{};
        if (cp.distance <= TOUCH_DISTANCE) return arrival(t, cp, v, ShapeCastStatus::Converged);
    }
    return PairHit{t, cp.point_a, cp.point_b, cp.normal, ShapeCastStatus::OutOfIterations};
}


std::optional<PairHit> sweep_triangle(const btConvexShape& a, const btTransform& ta, const btVector3& v,
                                      const btTriangleShape& tri, const btTransform& tri_world,
                                      const btVector3 world_tri[3], btScalar max_toi, bool stop_at_penetration,
                                      btScalar not_before) {
    btVector4 face;
    const std::optional<btScalar> start = plane_window(a, ta, v, max_toi, world_tri, face);
    if (!start || !(not_before <= max_toi)) return std::nullopt;
    const bool flat = face.x() != 0.0f || face.y() != 0.0f || face.z() != 0.0f;
    return sweep_pair(a, ta, v, tri, tri_world, max_toi, stop_at_penetration, std::max(*start, not_before),
                      flat ? &face : nullptr);
}

namespace {
// The gap a closed-form touch leaves, where advancement aims.
constexpr double TARGET_GAP = 0.5 * double(TOUCH_DISTANCE);
// A lowest point found through the rounded rim that is no nearer than
// this to the one through the flat end is the same point.
constexpr double SAME_HEIGHT = 1e-6;
constexpr btScalar GENERAL_BACKOFF = 20.0f * TOUCH_DISTANCE;
// How far into the rounded side a triangle must reach at the start before
// the contact is taken without the general sweep: far above the library's
// error at these sizes, so both say the same.
constexpr double SUNK_IN = 1e-3;
}  // namespace

std::optional<UprightCylinderSweep> UprightCylinderSweep::of(const btCylinderShape& cylinder, const btTransform& pose,
                                                             const btVector3& v) {
    if (cylinder.getUpAxis() != 1) return std::nullopt;
    // The axis must stay vertical; turns about it change nothing.
    const btVector3 axis = pose.getBasis().getColumn(1);
    if (!(std::fabs(axis.y()) >= 1.0f - 1e-6f)) return std::nullopt;
    const bool across = v.y() == 0.0f && (v.x() != 0.0f || v.z() != 0.0f);
    const bool vertical = v.x() == 0.0f && v.z() == 0.0f && v.y() != 0.0f;
    if (!across && !vertical) return std::nullopt;
    UprightCylinderSweep s;
    s.center_ = pose.getOrigin();
    s.v_ = v;
    const btVector3 core = cylinder.getHalfExtentsWithoutMargin();
    s.core_radius_ = core.x();
    s.core_half_ = core.y();
    s.margin_ = cylinder.getMargin();
    s.vertical_ = vertical;
    return s;
}

UprightCylinderSweep::Outcome UprightCylinderSweep::against(const btVector3 world_tri[3], btScalar max_toi,
                                                           btScalar rounding) const {
    if (rounding == 0.0f) {
        const Outcome face = on_face(world_tri, max_toi);
        if (face.kind != Outcome::Kind::General) return face;
    }
    return backed_off(vertical_ ? along_axis(world_tri, max_toi, rounding) : across(world_tri, max_toi, rounding));
}

UprightCylinderSweep::Outcome UprightCylinderSweep::backed_off(Outcome out) const {
    // The library's axis is noise within touching range: the general sweep
    // starts a little further out.
    if (out.kind == Outcome::Kind::General && out.not_before > 0.0f)
        out.not_before = std::max(0.0f, out.not_before - GENERAL_BACKOFF / v_.length());
    return out;
}

UprightCylinderSweep::Outcome UprightCylinderSweep::on_face(const btVector3 world_tri[3], btScalar max_toi) const {
    const Outcome undecided{Outcome::Kind::General, {}, 0.0f};
    const P3 tri[3] = {relative(world_tri[0], center_), relative(world_tri[1], center_),
                       relative(world_tri[2], center_)};
    const P3 e1{tri[1].x - tri[0].x, tri[1].y - tri[0].y, tri[1].z - tri[0].z};
    const P3 e2{tri[2].x - tri[0].x, tri[2].y - tri[0].y, tri[2].z - tri[0].z};
    P3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const double len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(len > 0)) return undecided;
    n = {n.x / len, n.y / len, n.z / len};
    // Facing the cylinder's centre.
    double plane = n.x * tri[0].x + n.y * tri[0].y + n.z * tri[0].z;
    if (plane > 0) {
        n = {-n.x, -n.y, -n.z};
        plane = -plane;
    }
    const double closing = -(n.x * double(v_.x()) + n.y * double(v_.y()) + n.z * double(v_.z()));
    if (!(closing > 0) && vertical_) return undecided;
    // The core's point farthest along -n.
    const double across = std::sqrt(n.x * n.x + n.z * n.z);
    const P3 deepest{across > 0 ? -core_radius_ * n.x / across : 0.0, n.y > 0 ? -core_half_ : core_half_,
                     across > 0 ? -core_radius_ * n.z / across : 0.0};
    if (!(closing > 0)) {
        // Moving sideways and not towards the plane, the core never comes
        // nearer it than it starts. What the sideways closed form counts as a
        // touch (margin + TOUCH_DISTANCE out from the side, as deep above and
        // below the ends) lies within sqrt(2) times that of the core, so a
        // plane farther away is a miss there too.
        const double gap = n.x * deepest.x + n.y * deepest.y + n.z * deepest.z - plane;
        return gap > 1.5 * (double(margin_) + double(TOUCH_DISTANCE)) ? Outcome{} : undecided;
    }
    const double margin = margin_;
    const double height = n.x * deepest.x + n.y * deepest.y + n.z * deepest.z - plane - margin;
    if (!(height > double(TOUCH_DISTANCE))) return undecided;
    // Nothing of the triangle is met before its plane is.
    const double t = (height - TARGET_GAP) / closing;
    if (!(t <= double(max_toi))) return {};
    const double reach = margin + TARGET_GAP;
    const P3 q{deepest.x + double(v_.x()) * t - n.x * reach, deepest.y + double(v_.y()) * t - n.y * reach,
               deepest.z + double(v_.z()) * t - n.z * reach};
    bool pos = false, neg = false;
    for (int i = 0; i < 3; ++i) {
        const P3& a = tri[i];
        const P3& b = tri[(i + 1) % 3];
        const P3 e{b.x - a.x, b.y - a.y, b.z - a.z}, d{q.x - a.x, q.y - a.y, q.z - a.z};
        const double side = n.x * (e.y * d.z - e.z * d.y) + n.y * (e.z * d.x - e.x * d.z) + n.z * (e.x * d.y - e.y * d.x);
        pos |= side > 0;
        neg |= side < 0;
    }
    if (pos && neg) return undecided;
    const btVector3 p = center_ + btVector3(btScalar(q.x), btScalar(q.y), btScalar(q.z));
    return touch(world_tri, btScalar(t), p, btVector3(btScalar(n.x), btScalar(n.y), btScalar(n.z)), 0.0f);
}

UprightCylinderSweep::Outcome UprightCylinderSweep::across(const btVector3 world_tri[3], btScalar max_toi,
                                                           btScalar rounding) const {
    const P3 tri[3] = {relative(world_tri[0], center_), relative(world_tri[1], center_),
                       relative(world_tri[2], center_)};
    const double half = core_half_, margin = double(margin_) + double(rounding);
    const double reach = margin + TARGET_GAP, start_reach = margin + double(TOUCH_DISTANCE);
    // Within the straight side's height a point's distance is its distance
    // from the side seen from above; beyond it, by the rounded rims, it is
    // at least that.
    const double radius = core_radius_ + reach, start_radius = core_radius_ + start_reach;
    const double vx = v_.x(), vz = v_.z();
    // Within the straight side's height a point that deep is inside the
    // rounded side; only a triangle's own side is taken so.
    const double deep_radius = rounding == 0.0f ? core_radius_ + margin - SUNK_IN : -1.0;
    const std::optional<DiscTouch> side =
        disc_first_touch(clip_band(tri, -half, half), vx, vz, radius, start_radius, deep_radius);
    // A touch at the start is handed on, whatever the bands after it say.
    const Outcome at_start{Outcome::Kind::General, {}, 0.0f};
    if (side && side->at_start) return side->deep ? sunk_in(world_tri) : at_start;
    const std::optional<DiscTouch> lower =
        disc_first_touch(clip_band(tri, -half - start_reach, -half), vx, vz, radius, start_radius);
    if (lower && lower->at_start) return at_start;
    const std::optional<DiscTouch> rims =
        earlier(lower, disc_first_touch(clip_band(tri, half, half + start_reach), vx, vz, radius, start_radius));
    const std::optional<DiscTouch> first = earlier(side, rims);
    if (!first) return {};
    if (first->at_start) return {Outcome::Kind::General, {}, 0.0f};
    if (!(first->t <= double(max_toi))) return {};
    if (side && (!rims || rims->t >= side->t))
        return side_touch(world_tri, side->t, side->point.x, side->point.y, side->point.z, rounding);
    return {Outcome::Kind::General, {}, btScalar(first->t)};
}

UprightCylinderSweep::Outcome UprightCylinderSweep::side_touch(const btVector3 world_tri[3], double t, double px,
                                                               double py, double pz, btScalar rounding) const {
    // From the touched point towards the axis, seen from above.
    const double nx = double(v_.x()) * t - px, nz = double(v_.z()) * t - pz;
    const double len = std::sqrt(nx * nx + nz * nz);
    const btVector3 p = center_ + btVector3(btScalar(px), btScalar(py), btScalar(pz));
    return touch(world_tri, btScalar(t), p, btVector3(btScalar(nx / len), 0.0f, btScalar(nz / len)), rounding);
}

// Seen from above an upright segment is one point, whichever part of it a
// height band keeps, so the three bands across() clips share one disc test:
// a band only says whether it holds any of the segment. Which band's touch
// wins then follows from the order across() takes them in.
UprightCylinderSweep::Outcome UprightCylinderSweep::against_capsule(const btVector3& a, const btVector3& b,
                                                                   btScalar max_toi, btScalar radius) const {
    const btVector3 segment[3] = {a, b, b};
    if (vertical_ || radius == 0.0f || a.x() != b.x() || a.z() != b.z()) return against(segment, max_toi, radius);
    const P3 tri[3] = {relative(a, center_), relative(b, center_), relative(b, center_)};
    const double half = core_half_, margin = double(margin_) + double(radius);
    const double reach = margin + TARGET_GAP, start_reach = margin + double(TOUCH_DISTANCE);
    const double disc_radius = core_radius_ + reach, start_radius = core_radius_ + start_reach;
    const double y_lo = std::min(tri[0].y, tri[1].y), y_hi = std::max(tri[0].y, tri[1].y);
    // As clip_band leaves nothing: no corner at or above lo, or every one
    // above hi.
    const auto holds = [&](double lo, double hi) { return !(y_hi < lo) && !(y_lo > hi); };
    const bool side = holds(-half, half);
    if (!side && !holds(-half - start_reach, -half) && !holds(half, half + start_reach)) return {};
    Polygon point;
    point.p[0] = tri[0];
    point.n = 1;
    const std::optional<DiscTouch> disc =
        disc_first_touch(point, double(v_.x()), double(v_.z()), disc_radius, start_radius);
    if (!disc) return {};
    if (disc->at_start) return {Outcome::Kind::General, {}, 0.0f};
    if (!(disc->t <= double(max_toi))) return {};
    if (side) {
        const P3& p = clip_band(tri, -half, half).p[0];
        return side_touch(segment, disc->t, p.x, p.y, p.z, radius);
    }
    return backed_off({Outcome::Kind::General, {}, btScalar(disc->t)});
}

UprightCylinderSweep::Outcome UprightCylinderSweep::along_axis(const btVector3 world_tri[3], btScalar max_toi,
                                                               btScalar rounding) const {
    const P3 tri[3] = {relative(world_tri[0], center_), relative(world_tri[1], center_),
                       relative(world_tri[2], center_)};
    // u: height along the motion.
    const double up = v_.y() > 0.0f ? 1.0 : -1.0;
    const double speed = std::fabs(double(v_.y()));
    const double half = core_half_, margin = double(margin_) + double(rounding);
    const double reach = margin + TARGET_GAP, start_reach = margin + double(TOUCH_DISTANCE);
    ColumnSpan outer, core;
    if (!column_span(tri, core_radius_ + start_reach, up, outer)) return {Outcome::Kind::General, {}, 0.0f};
    if (!outer.any || outer.hi < -half - start_reach) return {};
    if (outer.lo <= half + start_reach) return {Outcome::Kind::General, {}, 0.0f};
    // Through the rounded rim a point is at least as far as its height gap.
    const double not_before = (outer.lo - half - reach) / speed;
    if (!(not_before <= double(max_toi))) return {};
    column_span(tri, core_radius_, up, core);
    if (!core.any || core.lo > outer.lo + SAME_HEIGHT) return {Outcome::Kind::General, {}, btScalar(not_before)};
    const double t = (core.lo - half - reach) / speed;
    const btVector3 p = center_ + btVector3(btScalar(core.lowest.x), btScalar(core.lowest.y), btScalar(core.lowest.z));
    return touch(world_tri, btScalar(t), p, btVector3(0.0f, btScalar(-up), 0.0f), rounding);
}

UprightCylinderSweep::Outcome UprightCylinderSweep::sunk_in(const btVector3 world_tri[3]) const {
    btVector3 face = (world_tri[1] - world_tri[0]).cross(world_tri[2] - world_tri[0]);
    const btScalar len = face.length();
    if (!(len > 0.0f)) return {Outcome::Kind::General, {}, 0.0f};
    face /= len;
    // As the general sweep's start contact next to a face: the face's normal
    // on the cylinder's side, the witnesses where the centre meets the plane.
    const btScalar above = face.dot(center_) - face.dot(world_tri[0]);
    const btVector3 side = above >= 0.0f ? face : -face;
    Outcome out;
    out.kind = Outcome::Kind::Touching;
    out.hit.toi = 0.0f;
    out.hit.point_b = center_ - face * above;
    out.hit.point_a = out.hit.point_b;
    out.hit.normal = side;
    out.hit.status = ShapeCastStatus::PenetratingOrWithinTargetDist;
    return out;
}

std::optional<PairHit> UprightCylinderSweep::touching_upright_capsule(const btVector3& a, const btVector3& b,
                                                                       btScalar radius) const {
    if (a.x() != b.x() || a.z() != b.z()) return std::nullopt;
    const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
    const double hx = double(center_.x()) - a.x(), hz = double(center_.z()) - a.z();
    const double dh = std::sqrt(hx * hx + hz * hz);
    const double bottom = double(center_.y()) - core_half_, top = double(center_.y()) + core_half_;
    const double rounding = double(margin_) + double(radius);
    // Heights of the closest points: on the segment and on the core.
    double y_segment, y_core, ny;
    if (hi < bottom) {
        y_segment = hi, y_core = bottom, ny = 1.0;
    } else if (lo > top) {
        y_segment = lo, y_core = top, ny = -1.0;
    } else {
        y_segment = y_core = 0.5 * (std::max(lo, bottom) + std::min(hi, top)), ny = 0.0;
    }
    const double gap_y = std::fabs(y_core - y_segment), gap_h = std::max(dh - double(core_radius_), 0.0);
    const double cores = std::sqrt(gap_h * gap_h + gap_y * gap_y);
    const double distance = cores - rounding;
    if (!(distance <= double(TOUCH_DISTANCE))) return std::nullopt;
    // From the segment towards the cylinder.
    double nx = 0.0, nz = 0.0;
    if (gap_h > 0.0) {
        nx = gap_h * hx / dh / cores, nz = gap_h * hz / dh / cores, ny = ny * gap_y / cores;
    } else if (ny == 0.0 || !(cores > 0.0)) {
        return std::nullopt;
    }
    const btVector3 n{btScalar(nx), btScalar(ny), btScalar(nz)};
    PairHit hit;
    hit.toi = 0.0f;
    hit.point_b = btVector3(a.x(), btScalar(y_segment), a.z()) + n * radius;
    hit.point_a = hit.point_b + n * btScalar(distance);
    hit.normal = n;
    hit.status = ShapeCastStatus::PenetratingOrWithinTargetDist;
    return hit;
}

std::optional<PairHit> UprightCylinderSweep::capsule_through_core(const btVector3& a, const btVector3& b,
                                                                   btScalar radius) const {
    if (a.x() != b.x() || a.z() != b.z()) return std::nullopt;
    const double lo = std::min(a.y(), b.y()), hi = std::max(a.y(), b.y());
    const double bottom = double(center_.y()) - core_half_, top = double(center_.y()) + core_half_;
    if (hi < bottom || lo > top) return std::nullopt;
    const double hx = double(center_.x()) - a.x(), hz = double(center_.z()) - a.z();
    const double dh = std::sqrt(hx * hx + hz * hz);
    // The cores meet, so the pieces overlap by at least their rounding.
    if (!(dh <= double(core_radius_))) return std::nullopt;
    btVector3 n;
    if (dh > 0.0) n = btVector3(btScalar(hx / dh), 0.0f, btScalar(hz / dh));
    else if (v_.length2() > 0.0f) n = -v_.normalized();
    else n = btVector3(1, 0, 0);
    const double y = 0.5 * (std::max(lo, bottom) + std::min(hi, top));
    PairHit hit;
    hit.toi = 0.0f;
    hit.point_b = btVector3(a.x(), btScalar(y), a.z()) + n * radius;
    hit.point_a = hit.point_b;
    hit.normal = n;
    hit.status = ShapeCastStatus::PenetratingOrWithinTargetDist;
    return hit;
}

UprightCylinderSweep::Outcome UprightCylinderSweep::touch(const btVector3 world_tri[3], btScalar t, const btVector3& p,
                                                         btVector3 n, btScalar rounding) const {
    // As the general sweep reports it: a normal near the face's is the
    // face's, on the cylinder's side.
    btVector3 face = (world_tri[1] - world_tri[0]).cross(world_tri[2] - world_tri[0]);
    const btScalar len = face.length();
    if (len > 0.0f) {
        face /= len;
        const btVector3 at = center_ + v_ * t;
        const btVector3 side = face.dot(at) >= face.dot(world_tri[0]) ? face : -face;
        if (std::fabs(n.dot(side)) > FACE_NORMAL_COS) n = side;
    }
    Outcome out;
    out.kind = Outcome::Kind::Hit;
    out.hit.toi = t;
    out.hit.point_b = p + n * rounding;
    out.hit.point_a = out.hit.point_b + n * btScalar(TARGET_GAP);
    out.hit.normal = n.dot(v_) > 0.0f ? -n : n;
    out.hit.status = ShapeCastStatus::Converged;
    return out;
}
}  // namespace quarn::triangle_sweep
