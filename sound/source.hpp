#pragma once
// One playable sound of a sound context: the buffer it reads, where it is in
// it, and its playback and spatial settings. Touched only under the
// context's lock; the buffer's own lock is taken inside and released before
// each operation returns.
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "foundation/visit/visit_field.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/dsp/biquad.hpp"
#include "sound/dsp/frame.hpp"
#include "sound/error.hpp"

namespace quarn_sound {

namespace source {
enum class Status : std::uint32_t { Stopped, Playing, Paused };
std::string_view to_string(Status status);
}  // namespace source

}  // namespace quarn_sound

template <>
struct quarn::EnumInfo<quarn_sound::source::Status> {
    static constexpr std::string_view name = "Status";
    static constexpr std::uint32_t count = 3;
};

namespace quarn_sound {

class SoundSource {
public:
    SoundSource() = default;

    // Attaches (or with none detaches) a buffer and returns the one attached
    // before. The new buffer must be loaded, hold sound data with a non-zero
    // duration and, when streaming, be free; otherwise nothing changes and
    // the old buffer keeps its claim.
    std::expected<std::optional<SoundBufferResource>, SoundError> set_buffer(std::optional<SoundBufferResource> buffer);
    const std::optional<SoundBufferResource>& buffer() const { return buffer_.handle; }

    // Seeks; a time at or past the end of the sound stops the source.
    void set_playback_time(std::chrono::nanoseconds time);
    void play() { status = source::Status::Playing; }
    void pause() { status = source::Status::Paused; }
    // Stopped, positions 0, an attached stream rewound.
    std::expected<void, SoundError> stop();

    void set_pitch(double value);
    void set_gain(float value) { gain = value; }
    void set_panning(float value);
    void set_spatial_blend(float value);
    void set_looping(bool value) { looping = value; }
    void set_radius(float value) { radius = value; }
    void set_max_distance(float value) { max_distance = value; }
    void set_rolloff_factor(float value) { rolloff_factor = value; }
    void set_reverb_send(float value);
    void set_lowpass_cutoff_hz(float value);
    void set_bus(std::string value) { bus = std::move(value); }

    // Fills `frame_samples` with exactly `frame_count` frames read from the
    // buffer at the source's pitch, advancing the positions; at the end of a
    // non-looping sound the source stops and the rest is silence.
    void read_frames(std::size_t frame_count);

    template <class D>
    void describe(D& d);
    std::string debug_text() const;

    std::string name;
    // Frames inside the buffer's current samples (a streaming block).
    double buf_read_pos = 0.0;
    // Frames from the start of the sound.
    double playback_pos = 0.0;
    // +1 feeds only the left channel, -1 only the right.
    float panning = 0.0f;
    double pitch = 1.0;
    float gain = 1.0f;
    bool looping = false;
    float spatial_blend = 1.0f;
    // Buffer rate / engine rate.
    double resampling_multiplier = 1.0;
    source::Status status = source::Status::Stopped;
    std::string bus = "Master";
    // The mixer removes the source once it is stopped.
    bool play_once = false;
    // Mixer state of the previous block.
    std::optional<float> last_left_gain;
    std::optional<float> last_right_gain;
    std::optional<float> last_aux_left_gain;
    std::optional<float> last_aux_right_gain;
    std::vector<StereoFrame> frame_samples;
    StereoFrame prev_buffer_sample{0.0f, 0.0f};
    float radius = 1.0f;
    glm::vec3 position{0.0f};
    float max_distance = std::numeric_limits<float>::max();
    float rolloff_factor = 1.0f;
    float reverb_send = 1.0f;
    // Hertz; infinity is no filtering.
    float lowpass_cutoff_hz = std::numeric_limits<float>::infinity();
    Biquad lpf_l;
    Biquad lpf_r;
    // NaN forces tuning on first use.
    float lpf_tuned_cutoff_hz = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> prev_left_samples;
    std::vector<float> prev_right_samples;
    glm::vec3 prev_sampling_vector{0.0f, 0.0f, 1.0f};
    std::optional<float> prev_distance_gain;

private:
    // The attached buffer. Dropping it gives back the source's claim on a
    // streaming buffer; a copy (a copied context) shares the resource
    // without a claim of its own, so it never gives back another's.
    struct Attached {
        std::optional<SoundBufferResource> handle;
        bool claimed = false;

        Attached() = default;
        Attached(const Attached& other) : handle(other.handle) {}
        Attached& operator=(const Attached& other);
        Attached(Attached&& other) noexcept
            : handle(std::exchange(other.handle, std::nullopt)), claimed(std::exchange(other.claimed, false)) {}
        Attached& operator=(Attached&& other) noexcept;
        ~Attached() { release(); }
        void release();
    };
    Attached buffer_;
};

// Gives back one claim on a streaming buffer (never below 0).
void release_streaming_claim(const SoundBufferResource& buffer);

template <class D>
void SoundSource::describe(D& d) {
    using namespace quarn::meta;
    d.type("quarn_sound::source::SoundSource");
    d.field("name", name);
    d.field("buffer", buffer_.handle,
            Setter{[this](std::optional<SoundBufferResource> b) { (void)set_buffer(std::move(b)); }});
    d.field("buf_read_pos", buf_read_pos);
    d.field("playback_pos", playback_pos);
    d.field("panning", panning, Setter{[this](float v) { set_panning(v); }});
    d.field("pitch", pitch, Setter{[this](double v) { set_pitch(v); }});
    d.field("gain", gain);
    d.field("looping", looping);
    d.field("spatial_blend", spatial_blend, Setter{[this](float v) { set_spatial_blend(v); }});
    d.field("resampling_multiplier", resampling_multiplier);
    d.field("status", status);
    d.field("bus", bus, Lenient{});
    d.field("play_once", play_once);
    d.field("radius", radius);
    d.field("position", position);
    d.field("max_distance", max_distance);
    d.field("rolloff_factor", rolloff_factor);
    d.field("reverb_send", reverb_send, Lenient{}, Setter{[this](float v) { set_reverb_send(v); }});
    d.field("lowpass_cutoff_hz", lowpass_cutoff_hz, Lenient{},
            Setter{[this](float v) { set_lowpass_cutoff_hz(v); }});
}

// Rows of `basis` are side, up and look: basis × d turns a world direction
// into the listener's frame.
struct Listener {
    glm::mat3 basis{1.0f};
    glm::vec3 position{0.0f};

    template <class D>
    void describe(D& d) {
        d.type("quarn_sound::listener::Listener");
        d.field("basis", basis);
        d.field("position", position);
    }
};

}  // namespace quarn_sound
