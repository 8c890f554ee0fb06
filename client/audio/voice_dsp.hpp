#pragma once
// Voice signal processing: the capture's mono mix, resampler and band
// limits, the receive side's band filter of positional voice, and the
// per-speaker auto-level.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace client::voice_dsp {

inline constexpr std::size_t FRAME_SAMPLES = 960;
inline constexpr std::uint32_t VOICE_RATE = 48000;

// Transposed direct form II, f32 coefficients (a0 = 1).
struct Biquad {
    float b0, b1, b2, a1, a2;
    float z1 = 0.0f;
    float z2 = 0.0f;

    float process(float x) {
        const float y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Butterworth sections at 48 kHz.
inline Biquad capture_high_pass() { return {0.98621196f, -1.9724239f, 0.98621196f, -1.9722338f, 0.97261399f}; }
inline Biquad capture_low_pass() { return {0.2201947f, 0.44038942f, 0.2201947f, -0.30756626f, 0.18834515f}; }
inline Biquad weighting_high_pass() { return {0.96365279f, -1.9273056f, 0.96365279f, -1.9259839f, 0.92862713f}; }
inline Biquad weighting_low_pass() { return {0.029954594f, 0.059909187f, 0.029954594f, -1.4542435f, 0.57406193f}; }

// f32 to i16: clamp to [-32768, 32767], truncate towards zero.
std::int16_t saturate_i16(float x);

// Interleaved device samples to mono i16 (appended to `out`). A trailing
// partial frame is ignored; 0 or 1 channels pass sample by sample.
void mono_from_f32(std::span<const float> in, std::size_t channels, std::vector<std::int16_t>& out);
void mono_from_i16(std::span<const std::int16_t> in, std::size_t channels, std::vector<std::int16_t>& out);
void mono_from_u16(std::span<const std::uint16_t> in, std::size_t channels, std::vector<std::int16_t>& out);

// Linear interpolation with an integer phase; continuous across blocks.
struct Resampler {
    std::uint64_t phase = 0;
    std::uint32_t input_rate = VOICE_RATE;
    std::uint32_t output_rate = VOICE_RATE;
    std::int16_t previous_sample = 0;

    // Appends the resampled block to `out`.
    void process(std::span<const std::int16_t> block, std::vector<std::int16_t>& out);
};

// The positional channel's band (1.5 to 2.5 kHz, direct form I, x6) over the
// stream's eight history values.
void spatial_band(std::array<float, 8>& state, std::span<std::int16_t> frame);

// The per-speaker leveller.
struct AutoLevel {
    std::array<float, 4> peak_history{};
    std::size_t peak_index = 0;
    Biquad weighting_high_pass = voice_dsp::weighting_high_pass();
    Biquad weighting_low_pass = voice_dsp::weighting_low_pass();
    float target_dbfs = -24.0f;
    float halflife_s = 5.0f;
    float mean_square = 0.0f;
    float envelope_coefficient = 0.0f;
    std::uint32_t voiced_frames = 0;
    float current_gain = 1.0f;
    float target_gain = 1.0f;

    static AutoLevel create(float target_dbfs, float halflife_s);
    // Levels one frame in place; `coefficient` is envelope_coefficient(the
    // current half-life setting).
    void level(std::span<std::int16_t> frame, float target_dbfs_setting, float halflife_setting, float coefficient);
};

// Per-sample smoothing of the mean square for a half-life in seconds.
float envelope_coefficient(float halflife_s);

}  // namespace client::voice_dsp
