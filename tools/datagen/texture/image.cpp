/*
 * Stores 8-bit RGBA pixels, encodes them as PNG in memory and supplies the repeatable noise that
 * textures are built from. A caller sizes an Image, fills it from a function of the texel centre,
 * and passes it to encode_png. Noise builds up in layers: fractal_noise sums octaves of
 * value_noise, which blends hash01 values at wrapped lattice points. No state is kept between
 * calls.
 */
#include "tools/datagen/texture/image.hpp"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace datagen {

// Starts as opaque white. The cast comes first so that the product is computed in size_t and not
// in int.
Image::Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 255) {}

void Image::set(int x, int y, glm::vec4 c) {
    // x and y must lie inside the image.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    for (int k = 0; k < 4; ++k) {
        const float v = std::clamp(c[k], 0.0f, 1.0f);
        // Rounds to nearest, so 0.5 becomes 128.
        rgba[i + k] = static_cast<std::uint8_t>(std::lround(v * 255.0f));
    }
}

void Image::fill(const std::function<glm::vec4(float, float)>& texel) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            set(x, y, texel((static_cast<float>(x) + 0.5f) / width, (static_cast<float>(y) + 0.5f) / height));
}

std::vector<std::uint8_t> encode_png(const Image& image) {
    std::vector<std::uint8_t> out;
    // The encoder may deliver its output in pieces, so each call appends.
    auto sink = [](void* context, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* p = static_cast<const std::uint8_t*>(data);
        v->insert(v->end(), p, p + size);
    };
    stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
    return out;
}

float hash01(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // A float holds 24-bit integers exactly, so both 0 and 1 can be reached.
    return static_cast<float>(h & 0xffffffu) / static_cast<float>(0xffffffu);
}

float value_noise(float u, float v, int period, std::uint32_t seed) { return value_noise(u, v, period, period, seed); }

float value_noise(float u, float v, int period_u, int period_v, std::uint32_t seed) {
    const float x = u * static_cast<float>(period_u);
    const float y = v * static_cast<float>(period_v);
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    // The second modulo handles negatives: with period 4, -1 becomes 3. Periods must be positive.
    auto lattice = [&](int a, int b) {
        const auto wa = static_cast<std::uint32_t>(((a % period_u) + period_u) % period_u);
        const auto wb = static_cast<std::uint32_t>(((b % period_v) + period_v) % period_v);
        return hash01(wa, wb, seed);
    };
    auto smooth = [](float t) { return t * t * (3.0f - 2.0f * t); };
    const float tx = smooth(x - fx), ty = smooth(y - fy);
    const float a = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * tx;
    const float b = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

float fractal_noise(float u, float v, int period, int octaves, std::uint32_t seed) {
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    for (int o = 0; o < octaves; ++o) {
        // Doubling the period keeps each octave tileable.
        sum += value_noise(u, v, period << o, seed + static_cast<std::uint32_t>(o) * 7919u) * weight;
        total += weight;
        weight *= 0.5f;
    }
    // Dividing by the weight sum (1.875 for four octaves) keeps the result in [0, 1]; octaves must
    // be at least 1.
    return sum / total;
}

}  // namespace datagen
