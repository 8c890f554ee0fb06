/*
 * Holds the bus's peaks down with one gain per frame, worked out from the louder channel and
 * shared by both, so limiting does not pull the stereo image aside. The envelope lives in the
 * effect between calls, so blocks have to come in order, while their size makes no difference.
 * process() reads the derived coefficients and not the times or the make-up level, so a change to
 * those is heard only after update_coefficients(). soft_clip() comes last and bounds what slips
 * through while the envelope is still rising.
 */
#include "sound/effects/limiter.hpp"

#include <algorithm>
#include <cmath>

#include "foundation/log/fatal.hpp"

namespace quarn_sound {

namespace {

// Gets the sample both before and after the input gain, so the message shows whether the input or
// the gain made it non-finite.
[[noreturn]] void non_finite(const LimiterEffect& l, StereoFrame in, float driven_l, float driven_r) {
    quarn::invariant_failed(
        "Limiter::render: non-finite sample at the bus output — in_l={} in_r={} driven_l={} driven_r={} "
        "input_gain_lin={} envelope={}. Some upstream source is producing NaN/Inf. Likely culprits: HRTF spatializer "
        "with zero listener-source distance (spawn at exact listener position), pitch=0 on a 3D source, distance "
        "attenuation with radius=0 on a SoundClassConfig, voice-decoder buffer underrun feeding stale/garbage "
        "samples, or the spatial_blend_factor sync patch (quarn-impl-patch sync_to_sound) being absent so a "
        "nominally-2D source got HRTF'd at distance 0.",
        sample_text(in.first), sample_text(in.second), sample_text(driven_l), sample_text(driven_r),
        sample_text(l.input_gain_lin), sample_text(l.envelope));
}

}  // namespace

float soft_clip(float y) {
    const float a = std::abs(y);
    if (a <= 0.9f) return y;
    const float bent = 0.9f + 0.08855301f * std::tanh((a - 0.9f) / 0.08855301f);
    return y < 0.0f ? -bent : bent;
}

// A time of 0 gives exp(-inf) = 0, and the envelope then jumps straight to each peak.
void LimiterEffect::update_coefficients() {
    attack_coeff = std::exp(-1.0f / (attack_secs * 44100.0f));
    release_coeff = std::exp(-1.0f / (release_secs * 44100.0f));
    makeup_lin = std::pow(10.0f, makeup_db / 20.0f);
}

// Threshold, ratio and knee are not asked about: with a zero envelope process() never evaluates
// the gain curve.
bool LimiterEffect::at_rest() const {
    // Silence keeps a zero envelope and gives soft_clip(0 × make-up); the
    // peaks seen stay as they are while they are not negative.
    return envelope == 0.0f && std::isfinite(input_gain_lin) && std::isfinite(attack_coeff) &&
           std::isfinite(release_coeff) && std::isfinite(makeup_lin) && peak_input_seen >= 0.0f &&
           peak_reduction_db_seen >= 0.0f;
}

void LimiterEffect::process(std::span<const StereoFrame> in, std::span<StereoFrame> out) {
    const std::size_t m = std::min(in.size(), out.size());
    const float half = knee_db * 0.5f;
    // At ratio 20 this is -0.95: an envelope 10 dB over the threshold is turned down by 9.5 dB.
    const float slope = 1.0f / ratio - 1.0f;
    const float knee = std::max(knee_db, 1e-6f);
    // Under the knee the reduction is 0 dB and its gain exactly 1: an
    // envelope 1 dB below the knee's foot needs neither log nor power.
    const float knee_foot = std::pow(10.0f, (threshold_db - std::abs(half) - 1.0f) / 20.0f);
    for (std::size_t i = 0; i < m; ++i) {
        const float l = in[i].first * input_gain_lin;
        const float r = in[i].second * input_gain_lin;
        if (!std::isfinite(l) || !std::isfinite(r)) non_finite(*this, in[i], l, r);
        const float peak = std::max(std::abs(l), std::abs(r));
        if (peak > peak_input_seen) peak_input_seen = peak;
        const float c = peak > envelope ? attack_coeff : release_coeff;
        envelope = envelope * c + (1.0f - c) * peak;
        float gdb = 0.0f;
        if (envelope > 1e-8f && envelope >= knee_foot) {
            const float over = 20.0f * std::log10(envelope) - threshold_db;
            // The knee's parabola meets this line at over == half, where both give slope * half.
            // With the default settings, an envelope exactly at the threshold gets -0.95 * 3 * 3 /
            // 12, about -0.71 dB.
            if (over >= half) gdb = slope * over;
            else if (over > -half) gdb = slope * (over + half) * (over + half) / (2.0f * knee);
        }
        if (-gdb > peak_reduction_db_seen) peak_reduction_db_seen = -gdb;
        const float g = gdb == 0.0f ? makeup_lin : std::pow(10.0f, gdb / 20.0f) * makeup_lin;
        out[i] = {soft_clip(l * g), soft_clip(r * g)};
    }
}

}  // namespace quarn_sound
