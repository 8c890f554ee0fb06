// The generated HRIR sphere as the client reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <glm/geometric.hpp>

#include "sound/hrtf/sphere.hpp"

namespace datagen::test {
namespace hrir_sphere_test {

using quarn_sound::hrtf::HrirPoint;
using quarn_sound::hrtf::HrirSphere;

HrirSphere generated_sphere() {
    std::ifstream in("data/sounds/hrir/IRC_1047_C.bin", std::ios::binary);
    EXPECT_TRUE(in) << "the build's data folder has no HRIR sphere";
    // The 44'100 passed here is the same rate the first test expects back in sample_rate.
    auto sphere = quarn_sound::hrtf::read_sphere(in, 44'100);
    EXPECT_TRUE(sphere) << sphere.error().to_string();
    // A failed read is recorded above and yields an empty sphere, so a caller sees no points
    // instead of dereferencing an error.
    return sphere ? *sphere : HrirSphere{};
}

double energy(const std::vector<float>& h) {
    double e = 0.0;
    for (float x : h) e += double(x) * double(x);
    return e;
}

// Compares magnitudes, so a negative peak counts: {0.1, -0.9, 0.5} gives 1. Equal peaks give the
// earliest tap.
long peak_tap(const std::vector<float>& h) {
    return std::max_element(h.begin(), h.end(), [](float a, float b) { return std::abs(a) < std::abs(b); }) -
           h.begin();
}

// The result points into s.points, so s must outlive it. It is null only for a sphere without
// points, and a tie keeps the earlier point.
const HrirPoint* nearest(const HrirSphere& s, glm::vec3 direction) {
    const HrirPoint* best = nullptr;
    for (const HrirPoint& p : s.points)
        if (!best || glm::distance(p.position, direction) < glm::distance(best->position, direction)) best = &p;
    return best;
}

TEST(GeneratedHrirSphere, IsAWholeSphereOfFiniteResponses) {
    const HrirSphere s = generated_sphere();
    EXPECT_EQ(s.sample_rate, 44'100u);
    EXPECT_EQ(s.length, 256u);
    EXPECT_EQ(s.points.size(), 162u);
    // A closed triangle mesh without holes has 2V - 4 faces: 2 * 162 - 4 = 320.
    EXPECT_EQ(s.triangles.size(), 320u);
    for (const HrirPoint& p : s.points) {
        EXPECT_NEAR(glm::length(p.position), 1.0f, 1e-5f);
        // The fade leaves the last tap silent.
        EXPECT_EQ(p.left.back(), 0.0f);
        EXPECT_EQ(p.right.back(), 0.0f);
    }
}

TEST(GeneratedHrirSphere, TheEarFacingASourceHearsItLouderAndEarlier) {
    const HrirSphere s = generated_sphere();
    const HrirPoint* right = nearest(s, {1.0f, 0.0f, 0.0f});
    ASSERT_NE(right, nullptr);
    const double louder_db = 10.0 * std::log10(energy(right->right) / energy(right->left));
    // 6 dB is an energy ratio of about 4.
    EXPECT_GE(louder_db, 6.0);
    // (a / c)(1 + π/2) later at the far ear: 28.9 taps.
    EXPECT_NEAR(double(peak_tap(right->left) - peak_tap(right->right)), 29.0, 1.5);
    EXPECT_NEAR(double(peak_tap(right->right)), 22.0, 1.5);
}

TEST(GeneratedHrirSphere, MirroredPointsHaveMirroredEars) {
    const HrirSphere s = generated_sphere();
    for (const HrirPoint& p : s.points) {
        const HrirPoint* m = nearest(s, {-p.position.x, p.position.y, p.position.z});
        // nearest() returns some point however far away, so this proves it is the true mirror
        // image before the taps are compared. A point with x = 0 is its own mirror, and its two
        // ears must then match each other.
        ASSERT_LT(glm::distance(m->position, glm::vec3(-p.position.x, p.position.y, p.position.z)), 1e-5f);
        for (std::size_t i = 0; i < p.left.size(); ++i) {
            ASSERT_NEAR(p.left[i], m->right[i], 1e-4f) << i;
            ASSERT_NEAR(p.right[i], m->left[i], 1e-4f) << i;
        }
    }
}

}  // namespace hrir_sphere_test
}  // namespace datagen::test
