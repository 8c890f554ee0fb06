/*
 * Synthesises the sound clips in code and encodes them as mono Ogg Vorbis. A table row picks one
 * of two paths in build_game_sound: with a NaN peak, a noisy or tonal shape is scaled to the
 * target level and encoded once; with a real peak, a plainer sine is encoded, decoded and rescaled
 * until the decoded peak lands on the asked level. Both paths start from a waveform normalised to
 * peak 1, so a level in decibels turns straight into a scale factor. Noise is seeded from the
 * stem, which keeps output repeatable.
 */
#include "tools/datagen/sound/game_sounds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/log/fatal.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/decoder/data_source.hpp"
#include "tools/datagen/sound/ogg_vorbis.hpp"

namespace datagen {

namespace {

// The .def file expands to one initialiser per row, so its columns must stay in this order, which
// is also the member order of SoundStem.
#define SOUND_STEM(folder, stem, target, kind, peak) SoundStem{folder, stem, target, SoundKind::kind, peak},
constexpr SoundStem STEMS[] = {
#include "tools/datagen/sound/sound_stems.def"
};
#undef SOUND_STEM

// Low, so that 408 files stay small and quick to make.
constexpr long SAMPLE_RATE = 11'025;
constexpr float QUALITY = 0.2f;
// Finer coding keeps a levelled file's peak where it was put.
constexpr float EXACT_QUALITY = 1.0f;
// Bounds the encodes spent on one file. The first CORRECTING_PASSES results steer by their
// measured error; later ones step around the best scale.
constexpr int MAX_LEVELLING_PASSES = 16;
constexpr int CORRECTING_PASSES = 4;
constexpr float SWEEP_STEP_DB = 0.004f;
// Ends the search early. It is tighter than PEAK_TOLERANCE_DB, so a search that runs out of passes
// can still end with an acceptable file.
constexpr float CLOSE_ENOUGH_DB = 0.02f;

// FNV-1a hash of the seed feeding a 32-bit xorshift generator. The folder takes no part in the
// seed, so rows with the same stem and kind share a waveform.
struct Rng {
    std::uint32_t state;
    explicit Rng(std::string_view seed) : state(2166136261u) {
        for (char c : seed) state = (state ^ std::uint8_t(c)) * 16777619u;
        // Xorshift never leaves zero, so a zero hash would give a constant stream.
        if (state == 0) state = 1;
    }
    // In [-1, 1).
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 24 bits fit a float exactly: 0 maps to -1, and 2^24 - 1 to just under 1.
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

float seconds_of(SoundKind kind) {
    switch (kind) {
        case SoundKind::Blast: return 0.25f;
        case SoundKind::Click: return 0.08f;
        case SoundKind::Impact: return 0.12f;
        case SoundKind::Step: return 0.1f;
        case SoundKind::Flyby: return 0.25f;
        case SoundKind::Tone: return 0.15f;
        case SoundKind::Ambience: return 0.5f;
    }
    return 0.1f;
}

// A shape with its peak near 1.
std::vector<float> shape(const SoundStem& s) {
    // Truncates to whole samples: a Blast of 0.25 s at 11,025 Hz gives 2756.
    const std::size_t n = std::size_t(seconds_of(s.kind) * float(SAMPLE_RATE));
    std::vector<float> out(n);
    Rng rng(s.stem);
    const double rate = double(SAMPLE_RATE);
    // Reads the seeded state before the first next(), so pitch is a fixed 200 to 799 Hz for a
    // given stem.
    const double pitch = 200.0 + double(rng.state % 600);
    float low = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const float noise = rng.next();
        // One-pole low-pass: low moves a fifth of the way to the new noise value, leaving the
        // duller rumble that Impact and Step lean on.
        low += 0.2f * (noise - low);
        float v = 0.0f;
        switch (s.kind) {
            case SoundKind::Blast: v = (0.7f * noise + 0.6f * low) * float(std::exp(-t * 14.0)); break;
            case SoundKind::Click:
                v = (0.5f * noise + 0.5f * float(std::sin(2.0 * std::numbers::pi * pitch * 3.0 * t))) *
                    float(std::exp(-t * 60.0));
                break;
            case SoundKind::Impact: v = (0.4f * noise + 0.8f * low) * float(std::exp(-t * 35.0)); break;
            case SoundKind::Step: v = low * 1.5f * float(std::exp(-t * 45.0)); break;
            case SoundKind::Flyby: {
                // Since f is multiplied by t again below, the heard frequency is the slope of f *
                // t and falls twice as fast as f: from 2 * pitch at the start to zero at 0.25 s.
                // Both 0.25 constants must match the Flyby length in seconds_of, or the half-sine
                // envelope no longer closes at the end.
                const double f = pitch * 2.0 * (1.0 - 0.5 * t / 0.25);
                v = float(std::sin(2.0 * std::numbers::pi * f * t)) * float(std::sin(std::numbers::pi * t / 0.25)) *
                    (0.8f + 0.2f * noise);
                break;
            }
            case SoundKind::Tone:
                v = float(std::sin(2.0 * std::numbers::pi * pitch * 2.0 * t)) * float(std::exp(-t * 12.0));
                break;
            case SoundKind::Ambience: v = 0.5f * low + 0.1f * noise; break;
        }
        out[i] = v;
    }
    // Short fades, so that loops and starts do not click.
    const std::size_t fade = std::min<std::size_t>(n / 4, 32);
    for (std::size_t i = 0; i < fade; ++i) {
        const float g = float(i) / float(fade);
        out[i] *= g;
        out[n - 1 - i] *= g;
    }
    // Measured after the fades, which may have lowered the loudest sample; the scale in
    // build_game_sound counts on a peak of 1.
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::abs(v));
    for (float& v : out) v /= peak;
    return out;
}

// A slow sine under a smooth swell: lossy coding keeps its peak within a
// small fraction of a decibel, so levelling converges.
std::vector<float> steady_shape(const SoundStem& s) {
    const std::size_t n = std::size_t(seconds_of(s.kind) * float(SAMPLE_RATE));
    std::vector<float> out(n);
    const double rate = double(SAMPLE_RATE);
    // Stem length picks one of five pitches from 220 to 380 Hz; a stem of 7 characters gets 300
    // Hz.
    const double f = 220.0 + 40.0 * double(s.stem.size() % 5);
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        // Squared below, the swell starts and ends with a flat slope near zero, so this shape
        // needs no separate fades.
        const double swell = std::sin(std::numbers::pi * double(i) / double(n));
        out[i] = float(std::sin(2.0 * std::numbers::pi * f * double(i) / rate) * swell * swell);
        peak = std::max(peak, std::abs(out[i]));
    }
    for (float& v : out) v /= peak;
    return out;
}

