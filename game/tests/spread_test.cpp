/*
 * Pins the weapon spread maths to exact numbers and to bounds: the two random draws, the ramp from
 * speed to spread angle, the tilt given to a shot, and the layout of shotgun pellets. Directions,
 * angles and seeds go in as plain arguments, and repeated calls must give identical bits. The
 * ramp, the pellet cone and the pellet count also read tunables, which outlive a test, so tests
 * that change them rely on the fixture to restore them. The expected angles are rebuilt from the
 * pinned draws, so a change in a draw shows up in the placement tests as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "game/tuning.hpp"
#include "game/weapon/spread.hpp"

namespace game::weapon::spread {
namespace spread_test {

using tuning::client_apply;

// Sets tunables for one test and puts the defaults back afterwards.
class Spread : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so one broken test can't pass altered tunables on to the
    // next. A test that sets a tunable outside this list must add it here.
    void TearDown() override {
        for (const auto* t : {&MOVEMENT_SPREAD_FLOOR_T, &MOVEMENT_SPREAD_CEIL_T, &SHOTGUN_BASE_CONE_RAD_T,
                              &weapon::SHOTGUN_PELLET_COUNT_T}) {
            client_apply(t->name, t->default_value);
        }
    }
};

// Works in double because the cosine of a small angle is so close to 1 that float would lose most
// of the angle. The clamp catches rounding just past 1, where acos returns NaN. Neither vector
// needs unit length, but a zero vector gives NaN.
float angle_between(glm::vec3 a, glm::vec3 b) {
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
    const double la = std::sqrt(double(a.x) * a.x + double(a.y) * a.y + double(a.z) * a.z);
    const double lb = std::sqrt(double(b.x) * b.x + double(b.y) * b.y + double(b.z) * b.z);
    return static_cast<float>(std::acos(std::clamp(dot / (la * lb), -1.0, 1.0)));
}

// Stricter than ==: 0.0 and -0.0 count as different, and a NaN matches itself if its bits agree.
bool same_bits(glm::vec3 a, glm::vec3 b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

TEST_F(Spread, SeedZeroDrawsComeOutToTheBit) {
    struct Case {
        const char* what;
        float got;
        float want;
    };
    // With seed 0 the inputs reduce to the mixing constants. For pellet 0 the product is also 0,
    // so sA draws from 1 and sB from 0; for pellet 1 sB draws from 0x9E3779B9 itself.
    const Case cases[] = {
        {"rA", unit_draw(0u ^ 0x5EED0A11u), 0.15402526f},
        {"rB", unit_draw(1u ^ 0xB4DC0DE5u), 0.3816442f},
        {"pellet 0 sA", signed_draw((0u * 0x85EBCA6Bu) ^ 1u), -0.82321244f},
        {"pellet 0 sB", signed_draw((0u * 0x9E3779B9u) ^ 0u), -0.85320485f},
        {"pellet 1 sA", signed_draw((1u * 0x85EBCA6Bu) ^ 1u), 0.6236819f},
        {"pellet 1 sB", signed_draw((1u * 0x9E3779B9u) ^ 0u), 0.47530794f},
        {"off-hand rA", unit_draw(OFFHAND_SEED_FLIP ^ 0x5EED0A11u), 0.9286345f},
    };
    for (const auto& c : cases) {
        // EXPECT_FLOAT_EQ would let a few units in the last place through, and this test must
        // catch even one.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(c.got), std::bit_cast<std::uint32_t>(c.want))
            << c.what << ": " << c.got << " vs " << c.want;
    }
}

TEST_F(Spread, MovementSpreadRampsBetweenFloorAndCeiling) {
    struct Case {
        float speed;
        WeaponType kind;
        float want;
    };
    // The ramp starts at 3.3 and is full at 10. At speed 6 a rifle gets 0.11 * 2.7 / 6.7, about
    // 0.0443. Sniper, knife and bomb stay at 0 however fast the player moves, NaN counts as no
    // spread, and infinity is held at the maximum.
    const Case cases[] = {
        {0.0f, WeaponType::Rifle, 0.0f},
        {3.3f, WeaponType::SMG, 0.0f},
        {2.65f, WeaponType::Rifle, 0.0f},
        {10.0f, WeaponType::SMG, 0.16f},
        {50.0f, WeaponType::SMG, 0.16f},
        {6.0f, WeaponType::Rifle, 0.11f * ((6.0f - 3.3f) / (10.0f - 3.3f))},
        {50.0f, WeaponType::Sniper, 0.0f},
        {50.0f, WeaponType::Knife, 0.0f},
        {50.0f, WeaponType::Bomb, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), WeaponType::Rifle, 0.0f},
        {std::numeric_limits<float>::infinity(), WeaponType::Rifle, 0.11f},
    };
    for (const auto& c : cases) {
        // Exact equality holds because the 6.0 row does the same float steps in the same order;
        // regrouping the formula can change the last bit.
        EXPECT_EQ(movement_spread_radians(c.speed, c.kind), c.want) << debug_name(c.kind) << " at " << c.speed;
    }
    // Checks the ramp against a plain number, since the table row repeats the formula.
    EXPECT_NEAR(movement_spread_radians(6.0f, WeaponType::Rifle), 0.0443f, 1e-4f);
}

TEST_F(Spread, CeilingAtOrBelowTheFloorIsAStepNotADivisionByZero) {
    // Equal limits would divide by 5 - 5 = 0, and a ceiling of 2 would give a negative width.
    for (float ceil : {5.0f, 2.0f}) {
        client_apply("weapon_movement_spread_floor", 5.0f);
        client_apply("weapon_movement_spread_ceil", ceil);
        EXPECT_EQ(movement_spread_radians(4.9f, WeaponType::SMG), 0.0f) << ceil;
        // The floor itself still counts as no spread; the jump to the full 0.16 comes just above
        // it.
        EXPECT_EQ(movement_spread_radians(5.0f, WeaponType::SMG), 0.0f) << ceil;
        EXPECT_EQ(movement_spread_radians(5.01f, WeaponType::SMG), 0.16f) << ceil;
    }
}

TEST_F(Spread, ZeroAngleReturnsTheInputBitForBit) {
    // Normalising this vector again could change its last bits, so the input has to come back
    // untouched. Negative angles take the same path as zero.
    const glm::vec3 d{0.26726124f, -0.5345225f, 0.8017837f};
    for (float angle : {0.0f, -0.0f, -0.1f}) {
        EXPECT_TRUE(same_bits(apply_movement_spread(d, angle, 12345u), d)) << angle;
    }
}

// Aiming along +z the basis is r = -x, u = +y, so a result's offset angle and
// azimuth read back the draws.
TEST_F(Spread, SeedZeroPlacesTheShotByItsDraws) {
    const glm::vec3 d{0.0f, 0.0f, 1.0f};
    const glm::vec3 out = apply_movement_spread(d, 0.11f, 0u);
    // The offset at unit distance is sqrt(rA) * tan(angle): 0.3925 * 0.1104 = 0.0433, and atan
    // turns it back into an angle. The square root spreads shots evenly over the disc instead of
    // crowding the centre.
    EXPECT_NEAR(angle_between(d, out), std::atan(std::sqrt(0.15402526f) * std::tan(0.11f)), 1e-6f);
    // rB is a fraction of a full turn, here 2.398 rad. That is below pi, so atan2 returns it
    // without wrapping.
    EXPECT_NEAR(std::atan2(out.y, -out.x), 0.3816442f * 6.2831855f, 1e-5f);

    const float cone = 0.05f;
    const auto pellets = shotgun_pellet_directions(d, 100, 0u, 0.0f);
    // Pellet i of 100 starts at sqrt((i + 1) / 100) of the cone, so pellet 0 starts at 0.1. Its
    // draw scales that by 1 - 0.256 = 0.744, giving 0.00372.
    const float r0 = (1.0f + -0.85320485f * 0.3f) * (0.1f * cone);
    EXPECT_NEAR(angle_between(d, pellets[0]), std::atan(r0), 1e-6f);
    EXPECT_NEAR(std::atan2(pellets[0].y, -pellets[0].x), -0.82321244f * 0.9f, 1e-5f);
    const float r1 = (1.0f + 0.47530794f * 0.3f) * (std::sqrt(0.02f) * cone);
    EXPECT_NEAR(angle_between(d, pellets[1]), std::atan(r1), 1e-6f);
    // The azimuth is the draw times 0.9 plus 2.399 per pellet index: 0.561 + 2.399 = 2.960, still
    // below pi. A larger sum would wrap in atan2 and fail the comparison.
    EXPECT_NEAR(std::atan2(pellets[1].y, -pellets[1].x), 0.6236819f * 0.9f + 2.399f, 1e-5f);
}

TEST_F(Spread, MovementSpreadStaysInItsConeAndDependsOnlyOnTheSeed) {
    // Unit vectors, some of them steep or vertical, so that the sideways basis is tried where a
    // fixed up axis would degenerate.
    const glm::vec3 aims[] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, -0.95f, 0.31224990f}, {0.6f, 0.0f, -0.8f}};
    for (glm::vec3 d : aims) {
        for (std::uint32_t seed : {0u, 1u, 0x80000000u, 0xFFFFFFFFu, 987654321u}) {
            glm::vec3 out = apply_movement_spread(d, 0.11f, seed);
            EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
            EXPECT_LE(angle_between(d, out), 0.11f + 1e-5f) << seed;
            EXPECT_NEAR(std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z), 1.0f, 1e-6f);
            EXPECT_TRUE(same_bits(out, apply_movement_spread(d, 0.11f, seed)));
        }
        // Neighbouring seeds must not share a pattern.
        EXPECT_FALSE(same_bits(apply_movement_spread(d, 0.11f, 7u), apply_movement_spread(d, 0.11f, 8u)));
    }
    // The off-hand flip changes the pattern.
    const glm::vec3 d{0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(same_bits(apply_movement_spread(d, 0.11f, 0u), apply_movement_spread(d, 0.11f, OFFHAND_SEED_FLIP)));
}

TEST_F(Spread, PelletsFillTheConeFromTheCentreOutwards) {
    const glm::vec3 d{0.0f, 0.0f, 1.0f};
    // The extra cone is added to the base cone of 0.05.
    const float cone = 0.05f + 0.02f;
    auto pellets = shotgun_pellet_directions(d, 100, 0u, 0.02f);
    ASSERT_EQ(pellets.size(), 100u);
    int on_edge = 0;
    for (std::size_t i = 0; i < pellets.size(); ++i) {
        // R is an offset at unit distance, so the angle is atan(R) <= atan(cone).
        const float a = angle_between(d, pellets[i]);
        EXPECT_LE(a, std::atan(cone) + 1e-5f) << i;
        // Jitter can scale a radius by up to about 1.3. The pellet at index 59 starts at
        // sqrt(0.60) = 0.775 of the cone and could reach 1.007, so it and those after it may be
        // held at the edge.
        if (std::fabs(a - std::atan(cone)) < 1e-5f) ++on_edge;
    }
    // Pellets whose jitter pushes them out are held on the edge.
    EXPECT_GT(on_edge, 0);

    // Deterministic, seed-dependent, and the extra cone ignores NaN and negatives.
    auto again = shotgun_pellet_directions(d, 100, 0u, 0.02f);
    for (std::size_t i = 0; i < pellets.size(); ++i) EXPECT_TRUE(same_bits(pellets[i], again[i]));
    EXPECT_FALSE(same_bits(shotgun_pellet_directions(d, 3, 1u, 0.0f)[1], shotgun_pellet_directions(d, 3, 2u, 0.0f)[1]));
    auto base = shotgun_pellet_directions(d, 5, 9u, 0.0f);
    for (float extra : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        auto p = shotgun_pellet_directions(d, 5, 9u, extra);
        for (std::size_t i = 0; i < p.size(); ++i) EXPECT_TRUE(same_bits(p[i], base[i])) << extra;
    }
    // A count of zero gives an empty list.
    EXPECT_TRUE(shotgun_pellet_directions(d, 0, 0u, 0.0f).empty());
    // Straight up uses the other reference axis and still gives real directions.
    for (glm::vec3 p : shotgun_pellet_directions({0.0f, 1.0f, 0.0f}, 255, 5u, 0.0f)) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LE(angle_between({0.0f, 1.0f, 0.0f}, p), std::atan(0.05f) + 1e-5f);
    }
}

TEST_F(Spread, PelletCountComesFromTheTunable) {
    EXPECT_EQ(shotgun_pellet_count(), 100);
    client_apply("weapon_shotgun_pellet_count", 12.5f);
    // A half rounds up; rounding to even would give 12.
    EXPECT_EQ(shotgun_pellet_count(), 13);
    client_apply("weapon_shotgun_pellet_count", 1000.0f);
    // Large settings are capped at 255 pellets.
    EXPECT_EQ(shotgun_pellet_count(), 255);
}

}  // namespace
}  // namespace game::weapon::spread
