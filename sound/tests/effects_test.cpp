/*
 * Runs the sound effects on synthetic stereo signals and compares the output with values worked
 * out from their formulas. Silence, an impulse or a sine at 44'100 Hz goes through process() by
 * way of run(), and the result is read at single frames or as a peak over a window. Effects keep
 * filter memory, delay lines or envelopes between calls, so a test builds a new one wherever
 * earlier input must not leak into the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "sound/effects/limiter.hpp"
#include "sound/effects/reverb.hpp"
#include "sound/effects/stereo_reverb.hpp"

namespace quarn_sound {
namespace effects_test {

std::vector<StereoFrame> silence(std::size_t frames) { return std::vector<StereoFrame>(frames, {0.0f, 0.0f}); }

// Needs at least one frame, since the first is written without a check.
std::vector<StereoFrame> impulse(std::size_t frames) {
    auto v = silence(frames);
    v[0] = {1.0f, 1.0f};
    return v;
}

std::vector<StereoFrame> sine(std::size_t frames, float hz, float amplitude) {
    std::vector<StereoFrame> v(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const float s = amplitude * std::sin(2.0f * std::numbers::pi_v<float> * hz * float(i) / 44100.0f);
        v[i] = {s, s};
    }
    return v;
}

// Takes the effect by reference, so its state after the run stays with the caller, who can inspect
// it or run on from there. The output is as long as the input.
template <class E>
std::vector<StereoFrame> run(E& effect, const std::vector<StereoFrame>& in) {
    auto out = silence(in.size());
    effect.process(in, out);
    return out;
}

// The range is half open, and its end must not exceed the number of frames.
float peak_left(const std::vector<StereoFrame>& v, std::size_t from, std::size_t to) {
    float p = 0.0f;
    for (std::size_t i = from; i < to; ++i) p = std::max(p, std::abs(v[i].first));
    return p;
}

TEST(FilterEffects, DefaultCoefficientsFollowTheCookbookForms) {
    struct Case {
        const char* kind;
        Biquad got;
        float b0, b1, b2, a1, a2;
    };
    // The expected numbers can be checked against each other. The low-pass has b0 + b1 + b2 = 1 +
    // a1 + a2 = 0.07448, a gain of one at 0 Hz. The all-pass has the feedback terms in reverse
    // order. The shelves have b equal to a, which cancels to a plain copy of the input.
    const Case cases[] = {
        {"low-pass", LowPassFilterEffect{}.left, 0.01862039f, 0.03724078f, 0.01862039f, -1.4541738f, 0.52865535f},
        {"high-pass", HighPassFilterEffect{}.left, 0.7457073f, -1.4914145f, 0.7457073f, -1.4541738f, 0.52865535f},
        {"band-pass", BandPassFilterEffect{}.left, 0.11783618f, 0.0f, -0.11783618f, -1.4541738f, 0.52865535f},
        {"all-pass", AllPassFilterEffect{}.left, 0.52865535f, -1.4541738f, 1.0f, -1.4541738f, 0.52865535f},
        {"low shelf", LowShelfFilterEffect{}.left, 1.0f, -1.4541738f, 0.52865535f, -1.4541738f, 0.52865535f},
        {"high shelf", HighShelfFilterEffect{}.right, 1.0f, -1.4541738f, 0.52865535f, -1.4541738f, 0.52865535f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_NEAR(c.got.b0, c.b0, 1e-6f);
        EXPECT_NEAR(c.got.b1, c.b1, 1e-6f);
        EXPECT_NEAR(c.got.b2, c.b2, 1e-6f);
        EXPECT_NEAR(c.got.a1, c.a1, 1e-6f);
        EXPECT_NEAR(c.got.a2, c.a2, 1e-6f);
        // A new filter must start without memory, or its first output would depend on more than
        // its input.
        EXPECT_EQ(c.got.prev1, 0.0f);
        EXPECT_EQ(c.got.prev2, 0.0f);
    }
}

TEST(FilterEffects, LowPassKeepsLowTonesAndShelvesAtGainOnePassEverything) {
    const std::size_t n = 8820;
    // The effect is taken by value, so each measurement starts from fresh state. The peak is read
    // from the second half only, after 100 ms, when the filter's start-up has died away; even the
    // 100 Hz tone has ten full cycles left there.
    auto gain_at = [&](auto effect, float hz) {
        const auto out = run(effect, sine(n, hz, 0.5f));
        return peak_left(out, n / 2, n) / 0.5f;
    };
    EXPECT_LT(gain_at(LowPassFilterEffect{}, 10'000.0f), 0.05f);
    EXPECT_GT(gain_at(LowPassFilterEffect{}, 100.0f), 0.98f);

    // The default shelves copy their input in theory; the tolerance below leaves room for float
    // rounding in the feedback.
    const auto in = sine(2000, 3000.0f, 0.7f);
    LowShelfFilterEffect low;
    HighShelfFilterEffect high;
    for (const auto& out : {run(low, in), run(high, in)}) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            ASSERT_NEAR(out[i].first, in[i].first, 1e-5f) << i;
            ASSERT_NEAR(out[i].second, in[i].second, 1e-5f) << i;
        }
    }
}

TEST(ClassicReverb, BlocksAndGain) {
    // The expected pair fits b1 = exp(-2 pi x 0.25615) = 0.2 and a0 = 1 - b1 = 0.8, which together
    // keep the gain at 0 Hz at one.
    const OnePole pole = OnePole::from_fc(0.25615f);
    EXPECT_NEAR(pole.b1, 0.2f, 1e-6f);
    EXPECT_NEAR(pole.a0, 0.8f, 1e-6f);

    Attenuate mute{0.0f};
    for (const StereoFrame& f : run(mute, sine(100, 440.0f, 1.0f))) EXPECT_EQ(f, StereoFrame(0.0f, 0.0f));
}

TEST(ClassicReverb, ImpulseAnswersAtOnceAndItsTailIs60DbDownAfterTwoSeconds) {
    Reverb silent;
    // Silence in must give exact zeros, so the reverb adds no offset or noise of its own.
    for (const StereoFrame& f : run(silent, silence(4410))) ASSERT_EQ(f, StereoFrame(0.0f, 0.0f));

    Reverb reverb;
    reverb.dry = 0.0f;
    // Three seconds are needed because the later window below ends at frame 96'200, past the
    // two-second mark.
    const auto out = run(reverb, impulse(44'100 * 3));
    // The combs give back what they write: 8 × (1/24), halved by each of
    // the four all-passes.
    EXPECT_NEAR(out[0].first, 8.0f / 24.0f / 16.0f, 1e-6f);
    EXPECT_NE(out[0].second, 0.0f);
    const float early = peak_left(out, 2'000, 8'000);
    // The same 6'000-frame window, moved by 88'200 frames or two seconds, so that the ratio of
    // both peaks is the decay over that time.
    const float at_two_seconds = peak_left(out, 2'000 + 88'200, 8'000 + 88'200);
    const float db = 20.0f * std::log10(at_two_seconds / early);
    // Half a decibel of slack for comparing peaks; the lower bound keeps a tail that merely stops
    // from passing as a decay.
    EXPECT_LE(db, -59.5f);
    EXPECT_GT(db, -90.0f) << "the tail is still there";
}

TEST(ClassicReverb, HalfWetGivesBothSidesTheSameMix) {
    Reverb reverb;
    reverb.dry = 0.0f;
    reverb.wet = 0.5f;
    const auto out = run(reverb, impulse(3000));
    // Two silent sides would be equal too, so at least one frame has to carry sound.
    bool any = false;
    for (const StereoFrame& f : out) {
        ASSERT_FLOAT_EQ(f.first, f.second);
        any = any || f.first != 0.0f;
    }
    EXPECT_TRUE(any);
}

TEST(Limiter, SteadyLevelsTable) {
    struct Case {
        float input, output, reduction_db;
    };
    // The reduction is the ratio of input to output in decibels: 20 log10(0.8 / 0.68831) = 1.3061.
    // The outputs all stay below 0.9, where the soft clip does not bend, so the table shows the
    // gain stage alone.
    const Case cases[] = {{0.5f, 0.5f, 0.0f}, {0.8f, 0.68831f, 1.3061f}, {1.0f, 0.72028f, 2.85f}, {2.0f, 0.74568f, 8.5696f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        LimiterEffect limiter;
        // About 0.45 s of constant level lets the envelope settle before the last frame is read.
        // The right side is negated to show that level is judged by magnitude and that both sides
        // get the same gain.
        std::vector<StereoFrame> in(20'000, {c.input, -c.input});
        const auto out = run(limiter, in);
        EXPECT_NEAR(out.back().first, c.output, 1e-4f);
        EXPECT_NEAR(out.back().second, -c.output, 1e-4f);
        EXPECT_NEAR(limiter.peak_reduction_db_seen, c.reduction_db, 1e-3f);
        EXPECT_FLOAT_EQ(limiter.peak_input_seen, c.input);
    }
}

TEST(Limiter, SoftClipBendsAbove0Point9AndNeverPassesTheCeiling) {
    EXPECT_EQ(soft_clip(0.9f), 0.9f);
    EXPECT_NEAR(soft_clip(0.95f), 0.94529f, 1e-5f);
    EXPECT_NEAR(soft_clip(-0.95f), -0.94529f, 1e-5f);

    // The first transient passes the attack almost undriven: only the clip
    // holds it.
    LimiterEffect limiter;
    // Drives the sine to an amplitude of 1000, far more than the attack can catch in its first
    // frames.
    limiter.input_gain_lin = 1000.0f;
    const auto out = run(limiter, sine(4410, 1000.0f, 1.0f));
    for (const StereoFrame& f : out) ASSERT_LE(std::abs(f.first), 0.98855301f);
    // Shows that the signal did get near the ceiling, without which the bound above would prove
    // little.
    EXPECT_GT(peak_left(out, 0, 4410), 0.98f);
}

TEST(Limiter, SilenceReleasesTheEnvelope) {
    LimiterEffect limiter;
    limiter.envelope = 0.5f;
    run(limiter, silence(10));
    // Each silent frame multiplies the envelope by the release coefficient, so ten frames give its
    // tenth power.
    EXPECT_NEAR(limiter.envelope, 0.5f * std::pow(limiter.release_coeff, 10.0f), 1e-6f);
    // An envelope next to zero must still give exact silence, with no NaN from the gain computed
    // out of it.
    limiter.envelope = 1e-9f;
    const auto out = run(limiter, std::vector<StereoFrame>(1, {0.0f, 0.0f}));
    EXPECT_EQ(out[0], StereoFrame(0.0f, 0.0f));
}

TEST(Limiter, NonFiniteInputStopsWithTheDiagnostic) {
    quarn::ScopedFatalThrow throwing;
    LimiterEffect limiter;
    // The first frame is finite and passes; the message must report the second one, hence in_r=0.5
    // beside the NaN.
    std::vector<StereoFrame> in{{0.25f, 0.5f}, {std::nanf(""), 0.5f}};
    try {
        run(limiter, in);
        FAIL() << "no stop";
    } catch (const quarn::FatalError& e) {
        // The whole text is compared, so any change of wording has to be made here too. The
        // envelope is read after the stop and must still hold the value that was printed.
        EXPECT_EQ(std::string(e.what()),
                  "Limiter::render: non-finite sample at the bus output — in_l=NaN in_r=0.5 driven_l=NaN driven_r=0.5 "
                  "input_gain_lin=1 envelope=" +
                      sample_text(limiter.envelope) +
                      ". Some upstream source is producing NaN/Inf. Likely culprits: HRTF spatializer with zero "
                      "listener-source distance (spawn at exact listener position), pitch=0 on a 3D source, distance "
                      "attenuation with radius=0 on a SoundClassConfig, voice-decoder buffer underrun feeding "
                      "stale/garbage samples, or the spatial_blend_factor sync patch (quarn-impl-patch sync_to_sound) "
                      "being absent so a nominally-2D source got HRTF'd at distance 0.");
    }
}

TEST(StereoReverbEffect, DryOnlyPassesTheInputUnchanged) {
    StereoReverb reverb;
    // With the late and early levels at zero only the dry path is left. Exact equality requires
    // the default dry gain to be one and the silenced parts to add nothing.
    reverb.wet_l = reverb.wet_r = reverb.early_wet_l = reverb.early_wet_r = 0.0f;
    const auto in = sine(5000, 700.0f, 0.8f);
    const auto out = run(reverb, in);
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
}

TEST(StereoReverbEffect, FirstEarlyReflectionFollowsThePreDelay) {
    struct Case {
        std::uint32_t pre_delay;
        std::size_t first;
    };
    // Delay d reads the sample written d - 1 frames before; 22355 wraps.
    const Case cases[] = {{882, 487 + 881}, {100, 487 + 99}, {22'355 + 100, 487 + 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pre_delay);
        StereoReverb reverb;
        reverb.dry = 0.0f;
        reverb.pre_delay_samples = c.pre_delay;
        // The run ends on the very frame where the reflection is due, so every earlier frame can
        // be required to be exactly zero. For a pre-delay of 882 that is frame 487 + 881 = 1368.
        const auto out = run(reverb, impulse(c.first + 1));
        for (std::size_t i = 0; i < c.first; ++i) ASSERT_EQ(out[i], StereoFrame(0.0f, 0.0f)) << i;
        // This reflection is weighted towards the left: 0.9 / 6 x 0.15 x 2.67 gives 0.060, against
        // 0.023 on the right.
        EXPECT_NEAR(out[c.first].first, 0.9f / 6.0f * 0.15f * 2.67f, 1e-6f);
        EXPECT_NEAR(out[c.first].second, 0.35f / 6.0f * 0.15f * 2.67f, 1e-6f);
    }
}

TEST(StereoReverbEffect, LateLinesFallBy60DbInTheirDecayTime) {
    const StereoReverb reverb;
    // A line's gain has to lose 60 dB over the decay time, one pass at a time. For 1109 frames and
    // one second that is 10^(-3 x 1109 / 44100) = 0.8405. Longer lines are passed less often and
    // need a smaller gain, which is why the last one has 0.7108.
    EXPECT_NEAR(reverb.late.feedback_gain[0], 0.8405f, 1e-4f);
    EXPECT_NEAR(reverb.late.feedback_gain[7], 0.7108f, 1e-4f);
    for (float g : reverb.late.feedback_gain) {
        EXPECT_GE(g, 0.7108f - 1e-4f);
        EXPECT_LE(g, 0.8405f + 1e-4f);
    }
    // Times at or below zero count as 1 ms: small gains, never NaN or above 1.
    const LateFDN fast(0.13f, 0.0f, -1.0f);
    for (float g : fast.feedback_gain) {
        EXPECT_TRUE(std::isfinite(g));
        EXPECT_LT(g, 0.001f);
    }
}

// The late network alone (dry and early parts off) answering an impulse:
// the two diffusers pass 0.7 x 0.7 of it at once, each line takes +-0.05 of
// that, and line 0 (the shortest, 1109 frames, modulated by 8 frames at
// 0.23 Hz) returns it over two frames, (1 - w) then w, with w the fraction
// of its read position. The Householder mix then cancels on the left (one
// even line at 0.75, three at -0.25) and gives -0.35 x the line on the right,
// and the three right all-passes each pass 0.7 of a first input.
TEST(StereoReverbEffect, LateNetworkAnswersAnImpulseAsDerivedByHand) {
    struct Case {
        std::uint32_t pre_delay;
        std::size_t pre_delayed_at;  // the frame the late part starts
    };
    // A pre-delay of 0 (or a whole line) starts the late part at once.
    const Case cases[] = {{882, 881}, {1, 0}, {0, 0}, {22'355, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pre_delay);
        StereoReverb reverb;
        reverb.dry = reverb.early_wet_l = reverb.early_wet_r = 0.0f;
        reverb.wet_l = reverb.wet_r = 1.0f;
        reverb.pre_delay_samples = c.pre_delay;
        // The late part starts after the pre-delay, and the shortest line then takes 1109 frames
        // to answer: 881 + 1109 = 1990 for the first case.
        const std::size_t first = c.pre_delayed_at + 1109;
        const auto out = run(reverb, impulse(first + 2));
        for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(out[i], StereoFrame(0.0f, 0.0f)) << i;

        const double line_input = 0.05 * 0.7 * 0.7;
        for (std::size_t frame : {first, first + 1}) {
            // The line's phase and read position are 32-bit floats (near
            // 1109 a float moves in steps of 2^-13); the phase advances once
            // a frame.
            const float increment = 2.0f * std::numbers::pi_v<float> * 0.23f / 44'100.0f;
            float phase = 0.0f;
            // Summed step by step in float rather than multiplied, so that rounding gathers as it
            // does when the phase advances frame by frame.
            for (std::size_t i = 0; i < frame; ++i) phase += increment;
            const double m = std::sin(phase) * 8.0f + 1109.0f;
            // The split over two frames holds only while the read position lies between 1109 and
            // 1110. At frame 1990 the modulation has added about 0.52, at frame 1109 about 0.29.
            ASSERT_EQ(std::floor(m), 1109.0);
            const double w = m - 1109.0;
            const double line = line_input * (frame == first ? 1.0 - w : w);
            const double expected_right = 0.7 * 0.7 * 0.7 * -0.35 * line;
            EXPECT_NEAR(out[frame].first, 0.0, 1e-9) << frame;
            EXPECT_NEAR(out[frame].second, expected_right, 1e-8) << frame;
            // Keeps the expected value far above the tolerance of 1e-8, so an output of zero could
            // not match it.
            EXPECT_GT(std::abs(expected_right), 1e-4);
        }
    }
}

TEST(StereoReverbEffect, ImpulseTailStaysFiniteAndDecays) {
    StereoReverb reverb;
    reverb.dry = 0.0f;
    const auto out = run(reverb, impulse(44'100 * 2));
    const float early = peak_left(out, 0, 22'050);
    // The last half second of two, compared with the first: under one hundredth means a fall of
    // more than 40 dB.
    const float late = peak_left(out, 66'150, 88'200);
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(late, early * 0.01f);
    // Checked frame by frame because peak_left() would hide a NaN: std::max keeps its first
    // argument when the comparison with NaN is false.
    for (const StereoFrame& f : out) ASSERT_TRUE(std::isfinite(f.first) && std::isfinite(f.second));
}

}  // namespace effects_test
}  // namespace quarn_sound
