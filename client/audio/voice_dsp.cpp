// Voice signal processing (see the header).
#include "client/audio/voice_dsp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace client::voice_dsp {

// Holds the sample arithmetic of the voice path: down-mixing, rate conversion, a fixed band filter
// and automatic levelling. The mixers and the resampler append to the caller's vector, while the
// filter and the leveller rewrite a frame in place. These last two and the resampler carry history
// between blocks, so one state must serve one continuous stream, in order. Float results return
// through saturate_i16(), which maps NaN to 0 because converting NaN to an integer is undefined.
std::int16_t saturate_i16(float x) {
    if (std::isnan(x)) return 0;
    return std::int16_t(std::clamp(x, -32768.0f, 32767.0f));
}

void mono_from_f32(std::span<const float> in, std::size_t channels, std::vector<std::int16_t>& out) {
    const auto conv = [](float x) { return saturate_i16(std::clamp(x, -1.0f, 1.0f) * 32767.0f); };
    if (channels <= 1) {
        for (float x : in) out.push_back(conv(x));
        return;
    }
    for (std::size_t i = 0; i + channels <= in.size(); i += channels) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += in[i + c];
        out.push_back(conv(sum / float(channels)));
    }
}

void mono_from_i16(std::span<const std::int16_t> in, std::size_t channels, std::vector<std::int16_t>& out) {
    if (channels <= 1) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    for (std::size_t i = 0; i + channels <= in.size(); i += channels) {
        // Summing in 32 bits avoids overflow: 30000 and 20000 add to 50000 and average to 25000.
        std::int32_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += in[i + c];
        out.push_back(std::int16_t(sum / std::int32_t(channels)));
    }
}

void mono_from_u16(std::span<const std::uint16_t> in, std::size_t channels, std::vector<std::int16_t>& out) {
    // Moves the unsigned midpoint to zero: 0 becomes -32768, 32768 becomes 0 and 65535 becomes
    // 32767.
    const auto flip = [](std::uint32_t v) { return std::int16_t(std::int32_t(v) - 32768); };
    if (channels <= 1) {
        for (std::uint16_t x : in) out.push_back(flip(x));
        return;
    }
    for (std::size_t i = 0; i + channels <= in.size(); i += channels) {
        std::uint32_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += in[i + c];
        out.push_back(flip(sum / std::uint32_t(channels)));
    }
}

void Resampler::process(std::span<const std::int16_t> block, std::vector<std::int16_t>& out) {
    if (input_rate == output_rate) {
        out.insert(out.end(), block.begin(), block.end());
        if (!block.empty()) previous_sample = block.back();
        return;
    }
    for (const std::int16_t s : block) {
        // phase is the position between previous_sample and s, in units of 1/output_rate. From
        // 24000 to 48000 Hz it takes 0 and 24000, so an input yields the previous sample, then the
        // midpoint. input_rate must not be 0, or this loop has no end.
        while (phase < output_rate) {
            const float t = float(phase) / float(output_rate);
            out.push_back(saturate_i16(t * float(s) + (1.0f - t) * float(previous_sample)));
            phase += input_rate;
        }
        phase -= output_rate;
        previous_sample = s;
    }
}

void spatial_band(std::array<float, 8>& st, std::span<std::int16_t> frame) {
    // Per section: x1, x2, y1, y2.
    constexpr float HP[5] = {0.87034f, -1.74067f, 0.87034f, -1.72378f, 0.75756f};
    constexpr float LP[5] = {0.02162f, 0.04325f, 0.02162f, -1.54313f, 0.62963f};
    const auto section = [](const float (&k)[5], float* h, float x) {
        const float y = k[0] * x + k[1] * h[0] + k[2] * h[1] - k[3] * h[2] - k[4] * h[3];
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    };
    for (std::int16_t& s : frame) {
        // The first four state values belong to the high-pass, the last four to the low-pass.
        const float hp = section(HP, st.data(), float(s));
        const float lp = section(LP, st.data() + 4, hp);
        s = saturate_i16(lp * 6.0f);
    }
}

float envelope_coefficient(float halflife_s) {
    // After one half-life, half of the old value is left; 5 s gives about 2.9e-6 per sample. The 1
    // ms floor keeps the divisor above zero.
    return 1.0f - std::pow(2.0f, -1.0f / (std::max(halflife_s, 0.001f) * 48000.0f));
}

AutoLevel AutoLevel::create(float target_dbfs, float halflife_s) {
    AutoLevel a;
    a.target_dbfs = target_dbfs;
    a.halflife_s = halflife_s;
    a.envelope_coefficient = voice_dsp::envelope_coefficient(halflife_s);
    return a;
}

void AutoLevel::level(std::span<std::int16_t> frame, float target_setting, float halflife_setting, float coefficient) {
    constexpr float EPS = 1.1920929e-7f;
    // 1: settings.
    target_dbfs = target_setting;
    if (std::fabs(halflife_setting - halflife_s) > EPS) {
        halflife_s = halflife_setting;
        envelope_coefficient = coefficient;
    }
    // 2: measurement.
    float sum = 0.0f;
    float peak = 0.0f;
    for (const std::int16_t s : frame) {
        const float x = float(s) * (1.0f / 32768.0f);
        // Loudness is measured on the weighted signal, the peak on the unweighted sample, since
        // that is what gets amplified.
        const float w = weighting_low_pass.process(weighting_high_pass.process(x));
        sum += w * w;
        peak = std::max(peak, std::fabs(x));
        mean_square += (w * w - mean_square) * envelope_coefficient;
    }
    // 3: voiced frames.
    const float frame_ms = sum / float(FRAME_SAMPLES);
    if (frame_ms > 0.0f && 20.0f * std::log10(std::sqrt(frame_ms)) > -50.0f &&
        voiced_frames != std::numeric_limits<std::uint32_t>::max())
        ++voiced_frames;
    // 4: peak history.
    peak_history[peak_index] = peak;
    peak_index = (peak_index + 1) % 4;
    // 5-6: level and gain.
    const float level_db = mean_square > 0.0f ? 20.0f * std::log10(std::sqrt(mean_square)) : -120.0f;
    // The gain stays at 0 dB until 20 voiced frames (400 ms) are measured. Then a level of -40 dB
    // against a target of -24 gives +16 dB.
    float gain_db = voiced_frames < 20 ? 0.0f : target_dbfs - level_db;
    gain_db = std::clamp(gain_db, -12.0f, 18.0f);
    // 7: peak limit.
    float p = 0.0f;
    for (float h : peak_history) p = std::max(p, std::max(h, 0.0f));
    // A recent peak of 0.5 is -6.02 dB, so +16 dB would reach +9.98 and is cut to +5.02.
    if (p > 0.0f && 20.0f * std::log10(p) + gain_db > -1.0f) gain_db = -1.0f - 20.0f * std::log10(p);
    // 8-9: glide towards the target gain.
    target_gain = std::pow(10.0f, gain_db / 20.0f);
    for (std::int16_t& s : frame) {
        // A frame of 960 samples closes about 0.7 % of the distance to target_gain, so the gain
        // takes seconds to settle.
        current_gain += (target_gain - current_gain) * 7.2e-6f;
        s = saturate_i16(float(s) * current_gain);
    }
    // 10: soft clip at -1 dBFS.
    constexpr float CEIL = 0.8912509f;
    // tanh is nearly linear for quiet samples and bends loud ones: full scale comes out near 0.72.
    for (std::int16_t& s : frame) s = saturate_i16(std::tanh((float(s) / 32768.0f) / CEIL) * CEIL * 32768.0f);
}

}  // namespace client::voice_dsp
