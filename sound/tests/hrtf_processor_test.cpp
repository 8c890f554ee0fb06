/*
 * Checks the Fourier transforms and the convolution with head responses against results computed
 * in a plain way. The transforms are compared with a direct sum in double precision over seeded
 * noise. The processor runs on a sphere whose points share the same responses, so its output must
 * be the input delayed and scaled whatever the direction, and a bad join between steps or blocks
 * shows as a wrong sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "sound/hrtf/processor.hpp"

namespace quarn_sound {
namespace hrtf_processor_test {

std::vector<float> noise(std::size_t n, unsigned seed) {
    // The values may differ between standard libraries, which does no harm because the expected
    // results come from the same vector.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Sizes cover every mix of the fused first stages, the lone radix-2 pass
// and the paired passes.
TEST(HrtfFft, ComplexTransformMatchesTheDftBothWays) {
    for (std::size_t n : {2u, 4u, 8u, 16u, 32u, 512u}) {
        SCOPED_TRACE(n);
        const auto x_re = noise(n, unsigned(n)), x_im = noise(n, unsigned(n) + 1);
        for (double sign : {-1.0, 1.0}) {
            SCOPED_TRACE(sign);
            std::vector<float> re = x_re, im = x_im;
            hrtf::ComplexFft fft(n);
            if (sign < 0) fft.forward(re.data(), im.data());
            else fft.inverse(re.data(), im.data());
            for (std::size_t k = 0; k < n; ++k) {
                double want_re = 0.0, want_im = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    // Reducing k * i modulo n keeps the angle within one turn and so precise: with
                    // n = 8, k = 3 and i = 5, 15 % 8 = 7 gives seven eighths of a turn.
                    const double a = sign * 2.0 * std::numbers::pi * double(k * i % n) / double(n);
                    // No division by n follows, so the inverse is expected unscaled.
                    want_re += x_re[i] * std::cos(a) - x_im[i] * std::sin(a);
                    want_im += x_re[i] * std::sin(a) + x_im[i] * std::cos(a);
                }
                // Sums of noise grow about as the square root of n, and the tolerance with them:
                // about 0.0226 for n = 512.
                ASSERT_NEAR(re[k], want_re, 1e-3 * std::sqrt(double(n))) << k;
                ASSERT_NEAR(im[k], want_im, 1e-3 * std::sqrt(double(n))) << k;
            }
        }
    }
}

TEST(HrtfFft, RealTransformMatchesTheDftAndInvertsIt) {
    for (std::size_t n : {4u, 16u, 64u, 1024u}) {
        SCOPED_TRACE(n);
        const auto x = noise(n, unsigned(n));
        hrtf::RealFft fft(n);
        hrtf::Spectrum s(fft.bins());
        fft.forward(x.data(), s.re.data(), s.im.data());
        for (std::size_t k = 0; k < fft.bins(); ++k) {
            double re = 0.0, im = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double a = -2.0 * std::numbers::pi * double(k * i % n) / double(n);
                re += x[i] * std::cos(a);
                im += x[i] * std::sin(a);
            }
            ASSERT_NEAR(s.re[k], re, 1e-3 * std::sqrt(double(n))) << k;
            ASSERT_NEAR(s.im[k], im, 1e-3 * std::sqrt(double(n))) << k;
        }
        std::vector<float> back(n);
        fft.inverse(s.re.data(), s.im.data(), back.data());
        // The inverse leaves a factor of n / 2, which is divided out here: 512 for n = 1024.
        for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(back[i] * 2.0f / float(n), x[i], 1e-5f) << i;
    }
}

// Six points on the axes, every one with the same responses: a left
// impulse of 0.5 at tap 3 and a right one of 1 at tap 10.
hrtf::HrirSphere delay_sphere() {
    hrtf::HrirSphere s;
    s.sample_rate = 44'100;
    s.length = 16;
    const glm::vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& a : axes) {
        hrtf::HrirPoint p{a, std::vector<float>(16, 0.0f), std::vector<float>(16, 0.0f)};
        p.left[3] = 0.5f;
        p.right[10] = 1.0f;
        s.points.push_back(p);
    }
    // One point from each axis gives the 2 × 2 × 2 = 8 faces of a closed octahedron.
    for (std::uint32_t x : {0u, 1u})
        for (std::uint32_t y : {2u, 3u})
            for (std::uint32_t z : {4u, 5u}) s.triangles.push_back({x, y, z});
    return s;
}

TEST(HrtfProcessor, ConvolvesAcrossStepsAndBlocksWithoutSeams) {
    // Four steps of 513 samples make the 2052-sample block used below, so the numbers have to
    // change together.
    hrtf::HrtfProcessor processor(delay_sphere(), 513, 4);
    const auto signal = noise(3 * 2052, 7);
    std::vector<float> history;
    std::vector<StereoFrame> out;
    for (std::size_t block = 0; block < 3; ++block) {
        std::vector<StereoFrame> in(2052), mixed(2052, {0.0f, 0.0f});
        // The second channel is a constant 99, which would swamp the result if it leaked in.
        for (std::size_t i = 0; i < 2052; ++i) in[i] = {signal[block * 2052 + i], 99.0f};
        const hrtf::HrtfBlockMotion motion{{1, 0, 0}, {0, 1, 0}, 1.0f, 1.0f};
        processor.process(in, motion, history, mixed);
        out.insert(out.end(), mixed.begin(), mixed.end());
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Sample 2052, the first of the second block, needs signal[2049] on the left and
        // signal[2042] on the right, both from the block before.
        ASSERT_NEAR(out[i].first, i >= 3 ? 0.5f * signal[i - 3] : 0.0f, 1e-5f) << i;
        ASSERT_NEAR(out[i].second, i >= 10 ? signal[i - 10] : 0.0f, 1e-5f) << i;
    }
}

TEST(HrtfProcessor, WeightsComeFromTheTriangleTheDirectionPassesThrough) {
    const hrtf::HrtfProcessor processor(delay_sphere(), 513, 4);
    // The direction meets the face of points 0, 2 and 4 at (1, 1, 2) / 4 = (0.25, 0.25, 0.5),
    // hence the half on z.
    const auto w = processor.weights_for({1.0f, 1.0f, 2.0f});
    float on_z = 0.0f, total = 0.0f;
    for (int c = 0; c < 3; ++c) {
        total += w.weights[c];
        if (w.points[c] == 4) on_z = w.weights[c];
        EXPECT_TRUE(w.points[c] == 0 || w.points[c] == 2 || w.points[c] == 4) << w.points[c];
    }
    EXPECT_NEAR(total, 1.0f, 1e-6f);
    EXPECT_NEAR(on_z, 0.5f, 1e-6f);
}

}  // namespace hrtf_processor_test
}  // namespace quarn_sound
