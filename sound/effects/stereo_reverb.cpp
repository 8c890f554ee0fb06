/*
 * Builds a stereo room from the mean of both channels. Each sample enters the pre-delay, which is
 * read for the early taps and, through two diffusers in a row, for the eight-line network; the
 * lines are read, mixed, damped and written back, the even ones making the left tail and the odd
 * ones the right. process() plans the read offsets a chunk ahead, and planning already moves the
 * modulation on, so its sample loop uses feed_at() and push() and not feed() and write().
 * at_rest() and pass_silence() mirror the state process() touches and have to change with it.
 */
#include "sound/effects/stereo_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarn_sound {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

struct LineSpec {
    std::uint32_t frames;
    std::uint32_t base_len;
    float rate_hz;
};
// Each buffer is 10 frames longer than its mean delay: 8 for the modulation depth and 2 for the
// limit in offset(). For the first line, 1109 + 8 = 1119 - 2, so the sine is never flattened.
constexpr LineSpec kLines[8] = {{1119, 1109, 0.23f}, {1269, 1259, 0.29f}, {1419, 1409, 0.31f}, {1581, 1571, 0.41f},
                                {1703, 1693, 0.47f}, {1889, 1879, 0.53f}, {2049, 2039, 0.61f}, {2189, 2179, 0.71f}};
// The right lengths are the left ones plus 23, which keeps the two tails apart.
constexpr std::uint32_t kOutLeft[3] = {227, 337, 443};
constexpr std::uint32_t kOutRight[3] = {250, 360, 466};

struct Tap {
    std::uint32_t delay;
    float left;
    float right;
};
// Delays count from the end of the pre-delay, about 11 to 53 ms at 44,100 Hz, and the taps lean
// left and right in turn.
constexpr Tap kEarlyTaps[6] = {{487, 0.9f, 0.35f},  {751, 0.3f, 0.95f},  {1013, 0.8f, 0.4f},
                               {1367, 0.4f, 0.85f}, {1811, 0.7f, 0.45f}, {2339, 0.5f, 0.7f}};

}  // namespace

// Needs a buffer of at least 3 frames; below that the upper limit falls under 1 or wraps round.
float ModulatedDelay::offset() const {
    const auto len = std::uint32_t(buf.size());
    return std::clamp(std::sin(phase) * depth + float(base_len), 1.0f, float(len - 2));
}

// `pos` is the next slot to be written, so a delay of 1 is the newest sample. With len 10, pos 1
// and m 3.25, i is 3, ia wraps to 8 and ib is 7, giving 0.75 * buf[8] + 0.25 * buf[7].
float ModulatedDelay::read_at(float m) const {
    const auto len = std::uint32_t(buf.size());
    const auto i = std::uint32_t(m);
    const float w = m - float(i);
    // i lies in [1, len - 2], so one wrap at most: no division per read.
    const std::uint32_t ia = pos >= i ? pos - i : pos + len - i;
    const std::uint32_t ib = ia == 0 ? len - 1 : ia - 1;
    return (1.0f - w) * buf[ia] + w * buf[ib];
}

void ModulatedDelay::advance_modulation() {
    phase += phase_inc;
    // One subtraction is enough, since a step is a tiny part of a turn. Left to grow, the phase
    // would lose precision in float and the modulation would turn uneven.
    if (phase > kTwoPi) phase -= kTwoPi;
}

LateFDN::LateFDN(float fc, float decay_time_l, float decay_time_r)
    : fc(fc), decay_time_l(decay_time_l), decay_time_r(decay_time_r) {
    for (std::size_t k = 0; k < 8; ++k) {
        delays[k] = ModulatedDelay(kLines[k].frames, kLines[k].base_len, kTwoPi * kLines[k].rate_hz / 44100.0f, 8.0f);
        damping[k] = OnePole::from_fc(fc);
    }
    // Has to follow the loop above, because the gains depend on each line's base_len.
    set_decay_times(decay_time_l, decay_time_r);
    for (std::size_t i = 0; i < 3; ++i) {
        out_allpasses_l[i] = AllPass(kOutLeft[i], 0.7f);
        out_allpasses_r[i] = AllPass(kOutRight[i], 0.7f);
    }
}

