#include "sound/hrtf/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace quarn_sound::hrtf {

namespace {

// Passes over one group, kept in functions of their own so that the
// compiler sees the halves do not overlap and vectorises them; inlined
// into each build of the caller.
[[gnu::always_inline]] inline void radix2_pass(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                               float* __restrict bi, const float* __restrict wr,
                                               const float* __restrict wi, std::size_t h) {
    for (std::size_t j = 0; j < h; ++j) {
        const float vr = br[j] * wr[j] - bi[j] * wi[j];
        const float vi = br[j] * wi[j] + bi[j] * wr[j];
        br[j] = ar[j] - vr;
        bi[j] = ai[j] - vi;
        ar[j] = ar[j] + vr;
        ai[j] = ai[j] + vi;
    }
}

// Stages h and 2h over a group of 4h, each butterfly as radix2_pass does it.
[[gnu::always_inline]] inline void radix4_pass(float* __restrict ar, float* __restrict ai, float* __restrict br,
                                               float* __restrict bi, float* __restrict cr, float* __restrict ci,
                                               float* __restrict dr, float* __restrict di,
                                               const float* __restrict w1r, const float* __restrict w1i,
                                               const float* __restrict w2r, const float* __restrict w2i,
                                               std::size_t h) {
    for (std::size_t j = 0; j < h; ++j) {
        // Stage h: (a, b) and (c, d), both by w1[j].
        const float vr = br[j] * w1r[j] - bi[j] * w1i[j];
        const float vi = br[j] * w1i[j] + bi[j] * w1r[j];
        const float ur = dr[j] * w1r[j] - di[j] * w1i[j];
        const float ui = dr[j] * w1i[j] + di[j] * w1r[j];
        const float a_r = ar[j] + vr, a_i = ai[j] + vi;
        const float b_r = ar[j] - vr, b_i = ai[j] - vi;
        const float c_r = cr[j] + ur, c_i = ci[j] + ui;
        const float d_r = cr[j] - ur, d_i = ci[j] - ui;
        // Stage 2h: (a, c) by w2[j] and (b, d) by w2[j + h].
        const float xr = c_r * w2r[j] - c_i * w2i[j];
        const float xi = c_r * w2i[j] + c_i * w2r[j];
        const float yr = d_r * w2r[j + h] - d_i * w2i[j + h];
        const float yi = d_r * w2i[j + h] + d_i * w2r[j + h];
        ar[j] = a_r + xr, ai[j] = a_i + xi;
        cr[j] = a_r - xr, ci[j] = a_i - xi;
        br[j] = b_r + yr, bi[j] = b_i + yi;
        dr[j] = b_r - yr, di[j] = b_i - yi;
    }
}

}  // namespace

ComplexFft::ComplexFft(std::size_t size)
    : size_(size), bit_reversed_(size), twiddle_re_(size, 0.0f), twiddle_im_(size, 0.0f) {
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b)) r |= 1u << (bits - 1 - b);
        bit_reversed_[i] = r;
        if (i < r) swaps_.push_back({std::uint32_t(i), r});
    }
    for (std::size_t h = 1; h < size; h *= 2) {
        for (std::size_t j = 0; j < h; ++j) {
            const double a = -std::numbers::pi * double(j) / double(h);
            twiddle_re_[h + j] = float(std::cos(a));
            twiddle_im_[h + j] = float(std::sin(a));
        }
    }
}

void ComplexFft::forward(float* re, float* im) const {
    for (const auto& [a, b] : swaps_) {
        std::swap(re[a], re[b]);
        std::swap(im[a], im[b]);
    }
    butterflies(re, im);
}

// Built for AVX2 too where the processor has it: the butterflies are the
// HRTF renderer's hottest loop. Two stages are done per pass where they
// can be, each butterfly as in a plain radix-2 pass, so that the values
// only go through memory half as often and the sums stay the same.
__attribute__((target_clones("avx2", "default"))) void ComplexFft::butterflies(float* re, float* im) const {
    std::size_t h = 1;
    if (size_ >= 4) {
        // The first two stages at once: their twiddles are 1 and -i.
        for (std::size_t s = 0; s < size_; s += 4) {
            const float r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
            const float r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
            const float r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
            const float r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
            re[s] = r0 + r2, im[s] = i0 + i2;
            re[s + 2] = r0 - r2, im[s + 2] = i0 - i2;
            // (r3 + i i3) × -i = i3 - i r3
            re[s + 1] = r1 + i3, im[s + 1] = i1 - r3;
            re[s + 3] = r1 - i3, im[s + 3] = i1 + r3;
        }
        h = 4;
    } else {
        for (std::size_t s = 0; s < size_; s += 2) {
            const float ar = re[s], ai = im[s], br = re[s + 1], bi = im[s + 1];
            re[s] = ar + br, im[s] = ai + bi;
            re[s + 1] = ar - br, im[s + 1] = ai - bi;
        }
        h = 2;
    }
    // An odd number of stages left: the first alone.
    std::size_t left = 0;
    for (std::size_t g = h; g < size_; g *= 2) ++left;
    if (left % 2 == 1) {
        for (std::size_t s = 0; s < size_; s += 2 * h)
            radix2_pass(re + s, im + s, re + s + h, im + s + h, twiddle_re_.data() + h, twiddle_im_.data() + h, h);
        h *= 2;
    }
    for (; h < size_; h *= 4) {
        for (std::size_t s = 0; s < size_; s += 4 * h)
            radix4_pass(re + s, im + s, re + s + h, im + s + h, re + s + 2 * h, im + s + 2 * h, re + s + 3 * h,
                        im + s + 3 * h, twiddle_re_.data() + h, twiddle_im_.data() + h, twiddle_re_.data() + 2 * h,
                        twiddle_im_.data() + 2 * h, h);
    }
}

