#pragma once
// The split-sum environment BRDF of image-based lighting: for a view angle
// (NdotV) and a roughness, the scale and bias applied to F0. Header-only and
// free of engine types: the build's embedding tool computes the renderer's
// table with it, and tests compare against it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace quarn::brdf {

// Texels per side of the table, and samples per texel used to build it.
inline constexpr int kLutSize = 256;
inline constexpr std::uint32_t kLutSamples = 256;

struct ScaleBias {
    float scale = 0.0f;
    float bias = 0.0f;
};

inline float radical_inverse(std::uint32_t bits) {
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10f;
}

// GGX importance sampling over Hammersley points, Smith geometry with
// k = alpha / 2, Schlick's Fresnel weight.
inline ScaleBias integrate(float n_dot_v, float roughness, std::uint32_t samples) {
    const float v[3] = {std::sqrt(1.0f - n_dot_v * n_dot_v), 0.0f, n_dot_v};
    const float alpha = roughness * roughness;
    const float k = alpha / 2.0f;
    auto g1 = [k](float c) { return c / (c * (1.0f - k) + k); };
    double scale = 0.0, bias = 0.0;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const float x = radical_inverse(i);
        const float phi = 2.0f * std::numbers::pi_v<float> * float(i) / float(samples);
        const float cos_theta = std::sqrt((1.0f - x) / (1.0f + (alpha * alpha - 1.0f) * x));
        const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
        const float h[3] = {sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
        const float v_dot_h = v[0] * h[0] + v[1] * h[1] + v[2] * h[2];
        const float n_dot_l = 2.0f * v_dot_h * h[2] - v[2];
        if (n_dot_l <= 0.0f) continue;
        const float g_vis = g1(n_dot_v) * g1(n_dot_l) * v_dot_h / (h[2] * n_dot_v);
        const float fc = std::pow(1.0f - v_dot_h, 5.0f);
        scale += (1.0f - fc) * g_vis;
        bias += fc * g_vis;
    }
    return {float(scale / samples), float(bias / samples)};
}

// IEEE half precision, rounded to nearest even; the table holds values in
// [0, 1] only, so neither infinities nor NaN arise.
inline std::uint16_t to_half(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000u;
    const std::int32_t exponent = std::int32_t((x >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = x & 0x7FFFFFu;
    if (exponent <= 0) {
        if (exponent < -10) return std::uint16_t(sign);
        mantissa |= 0x800000u;
        const std::uint32_t shift = std::uint32_t(14 - exponent);
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return std::uint16_t(sign | half);
    }
    if (exponent >= 31) return std::uint16_t(sign | 0x7C00u);
    std::uint32_t half = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
    return std::uint16_t(sign | half);
}

inline float from_half(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1Fu;
    const std::uint32_t mantissa = h & 0x3FFu;
    if (exponent == 0) {
        const float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    std::uint32_t x = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    if (exponent == 31) x = sign | 0x7F800000u | (mantissa << 13);
    float f;
    std::memcpy(&f, &x, 4);
    return f;
}

// The table's texels, RG16F: row j holds roughness (j + 0.5) / size, column
// i NdotV (i + 0.5) / size; scale in R, bias in G.
inline std::vector<std::uint8_t> make_lut_bytes() {
    std::vector<std::uint8_t> bytes(std::size_t(kLutSize) * kLutSize * 4);
    for (int j = 0; j < kLutSize; ++j)
        for (int i = 0; i < kLutSize; ++i) {
            const ScaleBias sb = integrate((float(i) + 0.5f) / kLutSize, (float(j) + 0.5f) / kLutSize, kLutSamples);
            const std::uint16_t texel[2] = {to_half(sb.scale), to_half(sb.bias)};
            std::memcpy(bytes.data() + (std::size_t(j) * kLutSize + std::size_t(i)) * 4, texel, 4);
        }
    return bytes;
}

}  // namespace quarn::brdf
