/*
 * Attaches a buffer to a source, seeks and stops it, and brings settings into range. A streaming
 * buffer serves one source at a time: set_buffer raises its use_count from 0 to 1, and Attached
 * gives that claim back when the buffer is replaced or dropped. Seeking and stopping set two
 * positions, one from the start of the sound and one inside the samples now held, which a seek
 * makes differ only for a stream.
 */
#include "sound/source.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "foundation/log/log.hpp"
#include "sound/hrir_resource.hpp"

namespace quarn_sound {

namespace {

constexpr std::string_view kLog = "quarn_sound::source";

}  // namespace

std::string_view source::to_string(Status status) {
    switch (status) {
        case Status::Stopped: return "Stopped";
        case Status::Playing: return "Playing";
        case Status::Paused: return "Paused";
    }
    // Reached only by a value outside the three enumerators.
    return "Unknown";
}

void release_streaming_claim(const SoundBufferResource& buffer) {
    auto data = buffer.data();
    if (!data) return;
    if (StreamingBuffer* s = data->streaming(); s && s->use_count > 0) --s->use_count;
}

// Clearing the flag makes a second call, such as the destructor's, give back nothing. The handle
// stays for the caller to replace.
void SoundSource::Attached::release() {
    if (handle && claimed) release_streaming_claim(*handle);
    claimed = false;
}

// The target's own claim goes back first, through its old handle; the copy then holds the resource
// unclaimed.
SoundSource::Attached& SoundSource::Attached::operator=(const Attached& other) {
    if (this != &other) {
        release();
        handle = other.handle;
    }
    return *this;
}

// Emptying `other` moves the claim without touching use_count, so the destructor of `other` cannot
// free a stream still in use here.
SoundSource::Attached& SoundSource::Attached::operator=(Attached&& other) noexcept {
    if (this != &other) {
        release();
        handle = std::exchange(other.handle, std::nullopt);
        claimed = std::exchange(other.claimed, false);
    }
    return *this;
}

std::expected<std::optional<SoundBufferResource>, SoundError> SoundSource::set_buffer(
    std::optional<SoundBufferResource> buffer) {
    // Re-attaching the streaming buffer this source holds keeps its claim.
    const bool same = buffer && buffer_.claimed && *buffer == *buffer_.handle;
    // Results wait in locals until every check has passed, so a refused buffer leaves the source
    // as it was.
    double multiplier = resampling_multiplier;
    bool claim = same;
    // A stream already claimed here skips the checks, since its own count of 1 would be refused as
    // in use. An unclaimed copy gets no such pass.
    if (buffer && !same) {
        auto data = buffer->data();
        if (!data || data->duration().count() == 0)
            return std::unexpected(SoundError::of(SoundErrorKind::BufferFailedToLoad));
        if (StreamingBuffer* s = data->streaming()) {
            if (s->use_count != 0) return std::unexpected(SoundError::of(SoundErrorKind::StreamingBufferAlreadyInUse));
            s->use_count = 1;
            claim = true;
        }
        // A buffer at half the engine's rate gives 0.5.
        multiplier = double(data->generic().sample_rate) / double(kEngineSampleRate);
    }
    buf_read_pos = 0.0;
    playback_pos = 0.0;
    resampling_multiplier = multiplier;
    if (same) return buffer;
    // Must precede the exchange: the claim is found through the old handle, and afterwards it
    // would be taken from the new buffer.
    buffer_.release();
    std::optional<SoundBufferResource> previous = std::exchange(buffer_.handle, std::move(buffer));
    buffer_.claimed = claim;
    return previous;
}

void SoundSource::set_playback_time(std::chrono::nanoseconds time) {
    if (!buffer_.handle) return;
    {
        // Held only in this inner block, because stop() below locks the same buffer again.
        auto data = buffer_.handle->data();
        if (!data) return;
        GenericBuffer& generic = data->generic();
        const auto clamped = std::clamp(time, std::chrono::nanoseconds{0}, generic.duration());
        const double frame = std::chrono::duration<double>(clamped).count() * double(generic.sample_rate);
        const double length = double(generic.channel_duration_in_samples);
        // With 88200 frames at 44100 Hz, seeking to 3 s clamps to 2 s, giving frame 88200, which
        // is not below the length, so the source stops. Seeking to 1.5 s gives frame 66150 and
        // carries on.
        if (frame < length) {
            playback_pos = frame;
            if (StreamingBuffer* s = data->streaming()) {
                if (!s->streaming_source.time_seek(clamped))
                    quarn::log::warn(kLog, "error while setting decoder position");
                s->read_next_block();
                buf_read_pos = std::fmod(frame, double(kStreamingBlockFrames));
                // A short last block: stay on its last frame.
                const std::size_t frames = s->generic.frame_count();
                if (frames > 0) buf_read_pos = std::min(buf_read_pos, double(frames - 1));
                else buf_read_pos = 0.0;
            } else {
                buf_read_pos = frame;
            }
            return;
        }
    }
    // At or past the end: nothing is left to play.
    if (auto stopped = stop(); !stopped)
        quarn::log::warn(kLog, "error while setting decoder position: {}", stopped.error().to_string());
}

// Status and positions change before the stream is touched, so the source is stopped even when the
// rewind returns an error. No buffer, or one without data, counts as success.
std::expected<void, SoundError> SoundSource::stop() {
    status = source::Status::Stopped;
    buf_read_pos = 0.0;
    playback_pos = 0.0;
    if (!buffer_.handle) return {};
    auto data = buffer_.handle->data();
    if (!data) return {};
    if (StreamingBuffer* s = data->streaming()) return s->streaming_source.rewind();
    return {};
}

// The sign is dropped: -1.5 becomes 1.5.
void SoundSource::set_pitch(double value) { pitch = std::abs(value); }
// NaN is tested first because std::clamp would let it through, and the mixer stops a source whose
// panning or blend is not finite.
void SoundSource::set_panning(float value) { panning = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f); }
void SoundSource::set_spatial_blend(float value) {
    spatial_blend = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}