// The mixing step couples all eight lines, so each decay time also colours the other side's tail.
void LateFDN::set_decay_times(float left, float right) {
    decay_time_l = left;
    decay_time_r = right;
    for (std::size_t k = 0; k < 8; ++k)
        feedback_gain[k] = feedback_for_60db(delays[k].base_len, k % 2 == 0 ? left : right);
}

// The phase step is in radians per sample: 2.1371381e-5 * 44100 / 2π is 0.15 turns a second.
ModulatedAllPass StereoReverb::diffuser_1() { return {127, 113, 0.7f, 2.1371381e-5f, 12.0f}; }
ModulatedAllPass StereoReverb::diffuser_2() { return {208, 197, 0.7f, 2.7996508e-5f, 8.4f}; }

// The modulation phases start again from 0 too. pre_delay_samples needs no rebuild, as process()
// reads it on every call.
void StereoReverb::rebuild() {
    pre_delay = PreDelay{};
    diff_mod = diffuser_1();
    diff_mod2 = diffuser_2();
    late = LateFDN(fc, decay_time_l, decay_time_r);
}

namespace {

// Negative zero counts as zero and NaN as non-zero. The loop has no early exit, which leaves it
// free to be vectorised.
bool all_zero(const std::vector<float>& v) {
    unsigned nonzero = 0;
    for (const float x : v) nonzero |= unsigned(x != 0.0f);
    return nonzero == 0;
}

bool finite_line(const ModulatedDelay& d) {
    return std::isfinite(d.phase) && std::isfinite(d.phase_inc) && std::isfinite(d.depth) && d.buf.size() >= 3;
}

std::uint32_t moved_on(std::uint32_t pos, std::size_t frames, std::size_t size) {
    // Reducing `frames` first keeps the sum small. From pos 1100 in a line of 1119, 2300 frames
    // leave a remainder of 62, and 1162 wraps to 43.
    return std::uint32_t((pos + frames % size) % size);
}

void pass_modulated(ModulatedDelay& d, std::size_t frames) {
    d.pos = moved_on(d.pos, frames, d.buf.size());
    // Stepped one by one and not multiplied out, so that the phase gets the same float rounding as
    // in process().
    for (std::size_t i = 0; i < frames; ++i) d.advance_modulation();
}

void pass_all_pass(AllPass& ap, std::size_t frames) {
    ap.delay_line.pos = moved_on(ap.delay_line.pos, frames, ap.delay_line.samples.size());
}

}  // namespace

bool StereoReverb::at_rest() const {
    bool ok = std::isfinite(dry) && std::isfinite(wet_l) && std::isfinite(wet_r) && std::isfinite(early_wet_l) &&
              std::isfinite(early_wet_r) && all_zero(pre_delay.buf);
    for (const ModulatedAllPass* d : {&diff_mod, &diff_mod2})
        ok = ok && std::isfinite(d->gain) && finite_line(d->line) && all_zero(d->line.buf);
    for (std::size_t k = 0; k < 8 && ok; ++k) {
        const OnePole& p = late.damping[k];
        ok = finite_line(late.delays[k]) && all_zero(late.delays[k].buf) && std::isfinite(late.feedback_gain[k]) &&
             std::isfinite(p.a0) && std::isfinite(p.b1) && p.last == 0.0f;
    }
    for (const auto* side : {&late.out_allpasses_l, &late.out_allpasses_r})
        for (const AllPass& ap : *side)
            ok = ok && std::isfinite(ap.gain) && ap.delay_line.last == 0.0f && !ap.delay_line.samples.empty() &&
                 all_zero(ap.delay_line.samples);
    return ok;
}

