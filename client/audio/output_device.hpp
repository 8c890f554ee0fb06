#pragma once
// The game's audio output: the sound engine's 44,100 Hz stereo blocks,
// pulled on the device thread, resampled linearly to the device rate and
// written in the device's format.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "client/audio/audio_device.hpp"
#include "client/audio/audio_output.hpp"
#include "engine/core/clock.hpp"
#include "sound/sound_engine.hpp"

namespace client::audio::output_device {

inline constexpr std::size_t ENGINE_BLOCK_FRAMES = 2052;
inline constexpr std::size_t BLOCK_RESERVE_FRAMES = 8192;
inline constexpr std::uint32_t ENGINE_RATE = 44100;

struct GameAudioOutputError {
    struct NoDevice {};
    struct ConfigQuery {
        std::string text;
    };
    struct StreamBuild {
        std::string text;
    };
    struct StreamStart {
        std::string text;
    };
    std::variant<NoDevice, ConfigQuery, StreamBuild, StreamStart> value;

    std::string display() const;
};

struct OutputState {
    std::vector<quarn_sound::StereoFrame> block;
    std::size_t read_index = 0;
    std::uint64_t phase = 0;
    quarn_sound::StereoFrame previous_frame{};
    quarn_sound::StereoFrame next_frame{};
    std::uint32_t source_rate = ENGINE_RATE;
    std::uint32_t device_rate = ENGINE_RATE;
    bool primed = false;
    quarn_sound::SoundEngine engine;
    std::size_t channels = 2;

    OutputState(quarn_sound::SoundEngine engine, std::uint32_t device_rate, std::size_t channels);

    quarn_sound::StereoFrame next_device_sample();
    // As `frames` calls of next_device_sample whose samples nobody reads:
    // the same renders and the same state after, without the arithmetic.
    void skip_device_samples(std::size_t frames);
    // Fills an interleaved device buffer of `samples` samples.
    void fill(SampleFormat format, void* data, std::size_t samples);
};

quarn_sound::StereoFrame pull_one_quarn_sample(const quarn_sound::SoundEngine& engine,
                                               std::vector<quarn_sound::StereoFrame>& block, std::size_t& read_index);

// Clamped to [-1, 1], times 32767, truncated; not-a-number gives 0.
std::int16_t to_i16(float x);

std::expected<GameAudioOutput, GameAudioOutputError> start(AudioHost& host, const quarn_sound::SoundEngine& engine,
                                                           const std::optional<std::string>& device_name);

// With no sound, in place of a device: the engine is pulled on the caller's
// thread as a 48 kHz stereo f32 device with 2048-frame buffers pulls it (one
// buffer once the clock reaches its start), and the samples are dropped. So
// the sources move on as they would on a device, and no device is opened.
class PacedStream final : public AudioStream {
public:
    static constexpr std::uint32_t RATE = 48'000;
    static constexpr std::size_t BUFFER_FRAMES = 2048;

    explicit PacedStream(quarn_sound::SoundEngine engine);
    // Playing again starts a new run of buffers at the next pump, as a
    // device resumed does.
    std::expected<void, std::string> play() override;
    std::expected<void, std::string> pause() override;
    // Pulls every buffer due by `now` while playing.
    void pump(quarn::Instant now);

private:
    OutputState state_;
    bool playing_ = false;
    std::optional<quarn::Instant> start_;
    std::uint64_t buffers_done_ = 0;
};

inline constexpr std::string_view PACED_OUTPUT_NAME = "none (no sound)";

// A playing paced output of `engine`.
GameAudioOutput start_paced(const quarn_sound::SoundEngine& engine);
// Pulls what a paced output owes by `now`; a device output runs on its own.
void pump(GameAudioOutput& output, quarn::Instant now);

// Raw output device names, deduplicated by card.
std::vector<std::string> enumerate_output_devices(AudioHost& host);
std::string resolve_pretty(const std::string& raw);
std::string clean_description(std::string_view text);
void log_output_devices(AudioHost& host);

}  // namespace client::audio::output_device
