/*
 * Holds the CPU sway function to displacements worked out by hand. One table covers the height
 * mask and the wind direction at a moment when the main wave is exactly at its peak, with flutter
 * switched off. The other two tests vary the world position, which sets the phase, and the
 * exponent of the mask.
 */
#include "graphics_gl/tests/sway_reference.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace quarn_gl::test {
namespace sway_reference_test {

// With the default frequency, 1.3 * pi / 2.6 = pi / 2, whose sine is 1. This holds only at phase
// 0, that is at the world origin.
constexpr float kMainWaveOne = std::numbers::pi_v<float> / 2.6f;  // time at which the main wave is 1

struct SwayCase {
    const char* what;
    glm::vec3 local;
    glm::vec3 world;
    SwayParams params;
    glm::vec3 expected;
};

// What is not passed keeps its SwayParams default, so the amplitude is 0.08. A flutter_amp of 0
// leaves the main wave alone.
SwayParams with(float time, float flutter_amp, glm::vec2 wind = {1, 0}, float wave_height = 0.4f) {
    SwayParams s;
    s.time = time;
    s.flutter_amp = flutter_amp;
    s.wind_dir = wind;
    s.wave_height = wave_height;
    return s;
}

TEST(Sway, MovesByHeightMaskAlongTheNormalisedWind) {
    // The expected value is the final position, not the offset. At half height the mask is 0.2 /
    // 0.4 = 0.5 and the shift 0.08 * 0.5 = 0.04.
    const SwayCase cases[] = {
        {"time 0 at the world origin: still, however high", {0, 5, 0}, {0, 0, 0}, with(0, 0.03f), {0, 5, 0}},
        {"main wave 1, full height", {0, 0.4f, 0}, {0, 0, 0}, with(kMainWaveOne, 0), {0.08f, 0.4f, 0}},
        {"main wave 1, above full height", {0, 3, 0}, {0, 0, 0}, with(kMainWaveOne, 0), {0.08f, 3, 0}},
        {"main wave 1, half height", {0, 0.2f, 0}, {0, 0, 0}, with(kMainWaveOne, 0), {0.04f, 0.2f, 0}},
        {"main wave 1, height 0", {0, 0, 0}, {0, 0, 0}, with(kMainWaveOne, 0), {0, 0, 0}},
        {"main wave 1, below 0", {1, -0.3f, 2}, {0, 0, 0}, with(kMainWaveOne, 0), {1, -0.3f, 2}},
        {"wind (0, 0) is (1, 0)", {0, 0.4f, 0}, {0, 0, 0}, with(kMainWaveOne, 0, {0, 0}), {0.08f, 0.4f, 0}},
        {"wind (0, 2) moves along z only, as (0, 1)", {0, 0.4f, 0}, {0, 0, 0}, with(kMainWaveOne, 0, {0, 2}),
         {0, 0.4f, 0.08f}},
        {"wave height 0 acts as 0.001", {0, 0.0011f, 0}, {0, 0, 0}, with(kMainWaveOne, 0, {1, 0}, 0),
         {0.08f, 0.0011f, 0}},
    };
    for (const SwayCase& c : cases) {
        SCOPED_TRACE(c.what);
        const glm::vec3 r = sway(c.local, c.world, c.params);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(r.z, c.expected.z, 1e-6f);
    }
}

TEST(Sway, PhaseComesFromThePreSwayWorldPosition) {
    // The same local vertex placed elsewhere in the world swings differently,
    // and two places with equal 0.11 x + 0.07 z swing alike.
    const SwayParams s = with(0.0f, 0.03f);
    // Height 1 is above the wave height of 0.4, so the mask is 1 and drops out of the sums below.
    const glm::vec3 p{0, 1, 0};
    const glm::vec3 at_origin = sway(p, {0, 0, 0}, s);
    const glm::vec3 moved = sway(p, {7, 0, 0}, s);
    const glm::vec3 same_phase = sway(p, {0, 50, 11}, s);  // 0.07 * 11 = 0.11 * 7
    // Exact equality works here because time and phase are both 0, so both sines are 0.
    EXPECT_EQ(at_origin, p);
    const float phase = 0.77f;
    EXPECT_NEAR(moved.x, 0.08f * std::sin(phase) + 0.03f * std::sin(phase * 1.9f), 1e-6f);
    EXPECT_NEAR(same_phase.x, moved.x, 1e-6f);
    EXPECT_EQ(moved.y, p.y);
}

TEST(Sway, MaskGammaShapesTheRise) {
    SwayParams s = with(kMainWaveOne, 0);
    s.mask_gamma = 2.0f;
    // The mask is 0.5 squared, or 0.25.
    EXPECT_NEAR(sway({0, 0.2f, 0}, {0, 0, 0}, s).x, 0.08f * 0.25f, 1e-6f);
    s.mask_gamma = 0.0f;  // acts as 0.001: almost every raised vertex moves fully
    EXPECT_NEAR(sway({0, 0.02f, 0}, {0, 0, 0}, s).x, 0.08f * std::pow(0.05f, 0.001f), 1e-6f);
}

}  // namespace
}  // namespace quarn_gl::test