void SoundSource::set_reverb_send(float value) {
    reverb_send = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}
// The comparison is false for NaN as well as for negatives, so both become 0, while infinity
// passes and keeps the filter off.
void SoundSource::set_lowpass_cutoff_hz(float value) { lowpass_cutoff_hz = value > 0.0f ? value : 0.0f; }

std::string SoundSource::debug_text() const {
    // A gain that no block has set yet prints as None.
    auto opt = [](const std::optional<float>& v) { return v ? fmt::format("Some({})", *v) : std::string("None"); };
    return fmt::format(
        "SoundSource {{ name: {:?}, buffer: {}, buf_read_pos: {}, playback_pos: {}, panning: {}, pitch: {}, gain: {}, "
        "looping: {}, spatial_blend: {}, resampling_multiplier: {}, status: {}, bus: {:?}, play_once: {}, "
        "last_left_gain: {}, last_right_gain: {}, last_aux_left_gain: {}, last_aux_right_gain: {}, frame_samples: {} "
        "frames, prev_buffer_sample: ({}, {}), radius: {}, position: [{}, {}, {}], max_distance: {}, rolloff_factor: "
        "{}, reverb_send: {}, lowpass_cutoff_hz: {} }}",
        name, buffer_.handle ? buffer_.handle->summary() : std::string("None"), buf_read_pos, playback_pos, panning,
        pitch, gain, looping, spatial_blend, resampling_multiplier, source::to_string(status), bus, play_once,
        opt(last_left_gain), opt(last_right_gain), opt(last_aux_left_gain), opt(last_aux_right_gain),
        frame_samples.size(), prev_buffer_sample.first, prev_buffer_sample.second, radius, position.x, position.y,
        position.z, max_distance, rolloff_factor, reverb_send, lowpass_cutoff_hz);
}

}  // namespace quarn_sound
