// The upright cylinder's closed-form sweep against the general sweep, over
// many seeded random cylinders, triangles and motions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "engine/scene/physics/bullet_shapes.hpp"
#include "engine/scene/physics/native_shape.hpp"
#include "engine/scene/physics/triangle_sweep.hpp"

namespace quarn {
namespace physics_triangle_sweep_test {

using triangle_sweep::PairHit;
using triangle_sweep::UprightCylinderSweep;
using Kind = UprightCylinderSweep::Outcome::Kind;

struct Cylinder {
    SharedNativeShape native;
    btCylinderShape shape;

    Cylinder(float half_height, float radius)
        : native(make_cylinder_shape(half_height, radius)), shape(btVector3(radius, half_height, radius)) {
        shape.setMargin(native_shape_margin(*native));
    }
};

struct Case {
    float half_height, radius;
    btTransform pose;
    btVector3 velocity;
    float max_toi;
    btVector3 tri[3];
    // Above zero: a capsule of this radius about tri[0]-tri[1].
    float rounding = 0.0f;

    std::string describe() const {
        auto v = [](const btVector3& p) {
            return "(" + std::to_string(p.x()) + ", " + std::to_string(p.y()) + ", " + std::to_string(p.z()) + ")";
        };
        return "cylinder r " + std::to_string(radius) + " h " + std::to_string(half_height) + " at " +
               v(pose.getOrigin()) + " by " + v(velocity) + " up to " + std::to_string(max_toi) + " triangle " +
               v(tri[0]) + v(tri[1]) + v(tri[2]) + " grown by " + std::to_string(rounding);
    }
};

// The general sweep ends where the library's closest-point query, within its
// relative error, says the two touch: against a curved side up to a few
// centimetres along the motion past the true touch, never much before it.
constexpr float GENERAL_OVERSHOOT = 5e-2f;

// The first touch of a horizontally moving cylinder on a dense grid of the
// triangle's points, each point met where the rounded side reaches it.
double sampled_touch(const Cylinder& c, const Case& k, double gap) {
    const btVector3 core = c.shape.getHalfExtentsWithoutMargin();
    const double margin = c.shape.getMargin() + k.rounding + gap;
    const btVector3 o = k.pose.getOrigin();
    const double vx = k.velocity.x(), vz = k.velocity.z(), vv = vx * vx + vz * vz;
    double best = 1e30;
    constexpr int N = 300;
    for (int i = 0; i <= N; ++i) {
        for (int j = 0; i + j <= N; ++j) {
            const btVector3 p =
                k.tri[0] + (k.tri[1] - k.tri[0]) * (float(i) / N) + (k.tri[2] - k.tri[0]) * (float(j) / N) - o;
            const double dy = std::max(0.0, std::fabs(double(p.y())) - core.y());
            if (dy > margin) continue;
            const double radius = core.x() + std::sqrt(margin * margin - dy * dy);
            const double b = -(vx * p.x() + vz * p.z());
            const double cc = double(p.x()) * p.x() + double(p.z()) * p.z() - radius * radius;
            const double disc = b * b - vv * cc;
            if (disc >= 0 && b < 0) best = std::min(best, (-b - std::sqrt(disc)) / vv);
        }
    }
    return best;
}

std::optional<PairHit> general(const Cylinder& c, const Case& k, btScalar not_before = 0.0f) {
    btTransform id;
    id.setIdentity();
    if (k.rounding > 0.0f) {
        const SharedNativeShape capsule = make_capsule_shape(to_glm(k.tri[0]), to_glm(k.tri[1]), k.rounding);
        const std::unique_ptr<btCollisionShape> target = capsule->make_instance();
        return triangle_sweep::sweep_pair(c.shape, k.pose, k.velocity, static_cast<const btConvexShape&>(*target), id,
                                          k.max_toi, true, not_before);
    }
    btTriangleShape tri(k.tri[0], k.tri[1], k.tri[2]);
    tri.setMargin(0.0f);
    return triangle_sweep::sweep_triangle(c.shape, k.pose, k.velocity, tri, id, k.tri, k.max_toi, true, not_before);
}

// Walls, level floors and free triangles near the path of a cylinder moving
// straight across, up or down, sometimes turned about its axis.
// The draws of one vector are sequenced, z first, so that every compiler
// makes the same cases (the order of a call's arguments is unspecified).
template <class Draw>
btVector3 drawn_zyx(Draw&& draw, btVector3 scale) {
    const float z = scale.z() * draw();
    const float y = scale.y() * draw();
    const float x = scale.x() * draw();
    return btVector3(x, y, z);
}

Case random_case(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sym(-1.0f, 1.0f);
    const auto signed_draw = [&] { return sym(rng); };
    Case k;
    k.radius = 0.1f + 0.5f * unit(rng);
    k.half_height = unit(rng) < 0.3f ? 0.001f : 0.05f + unit(rng);
    const btVector3 origin = drawn_zyx(signed_draw, btVector3(30.0f, 5.0f, 30.0f));
    k.pose.setIdentity();
    k.pose.setOrigin(origin);
    if (unit(rng) < 0.3f) k.pose.setRotation(btQuaternion(btVector3(0, 1, 0), 6.0f * unit(rng)));
    const float speed = unit(rng) < 0.5f ? 1.0f : 0.5f + 2.0f * unit(rng);
    const float motion = unit(rng);
    if (motion < 0.6f) {
        const float a = 6.2831853f * unit(rng);
        k.velocity = btVector3(std::cos(a), 0.0f, std::sin(a)) * speed;
    } else {
        k.velocity = btVector3(0.0f, motion < 0.8f ? -speed : speed, 0.0f);
    }
    k.max_toi = 3.0f * unit(rng);
    // Somewhere along the path, off to a side by up to the radius and more.
    const btVector3 aside = drawn_zyx(signed_draw, btVector3(1.0f, k.half_height + 0.3f, 1.0f));
    const btVector3 around = origin + k.velocity * (k.max_toi * 1.2f * unit(rng)) + aside;
    const float size = 0.2f + 2.0f * unit(rng);
    const float kind = unit(rng);
    for (btVector3& p : k.tri) p = around + drawn_zyx(signed_draw, btVector3(1.0f, 1.0f, 1.0f)) * size;
    if (kind < 0.3f) {
        // An upright wall: the corners share one vertical plane.
        const float a = 6.2831853f * unit(rng);
        const btVector3 along(std::cos(a), 0.0f, std::sin(a));
        for (btVector3& p : k.tri) {
            const btVector3 d = p - around;
            p = around + along * d.dot(along) + btVector3(0.0f, d.y(), 0.0f);
        }
    } else if (kind < 0.5f) {
        for (btVector3& p : k.tri) p.setY(around.y());
    } else if (kind < 0.7f) {
        // A capsule, often upright.
        if (unit(rng) < 0.5f) k.tri[1] = btVector3(k.tri[0].x(), k.tri[1].y(), k.tri[0].z());
        k.tri[2] = k.tri[1];
        k.rounding = 0.05f + 0.5f * unit(rng);
    }
    return k;
}

TEST(TriangleSweep, UprightCylinderAgreesWithTheGeneralSweep) {
    std::mt19937 rng(20261216);
    int hits = 0, misses = 0, handed_on = 0, compared = 0, sampled_checks = 0;
    for (int i = 0; i < 20000; ++i) {
        const Case k = random_case(rng);
        const Cylinder c(k.half_height, k.radius);
        const auto fast = UprightCylinderSweep::of(c.shape, k.pose, k.velocity);
        // Near the rim of a disc a few millimetres thick the general sweep's
        // axis leans and it may even pass a touch by (a sloped ceiling 1.9
        // above a rising disc, found by sampling): only its times count.
        const bool thin = k.half_height < 0.01f;
        ASSERT_TRUE(fast) << k.describe();
        const std::optional<PairHit> slow = general(c, k);
        if (slow && slow->status == ShapeCastStatus::Failed) continue;
        ++compared;
        const UprightCylinderSweep::Outcome out = fast->against(k.tri, k.max_toi, k.rounding);
        if (out.kind == Kind::General) {
            ++handed_on;
            // The general sweep from the given start finds the same touch.
            const std::optional<PairHit> later = general(c, k, out.not_before);
            if (thin) continue;
            ASSERT_EQ(slow.has_value(), later.has_value()) << k.describe();
            if (slow) { EXPECT_NEAR(later->toi, slow->toi, GENERAL_OVERSHOOT / k.velocity.length()) << k.describe(); }
            continue;
        }
        if (out.kind == Kind::Touching) {
            // Sunk in at the start: the general sweep stops there too.
            EXPECT_EQ(k.rounding, 0.0f) << k.describe();
            EXPECT_EQ(out.hit.toi, 0.0f) << k.describe();
            EXPECT_EQ(out.hit.status, ShapeCastStatus::PenetratingOrWithinTargetDist) << k.describe();
            ASSERT_TRUE(slow) << k.describe();
            EXPECT_EQ(slow->toi, 0.0f) << k.describe();
            EXPECT_EQ(slow->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << k.describe();
            continue;
        }
        const btVector3 dir = k.velocity.normalized();
        if (out.kind == Kind::Miss) {
            ++misses;
            // Only a graze at the very end of the reach, or along the
            // surface, may tell otherwise.
            if (slow) {
                EXPECT_TRUE(slow->toi > k.max_toi - 1e-3f || -slow->normal.dot(dir) < 0.02f)
                    << "missed a touch at " << slow->toi << ": " << k.describe();
            }
            continue;
        }
        ++hits;
        EXPECT_EQ(out.hit.status, ShapeCastStatus::Converged) << k.describe();
        // Ahead of a graze, both touch within the touching distance.
        const float closing = -out.hit.normal.dot(dir);
        if (!slow) {
            if (thin) continue;
            EXPECT_TRUE(out.hit.toi > k.max_toi - 1e-3f || closing < 0.02f)
                << "touch at " << out.hit.toi << " the general sweep misses: " << k.describe();
            continue;
        }
        EXPECT_EQ(slow->status, ShapeCastStatus::Converged) << k.describe();
        const float speed = k.velocity.length();
        EXPECT_LE(out.hit.toi, slow->toi + 2e-4f / std::max(closing, 0.05f) / speed) << k.describe();
        EXPECT_GE(out.hit.toi, slow->toi - GENERAL_OVERSHOOT / speed) << k.describe();
        if (closing > 0.3f && !thin) { EXPECT_GT(out.hit.normal.dot(slow->normal), 0.95f) << k.describe(); }
        // Against the sampled points the closed form is exact: never later,
        // and earlier only by the grid's spacing.
        if (k.velocity.y() == 0.0f && !thin && sampled_checks < 200) {
            ++sampled_checks;
            const double sampled = sampled_touch(c, k, 0.5 * triangle_sweep::TOUCH_DISTANCE);
            EXPECT_LE(out.hit.toi, sampled + 1e-5) << k.describe();
            EXPECT_GE(out.hit.toi, sampled - 2e-3 / k.velocity.length()) << k.describe();
        }
    }
    // The cases reach every outcome.
    EXPECT_GT(compared, 19000);
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
    EXPECT_GT(handed_on, 1000);
}

// Crowded players: an upright capsule touching, overlapping or just clear of
// the cylinder at the start, beside it, above or below it, or by a rim.
TEST(TriangleSweep, StartContactWithAnUprightCapsuleAgreesWithTheGeneralSweep) {
    std::mt19937 rng(1216);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sym(-1.0f, 1.0f);
    int touching = 0, apart = 0;
    for (int i = 0; i < 5000; ++i) {
        Case k;
        k.radius = 0.2f + 0.3f * unit(rng);
        k.half_height = 0.3f + 0.6f * unit(rng);
        k.pose.setIdentity();
        k.pose.setOrigin(drawn_zyx([&] { return sym(rng); }, btVector3(1.0f, 1.0f, 1.0f)));
        const float a = 6.2831853f * unit(rng);
        k.velocity = btVector3(std::cos(a), 0.0f, std::sin(a));
        k.max_toi = 1.0f;
        k.rounding = 0.2f + 0.2f * unit(rng);
        // The capsule's axis 0.2 to 1.4 from the cylinder's, its ends
        // anywhere from well below to well above.
        const float b = 6.2831853f * unit(rng), reach = 0.2f + 1.2f * unit(rng);
        const btVector3 axis = k.pose.getOrigin() + btVector3(std::cos(b) * reach, 0.0f, std::sin(b) * reach);
        const float low = 3.0f * sym(rng), high = low + 2.0f * unit(rng);
        k.tri[0] = axis + btVector3(0.0f, low, 0.0f);
        k.tri[1] = k.tri[2] = axis + btVector3(0.0f, high, 0.0f);
        const Cylinder c(k.half_height, k.radius);
        const auto fast = UprightCylinderSweep::of(c.shape, k.pose, k.velocity);
        ASSERT_TRUE(fast) << k.describe();
        const auto start = fast->touching_upright_capsule(k.tri[0], k.tri[1], k.rounding);
        const auto through = fast->capsule_through_core(k.tri[0], k.tri[1], k.rounding);
        const std::optional<PairHit> slow = general(c, k);
        if (slow && slow->status == ShapeCastStatus::Failed) continue;
        // An axis inside the core beside it has no single normal: only a
        // cast that contact stops is answered without the library's
        // penetration search, which finds the same contact.
        const btVector3 o = k.pose.getOrigin();
        const bool deep = reach < k.radius && k.tri[1].y() >= o.y() - k.half_height &&
                          k.tri[0].y() <= o.y() + k.half_height;
        if (through) {
            EXPECT_TRUE(deep) << k.describe();
            EXPECT_FALSE(start) << k.describe();
            EXPECT_EQ(through->toi, 0.0f) << k.describe();
            EXPECT_EQ(through->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << k.describe();
            EXPECT_NEAR(through->normal.length(), 1.0f, 1e-5f) << k.describe();
            ASSERT_TRUE(slow) << k.describe();
            EXPECT_EQ(slow->toi, 0.0f) << k.describe();
            EXPECT_EQ(slow->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << k.describe();
            continue;
        }
        EXPECT_FALSE(!start && deep) << "an overlap neither closed form takes: " << k.describe();
        if (!start && deep) continue;
        if (!start) {
            ++apart;
            // Apart at the start, within the library's relative error.
            if (slow) { EXPECT_GT(slow->toi, 0.0f) << k.describe(); }
            continue;
        }
        ++touching;
        EXPECT_EQ(start->status, ShapeCastStatus::PenetratingOrWithinTargetDist) << k.describe();
        EXPECT_NEAR(start->normal.length(), 1.0f, 1e-5f) << k.describe();
        ASSERT_TRUE(slow) << k.describe();
        EXPECT_EQ(slow->toi, 0.0f) << k.describe();
        // Deep overlaps leave the library's normal to its penetration search.
        const float depth = (start->point_b - start->point_a).dot(start->normal);
        if (depth < 0.05f) { EXPECT_GT(start->normal.dot(slow->normal), 0.95f) << k.describe(); }
    }
    EXPECT_GT(touching, 500);
    EXPECT_GT(apart, 500);
}

// Same bits, so that a cast's answer cannot tell which path gave it.
std::string outcome_difference(const UprightCylinderSweep::Outcome& a, const UprightCylinderSweep::Outcome& b) {
    const auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
    const auto same3 = [&](const btVector3& x, const btVector3& y) {
        return same(x.x(), y.x()) && same(x.y(), y.y()) && same(x.z(), y.z());
    };
    if (a.kind != b.kind) return "kind " + std::to_string(int(a.kind)) + " vs " + std::to_string(int(b.kind));
    if (!same(a.not_before, b.not_before))
        return "not_before " + std::to_string(a.not_before) + " vs " + std::to_string(b.not_before);
    if (a.kind != Kind::Hit && a.kind != Kind::Touching) return "";
    if (!same(a.hit.toi, b.hit.toi)) return "toi " + std::to_string(a.hit.toi) + " vs " + std::to_string(b.hit.toi);
    if (!same3(a.hit.point_a, b.hit.point_a) || !same3(a.hit.point_b, b.hit.point_b)) return "witnesses";
    if (!same3(a.hit.normal, b.hit.normal)) return "normal";
    if (a.hit.status != b.hit.status) return "status";
    return "";
}

// Standing players: upright capsules beside, ahead of, above and below the
// moving cylinder, their ends on and next to the heights where the closed
// form's bands meet; now and then a leaning capsule or an upward motion.
TEST(TriangleSweep, UprightCapsuleShortcutGivesTheClosedFormsAnswer) {
    std::mt19937 rng(20261228);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), sym(-1.0f, 1.0f);
    int by_kind[4] = {};
    for (int i = 0; i < 20000; ++i) {
        Case k;
        k.radius = 0.2f + 0.3f * unit(rng);
        k.half_height = 0.3f + 0.6f * unit(rng);
        k.rounding = unit(rng) < 0.05f ? 0.0f : 0.1f + 0.3f * unit(rng);
        const Cylinder c(k.half_height, k.radius);
        k.pose.setIdentity();
        // Whole numbers make exact zeros between the two axes.
        const bool round = unit(rng) < 0.2f;
        const btVector3 origin = round ? btVector3(std::round(4.0f * sym(rng)), 0.0f, -0.0f)
                                       : drawn_zyx([&] { return sym(rng); }, btVector3(4.0f, 1.0f, 4.0f));
        k.pose.setOrigin(origin);
        const float a = unit(rng) < 0.2f ? 1.5707964f * float(int(4.0f * unit(rng))) : 6.2831853f * unit(rng);
        const float speed = 0.5f + 2.0f * unit(rng);
        k.velocity = unit(rng) < 0.05f ? btVector3(0.0f, speed, 0.0f)
                                       : btVector3(std::cos(a), 0.0f, std::sin(a)) * speed;
        if (round) k.velocity = btVector3(std::round(k.velocity.x()), 0.0f, std::round(k.velocity.z()));
        if (k.velocity.length2() == 0.0f) k.velocity = btVector3(speed, 0.0f, 0.0f);
        k.max_toi = 3.0f * unit(rng);
        // The axis ahead along the motion, off to a side or straight on.
        const float along = 3.0f * sym(rng), aside = unit(rng) < 0.2f ? 0.0f : 1.5f * sym(rng);
        const btVector3 dir = k.velocity.normalized(), across(-dir.z(), 0.0f, dir.x());
        btVector3 axis = origin + dir * along + across * aside;
        if (round) axis = btVector3(std::round(axis.x()), 0.0f, std::round(axis.z()));
        // Ends at random, or within a few steps of a band's edge.
        const double core = c.shape.getHalfExtentsWithoutMargin().y();
        const double reach = double(c.shape.getMargin()) + k.rounding + triangle_sweep::TOUCH_DISTANCE;
        const double edges[] = {-core - reach, -core, core, core + reach};
        const auto end = [&] {
            if (unit(rng) < 0.5f) return origin.y() + 3.0f * sym(rng);
            float y = float(double(origin.y()) + edges[int(4.0f * unit(rng)) % 4]);
            for (int steps = int(5.0f * sym(rng)); steps != 0; steps += steps > 0 ? -1 : 1)
                y = std::nextafter(y, steps > 0 ? 1e9f : -1e9f);
            return y;
        };
        const float y0 = end(), y1 = end();
        k.tri[0] = btVector3(axis.x(), std::min(y0, y1), axis.z());
        k.tri[1] = k.tri[2] = btVector3(axis.x(), std::max(y0, y1), axis.z());
        if (unit(rng) < 0.05f) k.tri[1] += btVector3(0.01f, 0.0f, 0.0f), k.tri[2] = k.tri[1];
        const auto fast = UprightCylinderSweep::of(c.shape, k.pose, k.velocity);
        ASSERT_TRUE(fast) << k.describe();
        const UprightCylinderSweep::Outcome shortcut = fast->against_capsule(k.tri[0], k.tri[1], k.max_toi, k.rounding);
        const UprightCylinderSweep::Outcome full = fast->against(k.tri, k.max_toi, k.rounding);
        ASSERT_EQ("", outcome_difference(shortcut, full)) << k.describe();
        ++by_kind[int(full.kind)];
    }
    // Each answer the shortcut can give came up.
    EXPECT_GT(by_kind[int(Kind::Miss)], 1000);
    EXPECT_GT(by_kind[int(Kind::Hit)], 1000);
    EXPECT_GT(by_kind[int(Kind::General)], 1000);
}

}  // namespace physics_triangle_sweep_test
}  // namespace quarn
