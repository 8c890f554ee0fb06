#pragma once
// Radix-2 FFTs for the HRTF convolution, on separate real and imaginary
// arrays so that the butterflies vectorise: a complex one and a real one of
// twice its size built on it. Neither normalises; the caller folds the
// scale into its filters.
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn_sound::hrtf {

class ComplexFft {
public:
    // `size` is a power of two, at least 2.
    explicit ComplexFft(std::size_t size);
    std::size_t size() const { return size_; }
    // In place; sign -1 in the exponent.
    void forward(float* re, float* im) const;
    // In place; sign +1, no 1/size: the forward transform of the swapped
    // parts, swapped back.
    void inverse(float* re, float* im) const { forward(im, re); }
    // The same, for input already in bit-reversed order; built for AVX2 too
    // (declared so here, before any call, for every compiler).
    __attribute__((target_clones("avx2", "default"))) void butterflies(float* re, float* im) const;
    void inverse_butterflies(float* re, float* im) const { butterflies(im, re); }
    // Index i holds i with its bits reversed.
    const std::uint32_t* bit_reversed() const { return bit_reversed_.data(); }

private:
    std::size_t size_;
    std::vector<std::uint32_t> bit_reversed_;
    // Index pairs of the bit-reversal permutation.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> swaps_;
    // Stage of half-length h: exp(-iπj/h) at index h + j.
    std::vector<float> twiddle_re_;
    std::vector<float> twiddle_im_;
};

// A spectrum of a real signal: size/2 + 1 bins.
struct Spectrum {
    std::vector<float> re;
    std::vector<float> im;

    explicit Spectrum(std::size_t bins = 0) : re(bins, 0.0f), im(bins, 0.0f) {}
};

class RealFft {
public:
    // `size` is a power of two, at least 4.
    explicit RealFft(std::size_t size);
    std::size_t size() const { return size_; }
    std::size_t bins() const { return size_ / 2 + 1; }
    // `size` samples to the bins of their spectrum.
    void forward(const float* in, float* out_re, float* out_im);
    // Bins back to `size` samples, scaled by size / 2.
    void inverse(const float* in_re, const float* in_im, float* out);

private:
    std::size_t size_;
    ComplexFft half_;
    // exp(-2πik/size), k <= size / 2.
    std::vector<float> twiddle_re_;
    std::vector<float> twiddle_im_;
    std::vector<float> scratch_re_;
    std::vector<float> scratch_im_;
    // The inverse's packed bins in natural order.
    std::vector<float> packed_re_;
    std::vector<float> packed_im_;
};

}  // namespace quarn_sound::hrtf
