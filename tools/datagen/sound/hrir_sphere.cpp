/*
 * Computes left and right ear impulse responses for a rigid spherical head, at directions spread
 * over a twice-subdivided icosahedron. For each direction and ear, the angle between them sets a
 * travel delay, drawn as a windowed sinc, and a filter that brightens the near side and dulls the
 * far side. The mesh triangles are stored beside the points and refer to them by index, so point
 * order must survive from the mesh to the written sphere.
 */
#include "tools/datagen/sound/hrir_sphere.hpp"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

namespace datagen {

namespace {

using quarn_sound::hrtf::HrirPoint;
using quarn_sound::hrtf::HrirSphere;
using Triangle = std::array<std::uint32_t, 3>;

constexpr std::uint32_t kRate = 44'100;
constexpr std::uint32_t kTaps = 256;
constexpr std::uint32_t kFadeTaps = 32;
constexpr double kHeadRadius = 0.0875;  // metres
constexpr double kSpeedOfSound = 343.0;  // metres per second
// Adds 22.05 taps. With 16 taps of sinc before the centre, the earliest response begins at tap 7.
constexpr double kBaseDelay = 0.0005;  // seconds, so no response starts before tap 0
constexpr double kSincHalfWidth = 16.0;  // taps on each side of the delay

struct Mesh {
    std::vector<glm::vec3> points;
    std::vector<Triangle> triangles;
};

Mesh icosahedron() {
    // With the golden ratio as t, these 12 corners are equally spaced; their length is about 1.9
    // until normalised.
    const float t = float((1.0 + std::sqrt(5.0)) / 2.0);
    Mesh m;
    m.points = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (auto& p : m.points) p = glm::normalize(p);
    m.triangles = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                   {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
                   {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
    return m;
}

// Each triangle into four, new points pushed out onto the unit sphere.
Mesh subdivide(const Mesh& in) {
    Mesh out{in.points, {}};
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> midpoints;
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
        // Neighbouring triangles walk a shared edge in opposite directions. Sorting the indices
        // gives both the same key, so they share one new point and the mesh stays closed.
        const auto key = std::minmax(a, b);
        auto [it, added] = midpoints.try_emplace(key, std::uint32_t(out.points.size()));
        if (added) out.points.push_back(glm::normalize(in.points[a] + in.points[b]));
        return it->second;
    };
    for (const Triangle& t : in.triangles) {
        const std::uint32_t ab = midpoint(t[0], t[1]), bc = midpoint(t[1], t[2]), ca = midpoint(t[2], t[0]);
        // The four triangles keep the winding of the one they replace.
        out.triangles.push_back({t[0], ab, ca});
        out.triangles.push_back({t[1], bc, ab});
        out.triangles.push_back({t[2], ca, bc});
        out.triangles.push_back({ab, bc, ca});
    }
    return out;
}

// Travel time around a rigid sphere to an ear at angle theta from the
// source direction.
double ear_delay(double theta) {
    const double r = kHeadRadius / kSpeedOfSound;
    const double half_pi = std::numbers::pi / 2.0;
    // The near side sees a straight path, the far side an arc along the surface. The branches meet
    // at r, about 0.26 ms at 90 degrees, and the delay grows to about 0.66 ms directly opposite.
    return theta <= half_pi ? r * (1.0 - std::cos(theta)) : r * (1.0 + theta - half_pi);
}

// A sinc impulse at a fractional tap, under a Hann window.
std::vector<double> fractional_delay(double delay_taps) {
    std::vector<double> h(kTaps, 0.0);
    for (std::uint32_t n = 0; n < kTaps; ++n) {
        const double x = double(n) - delay_taps;
        if (std::abs(x) >= kSincHalfWidth) continue;
        const double sinc = x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        const double window = 0.5 * (1.0 + std::cos(std::numbers::pi * x / kSincHalfWidth));
        h[n] = sinc * window;
    }
    return h;
}

// H(s) = (w0 + alpha s) / (w0 + s) through the bilinear transform: gain 1
// at DC, alpha well above w0 = c / a.
void head_shadow(std::vector<double>& h, double theta) {
    // Alpha is the gain at the highest frequencies: 2 facing the ear, lowest at 0.1 near 150
    // degrees, then back up to about 0.28 at 180.
    const double alpha = 1.05 + 0.95 * std::cos(1.2 * theta);
    const double k = 2.0 * kRate / (kSpeedOfSound / kHeadRadius);
    const double b0 = (1.0 + alpha * k) / (1.0 + k);
    const double b1 = (1.0 - alpha * k) / (1.0 + k);
    const double a1 = (1.0 - k) / (1.0 + k);
    double x1 = 0.0, y1 = 0.0;
    for (double& s : h) {
        const double y = b0 * s + b1 * x1 - a1 * y1;
        // Keeps the unfiltered sample before s is overwritten, as the filter runs in place.
        x1 = s;
        y1 = y;
        s = y;
    }
}

std::vector<float> ear_response(const glm::vec3& direction, const glm::vec3& ear) {
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos returns
    // NaN.
    const double cos_theta = std::clamp(double(glm::dot(direction, ear)), -1.0, 1.0);
    const double theta = std::acos(cos_theta);
    std::vector<double> h = fractional_delay((ear_delay(theta) + kBaseDelay) * kRate);
    head_shadow(h, theta);
    std::vector<float> out(kTaps);
    for (std::uint32_t n = 0; n < kTaps; ++n) {
        const std::uint32_t from_end = kTaps - n;
        // The last 32 taps fall smoothly to exactly zero at tap 255. The sinc ends by tap 66, so
        // this trims just the filter's decaying tail.
        const double fade = from_end > kFadeTaps
                                ? 1.0
                                : 0.5 * (1.0 - std::cos(std::numbers::pi * double(from_end - 1) / kFadeTaps));
        out[n] = float(h[n] * fade);
    }
    return out;
}

}  // namespace

HrirSphere spherical_head_sphere() {
    // Two rounds take 12 points and 20 triangles to 162 points and 320 triangles.
    const Mesh mesh = subdivide(subdivide(icosahedron()));
    HrirSphere sphere;
    sphere.sample_rate = kRate;
    sphere.length = kTaps;
    sphere.triangles = mesh.triangles;
    const glm::vec3 left_ear{-1.0f, 0.0f, 0.0f};
    const glm::vec3 right_ear{1.0f, 0.0f, 0.0f};
    // Appends in mesh order, which keeps the copied triangle indices valid.
    for (const glm::vec3& p : mesh.points)
        sphere.points.push_back(HrirPoint{p, ear_response(p, left_ear), ear_response(p, right_ear)});
    return sphere;
}

std::vector<std::uint8_t> build_hrir_sphere_bin() { return quarn_sound::hrtf::write_sphere(spherical_head_sphere()); }

}  // namespace datagen
