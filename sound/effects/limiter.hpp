#pragma once
// A peak limiter for the final mix: input gain, a peak envelope with fast
// attack and slower release, a soft-knee gain reduction, make-up gain and a
// tanh soft clip just under full scale. A non-finite sample stops the
// program, naming the usual upstream culprits.
#include <span>

#include "sound/dsp/frame.hpp"

namespace quarn_sound {

struct LimiterEffect {
    float input_gain_lin = 1.0f;
    float threshold_db = -3.0f;
    float ratio = 20.0f;
    float knee_db = 6.0f;
    float attack_secs = 0.0003f;
    float release_secs = 0.01f;
    float makeup_db = 0.0f;
    // exp(-1 / (seconds × 44100)) of the two times.
    float attack_coeff = 0.9272002f;
    float release_coeff = 0.997735f;
    // 10^(makeup_db / 20).
    float makeup_lin = 1.0f;
    float envelope = 0.0f;
    // The largest reduction so far, in dB, positive.
    float peak_reduction_db_seen = 0.0f;
    // The largest driven input peak so far, linear.
    float peak_input_seen = 0.0f;

    // The derived fields again from the times and the make-up level.
    void update_coefficients();
    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out);
    bool at_rest() const;
    void pass_silence(std::size_t) {}

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::effects::limiter::LimiterEffect");
        d.field("input_gain_lin", input_gain_lin);
        d.field("threshold_db", threshold_db);
        d.field("ratio", ratio);
        d.field("knee_db", knee_db);
        d.field("attack_secs", attack_secs);
        d.field("release_secs", release_secs);
        d.field("makeup_db", makeup_db);
        d.field("attack_coeff", attack_coeff);
        d.field("release_coeff", release_coeff);
        d.field("makeup_lin", makeup_lin);
        d.field("envelope", envelope);
        d.field("peak_reduction_db_seen", peak_reduction_db_seen);
        d.field("peak_input_seen", peak_input_seen);
    }
};

// The soft clip of the limiter's last stage: unchanged up to 0.9, then a
// tanh curve towards 0.98855301 (−0.1 dBFS).
float soft_clip(float y);

}  // namespace quarn_sound
