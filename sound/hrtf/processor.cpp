/*
 * Renders one channel of sound to two ears by fast convolution. The constructor turns the sphere
 * into spectra and per-triangle weight matrices, which stay constant afterwards. For each step,
 * process() transforms a window of old and new input once, asks weights_for() which three points
 * to blend, multiplies by each ear's blend and transforms both results back. The signal's past
 * lives in the caller's history vector, so one processor can serve several sources in turn, each
 * with its own history. The work buffers are members, so calls on one object must not overlap.
 */
#include "sound/hrtf/processor.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "foundation/log/fatal.hpp"

namespace quarn_sound::hrtf {

namespace {

// Smallest power of two, from 4 up, that holds a step and the response's tail without wrap-around
// in the samples that are kept. A step of 128 with 512 response values needs 639, so 1024.
std::size_t fft_size_for(std::size_t step_frames, std::size_t response_length) {
    std::size_t n = 4;
    while (n < step_frames + std::max<std::size_t>(response_length, 1) - 1) n *= 2;
    return n;
}

}  // namespace

namespace {

// out = (w0 h0 + w1 h1 + w2 h2) × x, on restrict parameters so that it
// vectorises.
[[gnu::always_inline]] inline void weighted_product(const float* __restrict r0, const float* __restrict r1,
                                                    const float* __restrict r2, const float* __restrict i0,
                                                    const float* __restrict i1, const float* __restrict i2,
                                                    const float* __restrict xr, const float* __restrict xi,
                                                    float* __restrict out_r, float* __restrict out_i, float w0,
                                                    float w1, float w2, std::size_t bins) {
    for (std::size_t b = 0; b < bins; ++b) {
        const float hr = w0 * r0[b] + w1 * r1[b] + w2 * r2[b];
        const float hi = w0 * i0[b] + w1 * i1[b] + w2 * i2[b];
        out_r[b] = hr * xr[b] - hi * xi[b];
        out_i[b] = hr * xi[b] + hi * xr[b];
    }
}

// The weighted sum of the three points' spectra, times x.
__attribute__((target_clones("avx2", "default"))) void ear_product(const Spectrum& ear,
                                                                   const HrtfProcessor::Weights& w, std::size_t bins,
                                                                   const Spectrum& x, Spectrum& out) {
    const float* re = ear.re.data();
    const float* im = ear.im.data();
    weighted_product(re + w.points[0] * bins, re + w.points[1] * bins, re + w.points[2] * bins,
                     im + w.points[0] * bins, im + w.points[1] * bins, im + w.points[2] * bins, x.re.data(),
                     x.im.data(), out.re.data(), out.im.data(), w.weights[0], w.weights[1], w.weights[2], bins);
}

}  // namespace

// Held through a pointer to const, so copies of a processor share it while having work buffers of
// their own. Point p's bins start at index p * bins in both ears' arrays.
struct SphereSpectra {
    std::size_t bins = 0;
    std::vector<glm::vec3> directions;
    // Per point, `bins` values each, already scaled for the inverse.
    Spectrum left;
    Spectrum right;
    struct Triangle {
        std::uint32_t corners[3];
        // Turns a direction into the weights of the three corners.
        glm::mat3 to_weights;
    };
    std::vector<Triangle> triangles;
};

HrtfProcessor::HrtfProcessor(const HrirSphere& sphere, std::size_t step_frames, std::size_t steps)
    : step_frames_(step_frames), steps_(steps), fft_(fft_size_for(step_frames, sphere.length)) {
    // Every direction falls back to point 0.
    if (sphere.points.empty()) quarn::invariant_failed("HRTF processor needs a sphere with at least one point, got 0");
    const std::size_t n = fft_.size();
    auto spectra = std::make_shared<SphereSpectra>();
    spectra->bins = n / 2 + 1;
    // The inverse transform returns samples scaled by n / 2. Scaling the responses by 2 / n here
    // cancels that once, with no extra multiplication per block.
    const float scale = 2.0f / float(n);
    std::vector<float> padded(n);
    spectra->left = Spectrum(sphere.points.size() * spectra->bins);
    spectra->right = Spectrum(sphere.points.size() * spectra->bins);
    for (std::size_t p = 0; p < sphere.points.size(); ++p) {
        const HrirPoint& point = sphere.points[p];
        spectra->directions.push_back(point.position);
        for (auto [response, out] : {std::pair{&point.left, &spectra->left}, std::pair{&point.right, &spectra->right}}) {
            // The buffer is reused, so the previous response has to be cleared out before a
            // shorter one is copied in.
            std::fill(padded.begin(), padded.end(), 0.0f);
            for (std::size_t i = 0; i < std::min(response->size(), n); ++i) padded[i] = (*response)[i] * scale;
            fft_.forward(padded.data(), out->re.data() + p * spectra->bins, out->im.data() + p * spectra->bins);
        }
    }
    for (const auto& t : sphere.triangles) {
        // The corner positions are the columns, so the matrix times the weights gives a direction,
        // and its inverse gives the weights back. The indices are used unchecked and must be below
        // the point count, which read_sphere ensures.
        const glm::mat3 corners(sphere.points[t[0]].position, sphere.points[t[1]].position,
                                sphere.points[t[2]].position);
        // Flat or repeated-corner triangles cover no directions.
        if (std::abs(glm::determinant(corners)) < 1e-9f) continue;
        spectra->triangles.push_back({{t[0], t[1], t[2]}, glm::inverse(corners)});
    }
    spectra_ = std::move(spectra);
    window_.resize(n);
    spectrum_ = Spectrum(spectra_->bins);
    left_ = Spectrum(spectra_->bins);
    right_ = Spectrum(spectra_->bins);
    out_left_.resize(n);
    out_right_.resize(n);
}

std::size_t HrtfProcessor::history_frames() const { return fft_.size() - step_frames_; }

// Takes the first triangle whose weights are all non-negative, scaled to sum to 1. With corners on
// the three axes, direction (1, 1, 2) gives 0.25, 0.25 and 0.5.
HrtfProcessor::Weights HrtfProcessor::weights_for(glm::vec3 direction) const {
    // The triangle the ray from the head's centre passes through.
    for (const SphereSpectra::Triangle& t : spectra_->triangles) {
        const glm::vec3 w = t.to_weights * direction;
        // The small tolerance keeps a direction on a shared edge from being rounded out of both
        // triangles.
        if (w.x < -1e-5f || w.y < -1e-5f || w.z < -1e-5f) continue;
        const float sum = w.x + w.y + w.z;
        // Negated so that a NaN sum is skipped as well as zero.
        if (!(sum > 0.0f)) continue;
        return {{t.corners[0], t.corners[1], t.corners[2]}, {w.x / sum, w.y / sum, w.z / sum}};
    }
    // A sphere with gaps: the nearest point.
    std::uint32_t best = 0;
    float best_dot = -INFINITY;
    const glm::vec3 d = glm::normalize(direction);
    for (std::size_t i = 0; i < spectra_->directions.size(); ++i) {
        // A point at the origin yields NaN here, which never compares greater, so it is not
        // chosen.
        const float dot = glm::dot(glm::normalize(spectra_->directions[i]), d);
        if (dot > best_dot) best_dot = dot, best = std::uint32_t(i);
    }
    // All three indices must be valid, because the product reads three spectra even where the
    // weight is zero.
    return {{best, best, best}, {1.0f, 0.0f, 0.0f}};
}

void HrtfProcessor::process(std::span<const StereoFrame> input, const HrtfBlockMotion& motion,
                            std::vector<float>& history, std::span<StereoFrame> output) {
    if (input.size() != block_frames())
        quarn::invariant_failed("HRTF renderer needs blocks of {} frames, got {}", block_frames(), input.size());
    if (output.size() < block_frames()) quarn::invariant_failed("assertion failed: output.len() >= expected_len");
    const std::size_t keep = history_frames();
    const std::size_t bins = spectra_->bins;
    // An empty history becomes silence of the full length.
    history.resize(keep, 0.0f);
    // Silence with a silent history convolves to zeros and leaves the
    // history silent: at finite gains, nothing to add.
    unsigned nonzero = unsigned(!std::isfinite(motion.from_gain)) | unsigned(!std::isfinite(motion.to_gain));
    for (const float x : history) nonzero |= unsigned(x != 0.0f);
    for (const StereoFrame& f : input) nonzero |= unsigned(f.first != 0.0f);
    if (nonzero == 0) return;
    for (std::size_t k = 0; k < steps_; ++k) {
        // Steps use the motion at their end: with 4 steps t is 0.25, 0.5, 0.75 and 1, so the block
        // finishes exactly on its target.
        const float t = float(k + 1) / float(steps_);
        glm::vec3 direction = motion.from_direction + (motion.to_direction - motion.from_direction) * t;
        // Opposite directions cancel halfway: (1, 0, 0) to (-1, 0, 0) is zero at t = 0.5 and has
        // no direction to look up.
        if (!(glm::dot(direction, direction) > 1e-12f)) direction = motion.to_direction;
        if (!(glm::dot(direction, direction) > 1e-12f)) direction = {0.0f, 0.0f, 1.0f};
        const float gain = motion.from_gain + (motion.to_gain - motion.from_gain) * t;

        // Overlap-save: the kept input, then this step's frames.
        std::copy(history.begin(), history.end(), window_.begin());
        const StereoFrame* step_in = input.data() + k * step_frames_;
        for (std::size_t i = 0; i < step_frames_; ++i) window_[keep + i] = step_in[i].first;
        // Done only once the window is full, since the new history may include both old samples
        // and this step's.
        std::copy(window_.end() - std::ptrdiff_t(keep), window_.end(), history.begin());
        fft_.forward(window_.data(), spectrum_.re.data(), spectrum_.im.data());

        // The ears' filters for the direction, times the input.
        const Weights w = weights_for(direction);
        ear_product(spectra_->left, w, bins, spectrum_, left_);
        ear_product(spectra_->right, w, bins, spectrum_, right_);
        fft_.inverse(left_.re.data(), left_.im.data(), out_left_.data());
        fft_.inverse(right_.re.data(), right_.im.data(), out_right_.data());

        StereoFrame* step_out = output.data() + k * step_frames_;
        for (std::size_t i = 0; i < step_frames_; ++i) {
            // The samples before `keep` contain circular wrap-around and are dropped. Adding lets
            // several sources mix into one output.
            step_out[i].first += gain * out_left_[keep + i];
            step_out[i].second += gain * out_right_[keep + i];
        }
    }
}

}  // namespace quarn_sound::hrtf
