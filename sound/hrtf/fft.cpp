#include "sound/hrtf/fft.hpp"

#include <cmath>
#include <numbers>

namespace quarn_sound::hrtf {

ComplexFft::ComplexFft(std::size_t size) : size_(size), reversed_(size), twiddles_(size / 2) {
    unsigned bits = 0;
    while ((std::size_t(1) << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t r = 0;
        for (unsigned b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b)) r |= 1u << (bits - 1 - b);
        reversed_[i] = r;
    }
    for (std::size_t k = 0; k < size / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(size);
        twiddles_[k] = Complex(float(std::cos(a)), float(std::sin(a)));
    }
}

void ComplexFft::transform(Complex* data, bool inverse) const {
    for (std::size_t i = 0; i < size_; ++i)
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    for (std::size_t len = 2; len <= size_; len *= 2) {
        const std::size_t half = len / 2;
        const std::size_t stride = size_ / len;
        for (std::size_t start = 0; start < size_; start += len) {
            Complex* a = data + start;
            Complex* b = a + half;
            for (std::size_t j = 0; j < half; ++j) {
                Complex w = twiddles_[j * stride];
                if (inverse) w = std::conj(w);
                const Complex v = mul(b[j], w);
                b[j] = a[j] - v;
                a[j] = a[j] + v;
            }
        }
    }
}

RealFft::RealFft(std::size_t size) : size_(size), half_(size / 2), twiddles_(size / 2 + 1), scratch_(size / 2) {
    for (std::size_t k = 0; k <= size / 2; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(size);
        twiddles_[k] = Complex(float(std::cos(a)), float(std::sin(a)));
    }
}

void RealFft::forward(const float* in, Complex* out) {
    const std::size_t h = size_ / 2;
    for (std::size_t k = 0; k < h; ++k) scratch_[k] = Complex(in[2 * k], in[2 * k + 1]);
    half_.forward(scratch_.data());
    // Split the packed transform into the even and odd samples' spectra.
    for (std::size_t k = 0; k <= h; ++k) {
        const Complex z = scratch_[k % h];
        const Complex zc = std::conj(scratch_[(h - k) % h]);
        const Complex even = 0.5f * (z + zc);
        const Complex d = 0.5f * (z - zc);
        const Complex odd(d.imag(), -d.real());  // d / i
        out[k] = even + mul(twiddles_[k], odd);
    }
}

void RealFft::inverse(const Complex* in, float* out) {
    const std::size_t h = size_ / 2;
    for (std::size_t k = 0; k < h; ++k) {
        const Complex x = in[k];
        const Complex xc = std::conj(in[h - k]);
        const Complex even = 0.5f * (x + xc);
        const Complex odd = mul(0.5f * (x - xc), std::conj(twiddles_[k]));
        scratch_[k] = even + Complex(-odd.imag(), odd.real());  // even + i odd
    }
    half_.inverse(scratch_.data());
    for (std::size_t k = 0; k < h; ++k) {
        out[2 * k] = scratch_[k].real();
        out[2 * k + 1] = scratch_[k].imag();
    }
}

}  // namespace quarn_sound::hrtf
