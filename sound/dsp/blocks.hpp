#pragma once
// The small per-sample blocks the reverbs are built from. All state lives in
// the block and persists between feeds; lines never allocate after creation.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace quarn_sound {

// [0, 1]; NaN counts as 0, so no filter built from it blows up.
inline float clamp_unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Seconds for a 60 dB fall, at least 1 ms (NaN too): shorter times would
// give feedback gains that are 0 or not finite.
inline float decay_at_least_1ms(float seconds) { return seconds > 0.001f ? seconds : 0.001f; }

// The feedback gain that makes a loop of `frames` fall by 60 dB in
// `decay_secs`.
inline float feedback_for_60db(std::uint32_t frames, float decay_secs) {
    return std::pow(0.001f, float(frames) / 44100.0f / decay_at_least_1ms(decay_secs));
}

struct DelayLine {
    std::vector<float> samples;
    float last = 0.0f;
    std::uint32_t pos = 0;

    DelayLine() = default;
    explicit DelayLine(std::uint32_t frames) : samples(frames, 0.0f) {}

    float feed(float s) {
        const float out = samples[pos];
        samples[pos] = s;
        last = out;
        if (++pos == samples.size()) pos = 0;
        return out;
    }
};

struct OnePole {
    float a0 = 1.0f;
    float b1 = 0.0f;
    float last = 0.0f;

    // fc is a fraction of the sample rate.
    static OnePole from_fc(float fc) {
        OnePole p;
        p.b1 = std::exp(-2.0f * std::numbers::pi_v<float> * clamp_unit(fc));
        p.a0 = 1.0f - p.b1;
        return p;
    }
    float feed(float s) {
        last = a0 * s + b1 * last;
        return last;
    }
};

struct LpfComb {
    OnePole low_pass;
    DelayLine delay_line;
    float feedback = 0.0f;

    // Returns the value written, not the delayed one.
    float feed(float s) {
        const float w = s + feedback * low_pass.feed(delay_line.last);
        delay_line.feed(w);
        return w;
    }
};

struct AllPass {
    DelayLine delay_line;
    float gain = 0.5f;

    AllPass() = default;
    AllPass(std::uint32_t frames, float gain) : delay_line(frames), gain(gain) {}

    // Uses the value the line gave at the previous feed.
    float feed(float s) {
        const float d = delay_line.last;
        const float v = s - gain * d;
        delay_line.feed(v);
        return d + gain * v;
    }
};

}  // namespace quarn_sound