// Meant for when at_rest() holds: the contents are not touched, so a line that still held sound
// would keep it at the wrong age.
void StereoReverb::pass_silence(std::size_t frames) {
    pre_delay.pos = moved_on(pre_delay.pos, frames, PreDelay::kFrames);
    pass_modulated(diff_mod.line, frames);
    pass_modulated(diff_mod2.line, frames);
    for (ModulatedDelay& d : late.delays) pass_modulated(d, frames);
    for (AllPass& ap : late.out_allpasses_l) pass_all_pass(ap, frames);
    for (AllPass& ap : late.out_allpasses_r) pass_all_pass(ap, frames);
}

void StereoReverb::process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
    const std::size_t m = std::min(in.size(), out.size());
    const std::uint32_t direct = PreDelay::reduced(pre_delay_samples);
    std::uint32_t taps[6];
    for (std::size_t t = 0; t < 6; ++t) taps[t] = PreDelay::reduced(pre_delay_samples + kEarlyTaps[t].delay);
    // The ten lines' read offsets of a chunk, worked out before its samples:
    // independent sines pipeline, where one per read would wait on the last.
    constexpr std::size_t kChunk = 128;
    float offsets[10][kChunk];
    auto plan = [&](ModulatedDelay& line, float* into, std::size_t n) {
        for (std::size_t j = 0; j < n; ++j) {
            // The offset is taken before the phase moves on, in the same order as
            // ModulatedAllPass::feed().
            into[j] = line.offset();
            line.advance_modulation();
        }
    };
    for (std::size_t begin = 0; begin < m; begin += kChunk) {
        const std::size_t n = std::min(kChunk, m - begin);
        // Rows 0 to 7 belong to the network's lines, 8 and 9 to the diffusers.
        plan(diff_mod.line, offsets[8], n);
        plan(diff_mod2.line, offsets[9], n);
        for (std::size_t k = 0; k < 8; ++k) plan(late.delays[k], offsets[k], n);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = begin + j;
            const auto [xl, xr] = in[i];
            pre_delay.write((xl + xr) * 0.5f);
            const float xp = pre_delay.read_reduced(direct);

            float early_l = 0.0f, early_r = 0.0f;
            for (std::size_t t = 0; t < 6; ++t) {
                const float s = pre_delay.read_reduced(taps[t]);
                early_l += s * kEarlyTaps[t].left;
                early_r += s * kEarlyTaps[t].right;
            }
            early_l /= 6.0f;
            early_r /= 6.0f;

            const float xd = diff_mod2.feed_at(diff_mod.feed_at(xp, offsets[8][j]), offsets[9][j]);

            std::array<float, 8> h;
            float sum = 0.0f;
            // All eight lines are read before any is written, since the mix needs the sum of them
            // all.
            for (std::size_t k = 0; k < 8; ++k) {
                h[k] = late.delays[k].read_at(offsets[k][j]);
                sum += h[k];
            }
            // The factor is 2 / 8, which makes the mix keep the energy: a lone 1 becomes 0.75 and
            // seven times -0.25, and 0.5625 + 7 * 0.0625 = 1. Decay therefore comes from the
            // damping and feedback gains alone; another number of lines needs another factor.
            for (float& v : h) v -= 0.25f * sum;
            for (std::size_t k = 0; k < 8; ++k) {
                const float y = late.damping[k].feed(h[k]);
                const float input = k % 2 == 0 ? 0.05f * xd : -0.05f * xd;
                late.delays[k].push(y * late.feedback_gain[k] + input);
            }

            // Taken after the mix but before damping and feedback gain, which act only on what
            // goes round again.
            float late_l = 0.35f * (h[0] + h[2] + h[4] + h[6]);
            float late_r = 0.35f * (h[1] + h[3] + h[5] + h[7]);
            for (AllPass& ap : late.out_allpasses_l) late_l = ap.feed(late_l);
            for (AllPass& ap : late.out_allpasses_r) late_r = ap.feed(late_r);

            out[i] = {dry * xl + early_wet_l * 2.67f * early_l + wet_l * late_l,
                      dry * xr + early_wet_r * 2.67f * early_r + wet_r * late_r};
        }
    }
}

}  // namespace quarn_sound
