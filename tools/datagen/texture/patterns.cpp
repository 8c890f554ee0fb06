/*
 * Paints a procedural texture for the chosen pattern by giving Image::fill a function that maps a
 * texel centre to a colour. Most recipes reduce noise, hashes or waves to one blend factor between
 * a dark and a light colour. Seeds are fixed constants, so pattern and size alone decide the
 * result. Each pattern uses its own seeds, which keeps their noise from lining up.
 */
#include "tools/datagen/texture/patterns.hpp"

#include <glm/gtc/constants.hpp>

#include <cmath>

namespace datagen {
namespace {

// t is not clamped: a value outside [0, 1] goes past the two colours, and Image::set later clamps
// the components.
glm::vec4 mix(glm::vec3 a, glm::vec3 b, float t) { return glm::vec4(a + (b - a) * t, 1.0f); }

// Uses floor, so negative input also lands in [0, 1): -0.25 gives 0.75. The tread pattern relies
// on this for u - v.
float fract(float x) { return x - std::floor(x); }

}  // namespace

Image make_pattern(Pattern pattern, int size) {
    // The sky is twice as tall as it is wide; the other patterns are square.
    Image img(size, pattern == Pattern::Sky ? size * 2 : size);
    switch (pattern) {
        case Pattern::Concrete:
            img.fill([](float u, float v) {
                const float n = fractal_noise(u, v, 4, 4, 11);
                // Darkens about 3% of the cells in a 512 x 512 grid. Where n is below 0.12 the
                // factor turns negative and the speck is darker than the dark colour.
                const float speck = hash01(static_cast<std::uint32_t>(u * 512), static_cast<std::uint32_t>(v * 512), 3) > 0.97f ? -0.12f : 0.0f;
                return mix({0.46f, 0.46f, 0.45f}, {0.66f, 0.65f, 0.63f}, n + speck);
            });
            break;
        case Pattern::Dirt:
            img.fill([](float u, float v) {
                const float n = fractal_noise(u, v, 4, 4, 21);
                return mix({0.33f, 0.25f, 0.17f}, {0.52f, 0.41f, 0.29f}, n);
            });
            break;
        case Pattern::Sand:
            img.fill([](float u, float v) {
                // Six whole waves fit down the image, so the ripples meet at the top and bottom
                // edges. The noise shifts them by up to 1.5 waves, and it wraps as well.
                const float ripple = 0.5f + 0.5f * std::sin((v * 6.0f + fractal_noise(u, v, 2, 2, 5) * 1.5f) * glm::two_pi<float>());
                const float n = fractal_noise(u, v, 8, 3, 31);
                return mix({0.70f, 0.61f, 0.44f}, {0.86f, 0.78f, 0.60f}, 0.6f * n + 0.4f * ripple);
            });
            break;
        case Pattern::Tile:
            img.fill([](float u, float v) {
                // Splits the image into 4 x 4 tiles. Grout covers the first 5% of each on two
                // sides only, as the next tile supplies the other two.
                const float gu = fract(u * 4.0f), gv = fract(v * 4.0f);
                const bool grout = gu < 0.05f || gv < 0.05f;
                // Hashes the tile's index and not the texel, so each tile has one even tone.
                const auto cell = hash01(static_cast<std::uint32_t>(u * 4), static_cast<std::uint32_t>(v * 4), 41);
                if (grout) return glm::vec4(0.35f, 0.35f, 0.34f, 1.0f);
                return mix({0.72f, 0.74f, 0.73f}, {0.82f, 0.84f, 0.82f}, cell);
            });
            break;
        case Pattern::WoodPlanks:
            img.fill([](float u, float v) {
                const float plank = std::floor(v * 4.0f);
                const float gap = fract(v * 4.0f) < 0.06f ? 0.45f : 1.0f;
                // The plank number, 0 to 3, enters the seed, so the grain breaks at each board
                // edge instead of running through it; the dark gap covers that break.
                const float grain = 0.5f + 0.5f * std::sin((v * 40.0f + fractal_noise(u, v, 2, 3, 51 + static_cast<std::uint32_t>(plank)) * 6.0f) * 3.1f);
                const float tone = hash01(static_cast<std::uint32_t>(plank), 0, 52);
                glm::vec4 c = mix({0.42f, 0.27f, 0.14f}, {0.62f, 0.44f, 0.25f}, 0.5f * grain + 0.5f * tone);
                return glm::vec4(glm::vec3(c) * gap, 1.0f);
            });
            break;
        case Pattern::MetalPlate:
            img.fill([](float u, float v) {
                // raised diamond tread
                const float a = fract(u * 8.0f + v * 8.0f), b = fract(u * 8.0f - v * 8.0f);
                // a and b run along the two diagonals. A ridge is a thin line around a = 0.5, cut
                // wherever b is near its middle, which leaves separate raised bars.
                const bool ridge = std::abs(a - 0.5f) < 0.08f && std::abs(b - 0.5f) > 0.2f;
                const float n = fractal_noise(u, v, 4, 3, 61);
                return mix({0.40f, 0.42f, 0.44f}, {0.60f, 0.62f, 0.64f}, ridge ? 0.9f : 0.35f * n);
            });
            break;
        case Pattern::Steel:
            img.fill([](float u, float v) {
                // Two cells across u and 48 down v stretch the noise into streaks along u.
                const float streak = value_noise(u, v, 2, 48, 71);
                const float n = fractal_noise(u, v, 4, 2, 72);
                return mix({0.22f, 0.25f, 0.29f}, {0.38f, 0.41f, 0.46f}, 0.7f * streak + 0.3f * n);
            });
            break;
        case Pattern::Carpet:
            img.fill([](float u, float v) {
                const float fibre = hash01(static_cast<std::uint32_t>(u * 256), static_cast<std::uint32_t>(v * 256), 81);
                const float n = fractal_noise(u, v, 4, 2, 82);
                return mix({0.16f, 0.20f, 0.30f}, {0.25f, 0.30f, 0.42f}, 0.5f * fibre + 0.5f * n);
            });
            break;
        case Pattern::Grass:
            img.fill([](float u, float v) {
                // Cells are four times as tall as they are wide, which gives upright blades.
                const float blade = hash01(static_cast<std::uint32_t>(u * 128), static_cast<std::uint32_t>(v * 32), 91);
                const float n = fractal_noise(u, v, 4, 3, 92);
                return mix({0.18f, 0.33f, 0.12f}, {0.36f, 0.55f, 0.22f}, 0.6f * n + 0.4f * blade);
            });
            break;
        case Pattern::Mud:
            img.fill([](float u, float v) {
                const float n = fractal_noise(u, v, 4, 4, 101);
                // Wet patches lose 0.15, so n = 0.6 drops to 0.45 and comes out darker than dry
                // mud at 0.5.
                const float wet = n > 0.55f ? 0.15f : 0.0f;
                return mix({0.20f, 0.15f, 0.10f}, {0.34f, 0.26f, 0.18f}, n - wet);
            });
            break;
        case Pattern::Foliage:
            img.fill([](float u, float v) {
                const float leaf = fractal_noise(u, v, 8, 3, 111);
                const float shade = value_noise(u, v, 4, 112);
                return mix({0.08f, 0.20f, 0.07f}, {0.24f, 0.42f, 0.16f}, 0.7f * leaf + 0.3f * shade);
            });
            break;
        case Pattern::Cardboard:
            img.fill([](float u, float v) {
                // Gives 32 whole waves across the image, so the flutes tile.
                const float flute = 0.5f + 0.5f * std::sin(u * 64.0f * glm::pi<float>());
                const float n = fractal_noise(u, v, 4, 2, 121);
                const bool tape = std::abs(v - 0.5f) < 0.06f;
                if (tape) return mix({0.70f, 0.62f, 0.45f}, {0.78f, 0.70f, 0.52f}, n);
                return mix({0.55f, 0.42f, 0.26f}, {0.66f, 0.52f, 0.33f}, 0.3f * flute + 0.7f * n);
            });
            break;
        case Pattern::Sky:
            img.fill([](float, float v) {
                // v = 0 at the zenith (top row), 1 at the horizon
                const float t = std::pow(v, 2.2f);
                return mix({0.22f, 0.42f, 0.78f}, {0.78f, 0.86f, 0.94f}, t);
            });
            break;
        case Pattern::BombTarget:
            img.fill([](float u, float v) {
                // Scaled so that r = 1 touches the middle of each edge; the corners lie beyond it
                // and become transparent below.
                const float r = glm::length(glm::vec2(u - 0.5f, v - 0.5f)) * 2.0f;
                const bool ring = (r > 0.78f && r < 0.92f) || (r > 0.38f && r < 0.52f) || r < 0.12f;
                const bool cross = (std::abs(u - 0.5f) < 0.025f || std::abs(v - 0.5f) < 0.025f) && r < 0.95f;
                if (ring || cross) return glm::vec4(0.85f, 0.18f, 0.12f, 1.0f);
                return glm::vec4(0.92f, 0.80f, 0.22f, r < 1.0f ? 1.0f : 0.0f);
            });
            break;
        case Pattern::Camouflage:
            img.fill([](float u, float v) {
                const float a = fractal_noise(u, v, 3, 3, 131);
                const float b = fractal_noise(u, v, 5, 2, 132);
                // The order sets which patch lies on top: with a = 0.65 and b = 0.6 both tests
                // match, and the darkest colour wins.
                if (a > 0.62f) return glm::vec4(0.20f, 0.22f, 0.16f, 1.0f);
                if (b > 0.58f) return glm::vec4(0.45f, 0.40f, 0.28f, 1.0f);
                if (a < 0.38f) return glm::vec4(0.30f, 0.36f, 0.22f, 1.0f);
                return glm::vec4(0.38f, 0.42f, 0.30f, 1.0f);
            });
            break;
        case Pattern::FabricNormal:
            img.fill([](float u, float v) {
                // heights of a plain weave; the normal follows their slopes
                const float f = 16.0f * glm::two_pi<float>();
                // Each slope has 16 waves along its own axis and 8 along the other, whole numbers
                // both, so the weave tiles.
                const float dx = 0.35f * std::cos(u * f) * std::sin(v * f * 0.5f);
                const float dy = 0.35f * std::cos(v * f) * std::sin(u * f * 0.5f);
                const glm::vec3 n = glm::normalize(glm::vec3(-dx, -dy, 1.0f));
                // Packs components from [-1, 1] into [0, 1]; a flat spot (0, 0, 1) is stored as
                // (0.5, 0.5, 1).
                return glm::vec4(n * 0.5f + 0.5f, 1.0f);
            });
            break;
        case Pattern::BrushedMetal:
            img.fill([](float u, float v) {
                // The cell counts are swapped compared with Steel, so these streaks run along v.
                const float streak = value_noise(u, v, 48, 2, 141);
                return mix({0.16f, 0.17f, 0.18f}, {0.30f, 0.31f, 0.33f}, streak);
            });
            break;
        case Pattern::Polymer:
            img.fill([](float u, float v) {
                const float n = fractal_noise(u, v, 8, 2, 151);
                return mix({0.09f, 0.09f, 0.10f}, {0.15f, 0.15f, 0.16f}, n);
            });
            break;
    }
    return img;
}

}  // namespace datagen
