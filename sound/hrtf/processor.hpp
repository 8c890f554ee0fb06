#pragma once
// Spatialises a mono signal with an HRIR sphere: blocks of `steps` steps of
// `step_frames` frames, each step convolved by overlap-save with the left-
// and right-ear responses for a direction and gain that move linearly over
// the block. The sphere's response spectra are made once per processor and
// interpolated barycentrically over the sphere's triangles (the same as
// interpolating the responses).
#include <memory>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "sound/dsp/frame.hpp"
#include "sound/hrtf/fft.hpp"
#include "sound/hrtf/sphere.hpp"

namespace quarn_sound::hrtf {

struct SphereSpectra;

// Where and how loud one block is, at its start and its end.
struct HrtfBlockMotion {
    // Directions of the source as seen from the listener, in the sphere's
    // frame (+x right ear); need not be unit length.
    glm::vec3 from_direction;
    glm::vec3 to_direction;
    float from_gain;
    float to_gain;
};

class HrtfProcessor {
public:
    HrtfProcessor(const HrirSphere& sphere, std::size_t step_frames, std::size_t steps);

    std::size_t block_frames() const { return step_frames_ * steps_; }
    std::size_t history_frames() const;

    // Convolves the left channel of `input` (block_frames() frames) and adds
    // both ears into `output` (at least as long). `history` holds the last
    // input frames of the previous block; empty is silence.
    void process(std::span<const StereoFrame> input, const HrtfBlockMotion& motion, std::vector<float>& history,
                 std::span<StereoFrame> output);

    // Points and weights of the sphere for a direction.
    struct Weights {
        std::uint32_t points[3];
        float weights[3];
    };
    Weights weights_for(glm::vec3 direction) const;

private:
    std::shared_ptr<const SphereSpectra> spectra_;
    std::size_t step_frames_;
    std::size_t steps_;
    RealFft fft_;
    std::vector<float> window_;
    Spectrum spectrum_;
    Spectrum left_;
    Spectrum right_;
    std::vector<float> out_left_;
    std::vector<float> out_right_;
};

}  // namespace quarn_sound::hrtf
