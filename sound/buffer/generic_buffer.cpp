/*
 * Turns a data source into a mono or stereo sound held whole in memory. Raw samples are checked
 * and moved in as they are, raw streams are refused, and anything else is decoded packet by packet
 * under a fixed cap. Failures come back as error values, running out of memory while decoding
 * included. The length in frames is computed from the samples actually held, and the duration
 * follows from it.
 */
#include "sound/buffer/generic_buffer.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include "sound/decoder/decoder.hpp"

namespace quarn_sound {

namespace {

SoundBufferResourceLoadError data_source_error() {
    return SoundBufferResourceLoadError{SoundBufferResourceLoadError::DataSourceError{}};
}

// Zero is refused as well, which the divisions by the channel count further on rely on.
bool plain_channel_count(std::size_t channels) { return channels == 1 || channels == 2; }

SoundBufferResourceLoadError decoding_refused(std::string why) {
    return SoundBufferResourceLoadError{SoundError::decoder(DecoderError{std::move(why)})};
}

// Every sample of the decoder, packet by packet, growing by doubling up to
// the cap, so no single allocation exceeds it whatever the header claimed.
std::expected<std::vector<float>, SoundBufferResourceLoadError> decode_all(Decoder& decoder) {
    std::vector<float> samples;
    const std::size_t declared = decoder.channel_duration_in_samples();
    const std::size_t channels = decoder.channel_count();
    // Dividing the limit instead of multiplying the declared length avoids overflow on an absurd
    // header. With a limit of 1,000 and two channels, 600 declared frames reserve 1,000 samples
    // and 400 reserve 800.
    samples.reserve(declared > kGenericReserveSamples / channels ? kGenericReserveSamples : declared * channels);
    for (std::vector<float> packet = decoder.take_packet(); !packet.empty();) {
        // Written as a subtraction so that it cannot wrap: this check keeps `samples` at or below
        // the cap. A packet that fills the cap exactly still passes.
        if (packet.size() > kMaxGenericSamples - samples.size())
            return std::unexpected(
                decoding_refused(fmt::format("sound longer than {} samples; stream it instead", kMaxGenericSamples)));
        const std::size_t needed = samples.size() + packet.size();
        // With a cap of 1,000, a capacity of 600 and 700 needed, doubling gives 1,200 and the cap
        // cuts it to 1,000. The cut never goes below `needed`, which the check above has bounded.
        if (needed > samples.capacity())
            samples.reserve(std::min(kMaxGenericSamples, std::max(2 * samples.capacity(), needed)));
        samples.insert(samples.end(), packet.begin(), packet.end());
        auto next = decoder.samples();
        // When no further packet comes, the sound ends there and keeps what was collected.
        if (!next) break;
        packet = std::move(*next);
    }
    return samples;
}

std::expected<GenericBuffer, SoundBufferResourceLoadError> decoded(DataSource source) {
    auto decoder = Decoder::create(std::move(source));
    if (!decoder) return std::unexpected(SoundBufferResourceLoadError{std::move(decoder).error()});
    // Must come before `decode_all`, which divides by the channel count.
    if (!plain_channel_count(decoder->channel_count())) return std::unexpected(data_source_error());

    GenericBuffer buffer;
    buffer.channel_count = decoder->channel_count();
    buffer.sample_rate = decoder->sample_rate();
    auto samples = decode_all(*decoder);
    if (!samples) return std::unexpected(std::move(samples).error());
    buffer.samples = std::move(*samples);
    // The frames collected, not the count the container claims: a sound
    // whose header overstates its length must not be read past its end.
    buffer.channel_duration_in_samples = buffer.samples.size() / buffer.channel_count;
    return buffer;
}

}  // namespace

std::chrono::nanoseconds sound_duration(std::size_t channel_duration_in_samples, std::size_t sample_rate) {
    if (sample_rate == 0) return std::chrono::nanoseconds{0};
    // The product needs 128 bits: from about 18.4 billion frames on it no longer fits in 64. As an
    // example, 88,200 frames at 44,100 Hz give 2,000,000,000 ns.
    const auto ns = static_cast<unsigned __int128>(channel_duration_in_samples) * 1'000'000'000u / sample_rate;
    const auto max = static_cast<unsigned __int128>(std::chrono::nanoseconds::max().count());
    // Clamped before the cast, so a huge length gives the longest duration instead of a negative
    // one.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(ns > max ? max : ns));
}

std::chrono::nanoseconds GenericBuffer::duration() const {
    return sound_duration(channel_duration_in_samples, sample_rate);
}

std::expected<GenericBuffer, SoundBufferResourceLoadError> GenericBuffer::create(DataSource source) {
    if (auto* raw = std::get_if<DataSource::Raw>(&source.value())) {
        // The channel check comes first, so the remainder never divides by zero. Three samples in
        // stereo are refused as half a frame is left over; an empty sound passes.
        if (!plain_channel_count(raw->channel_count) || raw->samples.size() % raw->channel_count != 0)
            return std::unexpected(data_source_error());
        GenericBuffer buffer;
        buffer.channel_count = raw->channel_count;
        buffer.sample_rate = raw->sample_rate;
        // Taken before the move on the next line, which leaves the source's vector empty.
        buffer.channel_duration_in_samples = raw->samples.size() / raw->channel_count;
        buffer.samples = std::move(raw->samples);
        return buffer;
    }
    // A raw stream may never end, so it cannot be collected whole.
    if (std::holds_alternative<DataSource::RawStreaming>(source.value())) return std::unexpected(data_source_error());

    try {
        return decoded(std::move(source));
    } catch (const std::bad_alloc&) {
        // Allocations are bounded above; this is the process short of
        // memory, which refuses the sound, not the game.
        return std::unexpected(decoding_refused("out of memory"));
    } catch (const std::length_error&) {
        // Thrown by a vector asked for more elements than it can ever hold.
        return std::unexpected(decoding_refused("sound too large to hold"));
    }
}

std::string GenericBuffer::debug_text() const {
    return fmt::format(
        "GenericBuffer {{ samples: {} samples, channel_count: {}, sample_rate: {}, channel_duration_in_samples: {} }}",
        samples.size(), channel_count, sample_rate, channel_duration_in_samples);
}

}  // namespace quarn_sound