// Full scale 1.0 gives 0 dB and 0.5 about -6.02. Zero would give minus infinity, so the caller
// rejects silent files first.
float to_dbfs(float linear) { return 20.0f * std::log10(linear); }

}  // namespace

std::span<const SoundStem> sound_stems() { return STEMS; }

std::string sound_path(const SoundStem& s) {
    return "sounds/" + std::string(s.folder) + "/" + std::string(s.stem) + ".ogg";
}

// A file that decodes to no samples yields 0, not nullopt, so callers must check for both.
std::optional<float> decoded_sample_peak(std::span<const std::uint8_t> bytes) {
    auto buffer = quarn_sound::GenericBuffer::create(
        quarn_sound::DataSource::from_memory(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    if (!buffer) return std::nullopt;
    float peak = 0.0f;
    for (float v : buffer->samples) peak = std::max(peak, std::abs(v));
    return peak;
}

std::vector<std::uint8_t> build_game_sound(const SoundStem& s) {
    const bool exact = !std::isnan(s.peak_dbfs);
    const std::vector<float> unit = exact ? steady_shape(s) : shape(s);
    const float goal_db = exact ? s.peak_dbfs : float(s.target_db);
    // Lossy coding moves the peak, in small steps that do not follow the
    // scale smoothly: correct a few times, then sweep around the best
    // scale, keeping the closest file.
    std::vector<float> scaled(unit.size());
    // Refills the shared buffer from unit on every call, so gains from earlier passes never add
    // up.
    auto encode_at = [&](float scale_db) {
        const float scale = std::pow(10.0f, scale_db / 20.0f);
        std::transform(unit.begin(), unit.end(), scaled.begin(), [scale](float v) { return v * scale; });
        return encode_ogg_vorbis_mono(scaled, SAMPLE_RATE, exact ? EXACT_QUALITY : QUALITY);
    };
    if (!exact) return encode_at(goal_db);
    std::vector<std::uint8_t> best;
    // Infinity lets the first measured file become the best so far.
    float best_error = std::numeric_limits<float>::infinity();
    float best_scale = goal_db;
    float scale_db = goal_db;
    for (int pass = 0; pass < MAX_LEVELLING_PASSES; ++pass) {
        std::vector<std::uint8_t> bytes = encode_at(scale_db);
        const std::optional<float> peak = decoded_sample_peak(bytes);
        if (!peak || *peak <= 0.0f) quarn::invariant_failed("build_game_sound: {} must decode to sound", s.stem);
        const float error_db = to_dbfs(*peak) - goal_db;
        if (std::abs(error_db) < std::abs(best_error)) {
            best_error = error_db;
            best_scale = scale_db;
            best = std::move(bytes);
        }
        if (std::abs(best_error) <= CLOSE_ENOUGH_DB) break;
        const int sweep = pass - CORRECTING_PASSES;
        // A file aimed at -6 dB that decodes at -5.7 has error 0.3, so the next scale is 0.3
        // lower. Once sweep reaches 0, offsets from best_scale alternate: +0.004, -0.004, +0.008,
        // -0.008 and so on. The centre moves whenever a closer file turns up.
        scale_db = sweep < 0 ? scale_db - error_db
                             : best_scale + SWEEP_STEP_DB * float((sweep / 2 + 1) * (sweep % 2 ? -1 : 1));
    }
    if (std::abs(best_error) > PEAK_TOLERANCE_DB)
        quarn::invariant_failed("build_game_sound: {} reaches {} dBFS within {} dB", s.stem, goal_db,
                                PEAK_TOLERANCE_DB);
    return best;
}

}  // namespace datagen
