#pragma once
// A whole sound decoded into memory: interleaved f32 samples with random
// access. Also the current block and format of a streaming buffer.
#include <chrono>
#include <cstddef>
#include <expected>
#include <vector>

#include "foundation/reflect/describe.hpp"
#include "sound/decoder/data_source.hpp"
#include "sound/error.hpp"

namespace quarn_sound {

class Decoder;

// A generic buffer holds at most this many decoded samples (64 MiB, about
// three minutes of 44.1 kHz stereo); a longer sound is refused and is to be
// streamed. The header's declared length sizes the first allocation only up
// to kGenericReserveSamples; beyond, the buffer grows as samples arrive.
inline constexpr std::size_t kMaxGenericSamples = std::size_t{1} << 24;
inline constexpr std::size_t kGenericReserveSamples = std::size_t{1} << 18;

struct GenericBuffer {
    // Interleaved by channel: L R L R ... for stereo.
    std::vector<float> samples;
    std::size_t channel_count = 0;
    std::size_t sample_rate = 0;
    // Frames per channel of the whole sound.
    std::size_t channel_duration_in_samples = 0;

    // Raw mono or stereo samples, or a decoded file or memory source of one
    // or two channels. A decoded sound beyond kMaxGenericSamples, or one the
    // process has no memory for, is refused.
    static std::expected<GenericBuffer, SoundBufferResourceLoadError> create(DataSource source);

    // Whole nanoseconds; 0 for a sample rate of 0.
    std::chrono::nanoseconds duration() const;
    std::size_t frame_count() const { return channel_count == 0 ? 0 : samples.size() / channel_count; }
    std::string debug_text() const;

    template <class D>
    void describe(D& d) {
        d.type("GenericBuffer",
               quarn::meta::Doc{"Generic sound buffer that contains decoded samples and allows random access."});
        fields(d);
    }
    // Not stored: buffers are saved by reference to their file.
    template <class D>
    void fields(D& d) {
        d.field("samples", samples, quarn::meta::Transient{});
        d.field("channel_count", channel_count, quarn::meta::Transient{});
        d.field("sample_rate", sample_rate, quarn::meta::Transient{});
        d.field("channel_duration_in_samples", channel_duration_in_samples, quarn::meta::Transient{});
    }
};

// `channel_duration_in_samples × 10^9 / sample_rate` whole nanoseconds.
std::chrono::nanoseconds sound_duration(std::size_t channel_duration_in_samples, std::size_t sample_rate);

}  // namespace quarn_sound
