#pragma once
// Radix-2 FFTs for the HRTF convolution: a complex one and a real one of
// twice its size built on it. Neither normalises; the caller folds the
// scale into its filters.
#include <complex>
#include <cstdint>
#include <vector>

namespace quarn_sound::hrtf {

using Complex = std::complex<float>;

// Plain multiply: std::complex's operator* checks for infinities on every
// product, which costs more than the transform itself.
inline Complex mul(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

class ComplexFft {
public:
    // `size` is a power of two, at least 2.
    explicit ComplexFft(std::size_t size);
    std::size_t size() const { return size_; }
    // In place; sign -1 in the exponent.
    void forward(Complex* data) const { transform(data, false); }
    // In place; sign +1, no 1/size.
    void inverse(Complex* data) const { transform(data, true); }

private:
    void transform(Complex* data, bool inverse) const;
    std::size_t size_;
    std::vector<std::uint32_t> reversed_;
    // exp(-2πik/size), k < size / 2.
    std::vector<Complex> twiddles_;
};

class RealFft {
public:
    // `size` is a power of two, at least 4.
    explicit RealFft(std::size_t size);
    std::size_t size() const { return size_; }
    // `size` samples to the size/2 + 1 bins of the spectrum.
    void forward(const float* in, Complex* out);
    // size/2 + 1 bins back to `size` samples, scaled by size / 2.
    void inverse(const Complex* in, float* out);

private:
    std::size_t size_;
    ComplexFft half_;
    // exp(-2πik/size), k <= size / 2.
    std::vector<Complex> twiddles_;
    std::vector<Complex> scratch_;
};

}  // namespace quarn_sound::hrtf
