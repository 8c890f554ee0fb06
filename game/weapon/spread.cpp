/*
 * Turns a shot seed into spread directions by pure arithmetic, keeping no state between calls. The
 * draws hash an integer into a float, basis_of builds two axes perpendicular to the aim, and
 * offset shifts the aim along them and normalizes it again. Movement spread and pellets choose
 * that shift differently. Regrouping a float expression can change the resulting bits.
 */
#include "game/weapon/spread.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/util/seed_mix.hpp"
#include "game/tuning.hpp"

namespace game::weapon::spread {
namespace {

constexpr std::uint32_t GOLDEN = 0x9E3779B9u;
constexpr float TWO_POW_M24 = 1.0f / 16777216.0f;
constexpr float TWO_POW_M31 = 1.0f / 2147483648.0f;

// Spelled out rather than borrowed from a vector library, so the operation
// order (and hence every bit) is fixed here.
glm::vec3 cross(glm::vec3 a, glm::vec3 b) {
    return {a.y * b.z - b.y * a.z, a.z * b.x - b.z * a.x, a.x * b.y - b.x * a.y};
}

glm::vec3 normalize(glm::vec3 v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    const float inv = 1.0f / len;
    return {v.x * inv, v.y * inv, v.z * inv};
}

struct Basis {
    glm::vec3 r;
    glm::vec3 u;
};

Basis basis_of(glm::vec3 d) {
    // A reference parallel to d would give a zero cross product and a division by zero in
    // normalize. An aim of (0, 1, 0) has |d.y| = 1 and so takes the x axis instead.
    const glm::vec3 reference = std::fabs(d.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 r = normalize(cross(d, reference));
    return {r, normalize(cross(r, d))};
}

glm::vec3 offset(glm::vec3 d, const Basis& b, float along_r, float along_u) {
    const glm::vec3 p{d.x + b.r.x * along_r, d.y + b.r.y * along_r, d.z + b.r.z * along_r};
    return normalize({p.x + b.u.x * along_u, p.y + b.u.y * along_u, p.z + b.u.z * along_u});
}

}  // namespace

float unit_draw(std::uint32_t x) {
    // The shift leaves 24 bits, which a float holds exactly; the largest draw is 16777215 /
    // 16777216, below 1.
    return static_cast<float>(quarn::fmix32(x + GOLDEN) >> 8) * TWO_POW_M24;
}

float signed_draw(std::uint32_t x) {
    return static_cast<float>(static_cast<std::int32_t>(quarn::fmix32(x + GOLDEN))) * TWO_POW_M31;
}

float movement_spread_radians(float horizontal_speed, WeaponType kind) {
    const float max = weapon_def(kind).movement_spread_max;
    if (max <= 0.0f) return 0.0f;
    const float floor = MOVEMENT_SPREAD_FLOOR_T.value();
    const float ceil = MOVEMENT_SPREAD_CEIL_T.value();
    float t;
    if (ceil > floor) {
        t = (horizontal_speed - floor) / (ceil - floor);
    } else {
        // No ramp to divide by.
        t = horizontal_speed > floor ? 1.0f : 0.0f;
    }
    // A NaN speed counts as standing still.
    if (!(t > 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    // With a floor of 1 and a ceiling of 5, for example, a speed of 3 gives t = 0.5, and the
    // Rifle's maximum of 0.11 yields 0.055 radians.
    return max * t;
}

glm::vec3 apply_movement_spread(glm::vec3 direction, float angle, std::uint32_t seed) {
    if (!(angle > 0.0f)) return direction;
    const float ra = unit_draw(seed ^ 0x5EED0A11u);
    const float rb = unit_draw((seed + 1u) ^ 0xB4DC0DE5u);
    // tan turns the angle into a shift on a plane one unit ahead, so direction must have unit
    // length. The square root evens out the density over the disc: ra = 0.25 lands at half the
    // radius, which encloses a quarter of the area.
    const float radius = std::sqrt(ra) * std::tan(angle);
    const float theta = rb * 6.2831855f;
    return offset(direction, basis_of(direction), radius * std::cos(theta), radius * std::sin(theta));
}

std::vector<glm::vec3> shotgun_pellet_directions(glm::vec3 direction, std::uint8_t count, std::uint32_t seed,
                                                 float extra_cone) {
    std::vector<glm::vec3> pellets;
    if (count == 0) return pellets;
    pellets.reserve(count);
    const float extra = extra_cone > 0.0f ? extra_cone : 0.0f;
    const float cone = extra + SHOTGUN_BASE_CONE_RAD_T.value();
    const Basis b = basis_of(direction);
    const float n = static_cast<float>(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float sa = signed_draw((i * 0x85EBCA6Bu) ^ (seed + 1u));
        const float sb = signed_draw((i * GOLDEN) ^ seed);
        const float fi = static_cast<float>(i);
        const float theta = sa * 0.9f + fi * 2.399f;
        // With 8 pellets, i = 1 has a base radius of sqrt(2 / 8) = 0.5 cones, which the jitter
        // moves between 0.35 and 0.65. The outermost pellet could reach 1.3 cones without the
        // clamp below.
        float radius = (1.0f + sb * 0.3f) * (std::sqrt((fi + 1.0f) / n) * cone);
        radius = std::min(std::max(radius, 0.0f), cone);
        pellets.push_back(offset(direction, b, radius * std::cos(theta), radius * std::sin(theta)));
    }
    return pellets;
}

std::uint8_t shotgun_pellet_count() {
    const float v = std::round(std::max(weapon::SHOTGUN_PELLET_COUNT_T.value(), 0.0f));
    return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

}  // namespace game::weapon::spread
