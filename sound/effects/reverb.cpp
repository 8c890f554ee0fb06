/*
 * Computes the bus's plain gain, the comb and all-pass reverb and the coefficients behind the
 * filter effects. Reverb::process() feeds the mean of both channels to two ChannelReverbs of
 * slightly different delays and cross-mixes their tails over the dry signal. Dry and wet are read
 * for each frame, but fc and decay_time are heard only after rebuild(), which also cuts off a tail
 * still sounding. filter_coefficients() keeps no state, so retuning a filter can leave its history
 * alone.
 */
#include "sound/effects/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn_sound {

namespace {

// At 44,100 Hz these loops last about 25 to 35 ms; their unequal lengths keep the echoes from
// piling up at one period.
constexpr std::uint32_t kCombFrames[8] = {1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116};
constexpr std::uint32_t kAllPassFrames[4] = {225, 556, 441, 341};

}  // namespace

void Attenuate::process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
    const std::size_t m = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < m; ++i) out[i] = {in[i].first * gain, in[i].second * gain};
}

ChannelReverb::ChannelReverb(std::uint32_t stereo_spread, float fc, float decay_time)
    : fc(fc), stereo_spread(stereo_spread) {
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint32_t frames = kCombFrames[i] + stereo_spread;
        LpfComb& comb = lp_fb_comb_filters[i];
        comb.low_pass = OnePole::from_fc(fc);
        comb.delay_line = DelayLine(frames);
        // Worked out from the loop's own length, spread included: a longer loop comes round less
        // often, so one gain for all would let the combs decay at different rates.
        comb.feedback = feedback_for_60db(frames, decay_time);
    }
    for (std::size_t i = 0; i < 4; ++i) all_pass_filters[i] = AllPass(kAllPassFrames[i] + stereo_spread, 0.5f);
}

float ChannelReverb::feed(float x) {
    // A 24th of the input, limited above only.
    const float v = std::min(x * 0.041666668f, 1.0f);
    float s = 0.0f;
    for (LpfComb& comb : lp_fb_comb_filters) s += comb.feed(v);
    for (AllPass& ap : all_pass_filters) s = ap.feed(s);
    return s;
}

void Reverb::process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
    const std::size_t m = std::min(in.size(), out.size());
    for (std::size_t i = 0; i < m; ++i) {
        const auto [xl, xr] = in[i];
        const float mono = (xl + xr) * 0.5f;
        const float a = left.feed(mono);
        const float b = right.feed(mono);
        // `wet` shares out the two tails rather than setting their level: at 1 the left output
        // hears only a and the right only b, at 0.5 both get the same mean, and at 0 the sides are
        // swapped.
        out[i] = {dry * xl + wet * a + (1.0f - wet) * b, dry * xr + (1.0f - wet) * a + wet * b};
    }
}

void Reverb::rebuild() {
    left = ChannelReverb(0, fc, decay_time);
    // The 23 extra frames on each line set the right tail apart from the left. The members'
    // initial values in the header repeat these arguments and have to change with them.
    right = ChannelReverb(23, fc, decay_time);
}

// Works in double because 1 - cw loses most of its digits in float at low cutoffs. `quality` is a
// divisor and must not be zero; `gain` matters to the shelves only.
Biquad filter_coefficients(FilterKind kind, float cutoff_hz, float gain, float quality) {
    const double w0 = 2.0 * std::numbers::pi * double(cutoff_hz) / 44100.0;
    const double cw = std::cos(w0);
    const double sw = std::sin(w0);
    const double alpha = sw / (2.0 * double(quality));
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
    switch (kind) {
        case FilterKind::LowPass:
            // The b's add up to 2 * (1 - cw), as do the a's, so 0 Hz passes at exactly 1 whatever
            // the quality.
            b0 = b2 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
            break;
        case FilterKind::HighPass:
            b0 = b2 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
            break;
        case FilterKind::BandPass:
            // At the cutoff the gain is (sw / 2) / alpha, which is `quality`: the default 0.5
            // passes the centre at half level.
            b0 = sw / 2.0;
            b1 = 0.0;
            b2 = -sw / 2.0;
            break;
        case FilterKind::AllPass:
            // The numerator is the denominator reversed, so only the phase changes, not the level.
            b0 = 1.0 - alpha;
            b1 = -2.0 * cw;
            b2 = 1.0 + alpha;
            break;
        case FilterKind::LowShelf:
        case FilterKind::HighShelf: {
            // Shelf level `gain` (linear); at gain 1 the numerator equals
            // the denominator, an exact identity.
            const double a = std::sqrt(std::max(double(gain), 0.0));
            const double s = 2.0 * std::sqrt(a) * alpha;
            // The sign lets one set of formulas serve both shelves. With gain 4, a is 2 and the
            // shelf's end of the spectrum comes out at a * a = 4, the other end at 1.
            const double sign = kind == FilterKind::LowShelf ? 1.0 : -1.0;
            b0 = a * ((a + 1.0) - sign * (a - 1.0) * cw + s);
            b1 = sign * 2.0 * a * ((a - 1.0) - sign * (a + 1.0) * cw);
            b2 = a * ((a + 1.0) - sign * (a - 1.0) * cw - s);
            a0 = (a + 1.0) + sign * (a - 1.0) * cw + s;
            a1 = -sign * 2.0 * ((a - 1.0) + sign * (a + 1.0) * cw);
            a2 = (a + 1.0) + sign * (a - 1.0) * cw - s;
            break;
        }
    }
    Biquad c;
    c.b0 = float(b0 / a0);
    c.b1 = float(b1 / a0);
    c.b2 = float(b2 / a0);
    c.a1 = float(a1 / a0);
    c.a2 = float(a2 / a0);
    return c;
}

}  // namespace quarn_sound
