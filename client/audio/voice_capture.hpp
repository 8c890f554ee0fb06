#pragma once
// Push-to-talk microphone capture: device blocks on the capture thread are
// mixed to mono, resampled to 48 kHz, band-limited, scaled by the input gain
// and cut into 20 ms frames for the main thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/audio/audio_device.hpp"
#include "client/audio/voice_dsp.hpp"
#include "engine/core/clock.hpp"
#include "foundation/sync/channel.hpp"

namespace client {

using VoiceFrameSamples = std::vector<std::int16_t>;

inline constexpr std::size_t CAPTURE_CHANNEL_FRAMES = 12;

struct VoiceCaptureError {
    struct NoInputDevice {};
    struct ConfigQuery {
        std::string text;
    };
    struct StreamBuild {
        std::string text;
    };
    struct StreamStart {
        std::string text;
    };
    std::variant<NoInputDevice, ConfigQuery, StreamBuild, StreamStart> value;

    std::string display() const;
};

// Touched only on the capture thread.
struct CaptureState {
    quarn::BoundedSender<VoiceFrameSamples> frame_sender;
    VoiceFrameSamples frame_samples;
    quarn::Instant last_log;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<std::uint32_t>> gain_milli;
    std::size_t channels = 1;
    voice_dsp::Resampler resampler;
    std::size_t samples_since_log = 0;
    voice_dsp::Biquad high_pass = voice_dsp::capture_high_pass();
    voice_dsp::Biquad low_pass = voice_dsp::capture_low_pass();
    std::uint32_t callbacks_since_log = 0;
    quarn::Clock* clock = nullptr;
    // Scratch of the mono mix and of the resampler.
    std::vector<std::int16_t> mono;
    std::vector<std::int16_t> resampled;

    CaptureState(quarn::BoundedSender<VoiceFrameSamples> sender, std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<std::atomic<std::uint32_t>> gain_milli, std::size_t channels,
                 std::uint32_t device_rate, quarn::Clock& clock);

    // One device block of the given format.
    void on_block(audio::SampleFormat format, const void* data, std::size_t samples);
    void feed(std::span<const std::int16_t> samples);
};

// The gain in thousandths: clamped to [0, 4], not-a-number as 0.
std::uint32_t gain_to_milli(float gain);

// The microphone stream; it cannot be shared, so a copy stops the program.
struct VoiceCapture {
    std::unique_ptr<audio::AudioStream> stream;
    quarn::Receiver<VoiceFrameSamples> frames;
    std::string device_name;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<std::atomic<std::uint32_t>> gain_milli;

    VoiceCapture() = default;
    VoiceCapture(std::unique_ptr<audio::AudioStream> stream, quarn::Receiver<VoiceFrameSamples> frames,
                 std::string device_name, std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<std::atomic<std::uint32_t>> gain_milli);
    VoiceCapture(VoiceCapture&&) noexcept;
    VoiceCapture& operator=(VoiceCapture&&) noexcept;
    VoiceCapture(const VoiceCapture&);
    VoiceCapture& operator=(const VoiceCapture&);
    ~VoiceCapture();

    // Opens the microphone (the default input without a name).
    static std::expected<VoiceCapture, VoiceCaptureError> start(audio::AudioHost& host,
                                                                 const std::optional<std::string>& device,
                                                                 float gain,
                                                                 quarn::Clock& clock = quarn::system_clock());
    // Every frame queued now, without waiting.
    std::vector<VoiceFrameSamples> drain();
    std::string debug_string() const;
};

inline std::string debug_string(const VoiceCapture& c) { return c.debug_string(); }

namespace voice_capture {

std::vector<std::string> enumerate_input_devices(audio::AudioHost& host);
std::string resolve_pretty(const std::string& raw);
std::string clean_description(std::string_view text);
void log_input_devices(audio::AudioHost& host);

}  // namespace voice_capture
}  // namespace client
