#pragma once
// Gain, the classic two-sided comb/all-pass reverb and the biquad filter
// effects of a bus. Every effect turns min(input, output) frames of the
// bus's input buffer into its output buffer.
#include <array>
#include <cstdint>
#include <span>

#include "sound/dsp/biquad.hpp"
#include "sound/dsp/blocks.hpp"
#include "sound/dsp/frame.hpp"

namespace quarn_sound {

struct Attenuate {
    float gain = 1.0f;

    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out);

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::effects::Attenuate");
        d.field("gain", gain);
    }
};

// One output side of the classic reverb: eight damped combs in parallel,
// then four all-passes in series.
struct ChannelReverb {
    float fc = 0.0f;
    std::uint32_t sample_rate = 44'100;
    std::uint32_t stereo_spread = 0;
    std::array<LpfComb, 8> lp_fb_comb_filters;
    std::array<AllPass, 4> all_pass_filters;

    ChannelReverb() = default;
    ChannelReverb(std::uint32_t stereo_spread, float fc, float decay_time);

    float feed(float x);
};

struct Reverb {
    float dry = 1.0f;
    float wet = 1.0f;
    float decay_time = 2.0f;
    float fc = 0.25615f;
    ChannelReverb left{0, 0.25615f, 2.0f};
    ChannelReverb right{23, 0.25615f, 2.0f};

    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out);
    // Both sides again from `fc` and `decay_time`, silent.
    void rebuild();

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::effects::reverb::Reverb");
        d.field("dry", dry);
        d.field("wet", wet);
        d.field("decay_time", decay_time);
        d.field("fc", fc);
    }
};

enum class FilterKind { LowPass, HighPass, BandPass, AllPass, LowShelf, HighShelf };

// The filter's coefficients at 44,100 Hz, divided by a0.
Biquad filter_coefficients(FilterKind kind, float cutoff_hz, float gain, float quality);

template <FilterKind K>
struct FilterEffect {
    float cutoff_frequency_hz = 2200.0f;
    float gain = 1.0f;
    float quality = 0.5f;
    Biquad left = filter_coefficients(K, 2200.0f, 1.0f, 0.5f);
    Biquad right = left;

    FilterEffect() = default;
    FilterEffect(float cutoff_hz, float gain, float quality)
        : cutoff_frequency_hz(cutoff_hz), gain(gain), quality(quality) {
        retune();
    }
    // Coefficients from the three settings; histories stay.
    void retune() {
        const Biquad c = filter_coefficients(K, cutoff_frequency_hz, gain, quality);
        left.set_coefficients(c);
        right.set_coefficients(c);
    }

    void process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
        const std::size_t m = std::min(in.size(), out.size());
        for (std::size_t i = 0; i < m; ++i) out[i] = {left.feed(in[i].first), right.feed(in[i].second)};
    }
    bool at_rest() const { return left.at_rest() && right.at_rest(); }
    void pass_silence(std::size_t) {}

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::effects::filter::FilterEffect");
        d.field("cutoff_frequency_hz", cutoff_frequency_hz);
        d.field("gain", gain);
        d.field("quality", quality);
        d.field("left", left);
        d.field("right", right);
    }
};

using LowPassFilterEffect = FilterEffect<FilterKind::LowPass>;
using HighPassFilterEffect = FilterEffect<FilterKind::HighPass>;
using BandPassFilterEffect = FilterEffect<FilterKind::BandPass>;
using AllPassFilterEffect = FilterEffect<FilterKind::AllPass>;
using LowShelfFilterEffect = FilterEffect<FilterKind::LowShelf>;
using HighShelfFilterEffect = FilterEffect<FilterKind::HighShelf>;

}  // namespace quarn_sound