RealFft::RealFft(std::size_t size)
    : size_(size),
      half_(size / 2),
      twiddle_re_(size / 2 + 1),
      twiddle_im_(size / 2 + 1),
      scratch_re_(size / 2),
      scratch_im_(size / 2),
      packed_re_(size / 2),
      packed_im_(size / 2) {
    for (std::size_t k = 0; k <= size / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(size);
        twiddle_re_[k] = float(std::cos(a));
        twiddle_im_[k] = float(std::sin(a));
    }
}

namespace {

// Bins 1 to h - 1 of the real transform from the packed one: the spectra
// of the even and the odd samples, joined.
[[gnu::always_inline]] inline void join_bins(const float* __restrict zr, const float* __restrict zi,
                                             const float* __restrict wr, const float* __restrict wi,
                                             float* __restrict out_r, float* __restrict out_i, std::size_t h) {
    for (std::size_t k = 1; k < h; ++k) {
        const float even_r = 0.5f * (zr[k] + zr[h - k]);
        const float even_i = 0.5f * (zi[k] - zi[h - k]);
        // (z - conj(zc)) / 2i
        const float odd_r = 0.5f * (zi[k] + zi[h - k]);
        const float odd_i = -0.5f * (zr[k] - zr[h - k]);
        out_r[k] = even_r + wr[k] * odd_r - wi[k] * odd_i;
        out_i[k] = even_i + wr[k] * odd_i + wi[k] * odd_r;
    }
}

// The packed transform of the inverse from bins 0 to h - 1 (and h).
[[gnu::always_inline]] inline void pack_bins(const float* __restrict in_re, const float* __restrict in_im,
                                             const float* __restrict wr, const float* __restrict wi,
                                             float* __restrict zr, float* __restrict zi, std::size_t h) {
    for (std::size_t k = 0; k < h; ++k) {
        const float xr = in_re[k], xi = in_im[k];
        const float cr = in_re[h - k], ci = -in_im[h - k];
        const float even_r = 0.5f * (xr + cr), even_i = 0.5f * (xi + ci);
        const float dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);
        // d × conj(w)
        const float odd_r = dr * wr[k] + di * wi[k];
        const float odd_i = di * wr[k] - dr * wi[k];
        zr[k] = even_r - odd_i;
        zi[k] = even_i + odd_r;
    }
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void RealFft::forward(const float* in, float* out_re,
                                                                        float* out_im) {
    const std::size_t h = size_ / 2;
    float* zr = scratch_re_.data();
    float* zi = scratch_im_.data();
    // Packed and put in bit-reversed order in one pass.
    const std::uint32_t* rev = half_.bit_reversed();
    for (std::size_t k = 0; k < h; ++k) zr[k] = in[2 * rev[k]], zi[k] = in[2 * rev[k] + 1];
    half_.butterflies(zr, zi);
    // Bins 0 and h both come from packed bin 0 alone.
    for (std::size_t k : {std::size_t(0), h}) {
        out_re[k] = 0.5f * (zr[0] + zr[0]) + twiddle_re_[k] * (0.5f * (zi[0] + zi[0])) -
                    twiddle_im_[k] * (-0.5f * (zr[0] - zr[0]));
        out_im[k] = 0.5f * (zi[0] - zi[0]) + twiddle_re_[k] * (-0.5f * (zr[0] - zr[0])) +
                    twiddle_im_[k] * (0.5f * (zi[0] + zi[0]));
    }
    join_bins(zr, zi, twiddle_re_.data(), twiddle_im_.data(), out_re, out_im, h);
}

__attribute__((target_clones("avx2", "default"))) void RealFft::inverse(const float* in_re, const float* in_im,
                                                                        float* out) {
    const std::size_t h = size_ / 2;
    float* zr = scratch_re_.data();
    float* zi = scratch_im_.data();
    float* packed_re = packed_re_.data();
    float* packed_im = packed_im_.data();
    pack_bins(in_re, in_im, twiddle_re_.data(), twiddle_im_.data(), packed_re, packed_im, h);
    const std::uint32_t* rev = half_.bit_reversed();
    for (std::size_t k = 0; k < h; ++k) zr[rev[k]] = packed_re[k], zi[rev[k]] = packed_im[k];
    half_.inverse_butterflies(zr, zi);
    for (std::size_t k = 0; k < h; ++k) out[2 * k] = zr[k], out[2 * k + 1] = zi[k];
}

}  // namespace quarn_sound::hrtf
