#pragma once
// Room sound for the "Reverb" bus: a long pre-delay, six early-reflection
// taps, two modulated diffusers and an eight-line feedback network mixed by
// a Householder matrix, damped and decaying by the decay times.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sound/dsp/blocks.hpp"
#include "sound/dsp/frame.hpp"

namespace quarn_sound {

struct PreDelay {
    static constexpr std::uint32_t kFrames = 22'355;
    std::vector<float> buf = std::vector<float>(kFrames, 0.0f);
    std::uint32_t pos = 0;

    void write(float s) {
        buf[pos] = s;
        if (++pos == kFrames) pos = 0;
    }
    // After a write, delay 1 is the sample just written, and so is delay 0
    // (and its wrapped forms): read at pos it would be the oldest sample,
    // half a second late.
    float read(std::uint32_t delay) const { return read_reduced(reduced(delay)); }
    // The delay as read() takes it, in [1, kFrames - 1]: worked out once
    // per block, since the per-sample reads then need no division.
    static std::uint32_t reduced(std::uint32_t delay) {
        const std::uint32_t d = delay % kFrames;
        return d == 0 ? 1 : d;
    }
    float read_reduced(std::uint32_t d) const { return buf[pos >= d ? pos - d : pos + kFrames - d]; }
};

// A delay line read at a slowly moving, interpolated position.
struct ModulatedDelay {
    std::vector<float> buf;
    std::uint32_t pos = 0;
    std::uint32_t base_len = 0;
    float phase = 0.0f;
    float phase_inc = 0.0f;
    float depth = 0.0f;

    ModulatedDelay() = default;
    ModulatedDelay(std::uint32_t frames, std::uint32_t base_len, float phase_inc, float depth)
        : buf(frames, 0.0f), base_len(base_len), phase_inc(phase_inc), depth(depth) {}

    float read() const { return read_at(offset()); }
    // Writes at `pos` and moves the write index and the modulation on.
    void write(float s) {
        push(s);
        advance_modulation();
    }

    // The parts of read() and write(), so that a block can work out its
    // read offsets (the sine of the modulation) ahead of the signal: they
    // depend on the phase alone.
    float offset() const;
    float read_at(float offset) const;
    void push(float s) {
        buf[pos] = s;
        if (++pos == buf.size()) pos = 0;
    }
    void advance_modulation();
};

struct ModulatedAllPass {
    ModulatedDelay line;
    float gain = 0.7f;

    ModulatedAllPass() = default;
    ModulatedAllPass(std::uint32_t frames, std::uint32_t base_len, float gain, float phase_inc, float depth)
        : line(frames, base_len, phase_inc, depth), gain(gain) {}

    float feed(float x) {
        const float v = feed_at(x, line.offset());
        line.advance_modulation();
        return v;
    }
    // feed() with the line's read offset worked out beforehand; the
    // modulation is left where it is.
    float feed_at(float x, float offset) {
        const float t = line.read_at(offset);
        const float v = x - gain * t;
        line.push(v);
        return t + gain * v;
    }
};

struct LateFDN {
    float fc = 0.13f;
    float decay_time_l = 1.0f;
    float decay_time_r = 1.0f;
    std::array<ModulatedDelay, 8> delays;
    std::array<OnePole, 8> damping;
    std::array<float, 8> feedback_gain{};
    std::array<AllPass, 3> out_allpasses_l;
    std::array<AllPass, 3> out_allpasses_r;

    LateFDN() : LateFDN(0.13f, 1.0f, 1.0f) {}
    LateFDN(float fc, float decay_time_l, float decay_time_r);
    // The gains again from decay times; the lines keep their contents.
    void set_decay_times(float left, float right);
};

struct StereoReverb {
    float dry = 1.0f;
    float wet_l = 0.1f;
    float wet_r = 0.1f;
    float early_wet_l = 0.15f;
    float early_wet_r = 0.15f;
    float decay_time_l = 1.0f;
    float decay_time_r = 1.0f;
    float fc = 0.13f;
    std::uint32_t pre_delay_samples = 882;
    PreDelay pre_delay;
    ModulatedAllPass diff_mod = diffuser_1();
    ModulatedAllPass diff_mod2 = diffuser_2();
    LateFDN late;

    static ModulatedAllPass diffuser_1();
    static ModulatedAllPass diffuser_2();

    // Pre-delay, diffusers and network again from `fc` and the decay
    // times, silent.
    void rebuild();
    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out);
    // Every line, filter and history exactly zero, every gain finite.
    bool at_rest() const;
    // Positions and modulation moved on as process() moves them.
    void pass_silence(std::size_t frames);

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::effects::stereo_reverb::StereoReverb");
        d.field("dry", dry);
        d.field("wet_l", wet_l);
        d.field("wet_r", wet_r);
        d.field("early_wet_l", early_wet_l);
        d.field("early_wet_r", early_wet_r);
        d.field("decay_time_l", decay_time_l);
        d.field("decay_time_r", decay_time_r);
        d.field("fc", fc);
        d.field("pre_delay_samples", pre_delay_samples);
    }
};

}  // namespace quarn_sound
