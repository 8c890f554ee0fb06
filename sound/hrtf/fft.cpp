#include "sound/hrtf/fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace quarn_sound::hrtf {

ComplexFft::ComplexFft(std::size_t size)
    : size_(size), twiddle_re_(size, 0.0f), twiddle_im_(size, 0.0f) {
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b)) r |= 1u << (bits - 1 - b);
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

// Built for AVX2 too where the processor has it: the butterflies are the
// HRTF renderer's hottest loop.
__attribute__((target_clones("avx2", "default"))) void ComplexFft::forward(float* re, float* im) const {
    for (const auto& [a, b] : swaps_) {
        std::swap(re[a], re[b]);
        std::swap(im[a], im[b]);
    }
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
    for (; h < size_; h *= 2) {
        const float* __restrict wr = twiddle_re_.data() + h;
        const float* __restrict wi = twiddle_im_.data() + h;
        for (std::size_t s = 0; s < size_; s += 2 * h) {
            float* __restrict ar = re + s;
            float* __restrict ai = im + s;
            float* __restrict br = re + s + h;
            float* __restrict bi = im + s + h;
            for (std::size_t j = 0; j < h; ++j) {
                const float vr = br[j] * wr[j] - bi[j] * wi[j];
                const float vi = br[j] * wi[j] + bi[j] * wr[j];
                br[j] = ar[j] - vr;
                bi[j] = ai[j] - vi;
                ar[j] = ar[j] + vr;
                ai[j] = ai[j] + vi;
            }
        }
    }
}

RealFft::RealFft(std::size_t size)
    : size_(size),
      half_(size / 2),
      twiddle_re_(size / 2 + 1),
      twiddle_im_(size / 2 + 1),
      scratch_re_(size / 2),
      scratch_im_(size / 2) {
    for (std::size_t k = 0; k <= size / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(size);
        twiddle_re_[k] = float(std::cos(a));
        twiddle_im_[k] = float(std::sin(a));
    }
}

void RealFft::forward(const float* in, float* out_re, float* out_im) {
    const std::size_t h = size_ / 2;
    float* zr = scratch_re_.data();
    float* zi = scratch_im_.data();
    for (std::size_t k = 0; k < h; ++k) zr[k] = in[2 * k], zi[k] = in[2 * k + 1];
    half_.forward(zr, zi);
    // Split the packed transform into the spectra of the even and the odd
    // samples, then join them.
    for (std::size_t k = 0; k <= h; ++k) {
        const std::size_t a = k == h ? 0 : k;
        const std::size_t b = k == 0 ? 0 : h - k;
        const float even_r = 0.5f * (zr[a] + zr[b]);
        const float even_i = 0.5f * (zi[a] - zi[b]);
        // (z - conj(zc)) / 2i
        const float odd_r = 0.5f * (zi[a] + zi[b]);
        const float odd_i = -0.5f * (zr[a] - zr[b]);
        out_re[k] = even_r + twiddle_re_[k] * odd_r - twiddle_im_[k] * odd_i;
        out_im[k] = even_i + twiddle_re_[k] * odd_i + twiddle_im_[k] * odd_r;
    }
}

void RealFft::inverse(const float* in_re, const float* in_im, float* out) {
    const std::size_t h = size_ / 2;
    float* zr = scratch_re_.data();
    float* zi = scratch_im_.data();
    for (std::size_t k = 0; k < h; ++k) {
        const float xr = in_re[k], xi = in_im[k];
        const float cr = in_re[h - k], ci = -in_im[h - k];
        const float even_r = 0.5f * (xr + cr), even_i = 0.5f * (xi + ci);
        const float dr = 0.5f * (xr - cr), di = 0.5f * (xi - ci);
        // d × conj(w)
        const float odd_r = dr * twiddle_re_[k] + di * twiddle_im_[k];
        const float odd_i = di * twiddle_re_[k] - dr * twiddle_im_[k];
        zr[k] = even_r - odd_i;
        zi[k] = even_i + odd_r;
    }
    half_.inverse(zr, zi);
    for (std::size_t k = 0; k < h; ++k) out[2 * k] = zr[k], out[2 * k + 1] = zi[k];
}

}  // namespace quarn_sound::hrtf
