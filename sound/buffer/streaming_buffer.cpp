/*
 * Feeds a streaming buffer block by block from one of three sources: nothing, a decoder or an
 * outside raw stream. Creation picks the source, reads the first block and copies the format into
 * the generic part; later blocks overwrite the same sample vector. Seeking moves only the source's
 * position, so it takes effect with the next block read and not in the block already held.
 */
#include "sound/buffer/streaming_buffer.hpp"

#include <fmt/core.h>

#include <cmath>
#include <new>
#include <stdexcept>

#include "foundation/util/overloaded.hpp"

namespace quarn_sound {

void StreamingSource::read_next_samples_block_into(std::vector<float>& destination) {
    // Cleared before the visit, so a Null source leaves an empty block instead of the previous
    // one. Clearing keeps the vector's capacity, which later blocks of the same size reuse.
    destination.clear();
    std::visit(quarn::Overloaded{
                   [](Null&) {},
                   [&](Decoder& decoder) {
                       // Counted in samples, not frames: a stereo decoder gives 2 × 4096 = 8192, a
                       // mono one 4096.
                       const std::size_t block = decoder.channel_count() * kStreamingBlockFrames;
                       while (destination.size() < block) {
                           auto sample = decoder.next_sample();
                           // The end of the sound leaves the block short, which makes
                           // StreamingBuffer::block_is_full return false. A sound that ends
                           // exactly on a block boundary gives a full last block and then an empty
                           // one.
                           if (!sample) break;
                           destination.push_back(*sample);
                       }
                   },
                   [&](std::unique_ptr<RawStreamingDataSource>& raw) {
                       const std::size_t block = raw->channel_count() * kStreamingBlockFrames;
                       while (destination.size() < block) {
                           auto sample = raw->next();
                           if (!sample) break;
                           // Outside data (remote voice): never let NaN or inf into a mix.
                           destination.push_back(std::isfinite(*sample) ? *sample : 0.0f);
                       }
                   },
               },
               value_);
}

std::expected<void, SoundError> StreamingSource::rewind() {
    // A raw stream has a rewind of its own; a decoder is sent to time 0 instead, and a Null source
    // just reports success.
    if (auto* raw = std::get_if<std::unique_ptr<RawStreamingDataSource>>(&value_)) return (*raw)->rewind();
    return time_seek(std::chrono::nanoseconds{0});
}

std::expected<void, SoundError> StreamingSource::time_seek(std::chrono::nanoseconds time) {
    return std::visit(quarn::Overloaded{
                          [](Null&) -> std::expected<void, SoundError> { return {}; },
                          [&](Decoder& decoder) -> std::expected<void, SoundError> {
                              // The decoder has its own error type, so its failure is wrapped in a
                              // SoundError; a raw stream's result is passed on as it is.
                              if (auto ok = decoder.time_seek(time); !ok)
                                  return std::unexpected(SoundError::decoder(ok.error()));
                              return {};
                          },
                          [&](std::unique_ptr<RawStreamingDataSource>& raw) -> std::expected<void, SoundError> {
                              return raw->time_seek(time);
                          },
                      },
                      value_);
}

// Asked of the source on each call; a Null source reports 0 channels, and likewise 0 for rate and
// length.
std::size_t StreamingSource::channel_count() const {
    return std::visit(quarn::Overloaded{
                          [](const Null&) -> std::size_t { return 0; },
                          [](const Decoder& d) { return d.channel_count(); },
                          [](const std::unique_ptr<RawStreamingDataSource>& r) { return r->channel_count(); },
                      },
                      value_);
}

std::size_t StreamingSource::sample_rate() const {
    return std::visit(quarn::Overloaded{
                          [](const Null&) -> std::size_t { return 0; },
                          [](const Decoder& d) { return d.sample_rate(); },
                          [](const std::unique_ptr<RawStreamingDataSource>& r) { return r->sample_rate(); },
                      },
                      value_);
}

std::size_t StreamingSource::channel_duration_in_samples() const {
    return std::visit(quarn::Overloaded{
                          [](const Null&) -> std::size_t { return 0; },
                          [](const Decoder& d) { return d.channel_duration_in_samples(); },
                          [](const std::unique_ptr<RawStreamingDataSource>& r) {
                              return r->channel_duration_in_samples();
                          },
                      },
                      value_);
}

std::string StreamingSource::debug_text() const {
    return std::visit(quarn::Overloaded{
                          [](const Null&) -> std::string { return "Null"; },
                          [](const Decoder& d) { return "Decoder(" + d.debug_text() + ")"; },
                          [](const std::unique_ptr<RawStreamingDataSource>& r) {
                              return "Raw(" + r->debug_text() + ")";
                          },
                      },
                      value_);
}

namespace {

std::expected<StreamingBuffer, SoundError> make_streaming(DataSource source) {
    StreamingBuffer buffer;
    // The raw stream is moved out of the data source, so the buffer becomes its sole owner.
    if (auto* raw = std::get_if<DataSource::RawStreaming>(&source.value())) {
        buffer.streaming_source = StreamingSource(std::move(raw->stream));
    } else if (std::holds_alternative<DataSource::Raw>(source.value())) {
        // Tested before the last branch, which hands whatever is left to the decoder.
        return std::unexpected(SoundError::of(SoundErrorKind::UnsupportedFormat));
    } else {
        auto decoder = Decoder::create(std::move(source));
        if (!decoder) return std::unexpected(std::move(decoder).error());
        buffer.streaming_source = StreamingSource(std::move(*decoder));
    }
    // Sizes the block by the source's channel count, not generic.channel_count, so it can run
    // before the format is filled in below. block_is_full compares against the generic count and
    // is meaningful only after that.
    buffer.read_next_block();
    buffer.generic.channel_count = buffer.streaming_source.channel_count();
    buffer.generic.sample_rate = buffer.streaming_source.sample_rate();
    buffer.generic.channel_duration_in_samples = buffer.streaming_source.channel_duration_in_samples();
    return buffer;
}

}  // namespace

std::expected<StreamingBuffer, SoundError> StreamingBuffer::create(DataSource source) {
    try {
        return make_streaming(std::move(source));
    } catch (const std::bad_alloc&) {
        // A block is bounded by the decoder's channel limit; this is the
        // process short of memory, which refuses the sound, not the game.
        return std::unexpected(SoundError::decoder(DecoderError{"out of memory"}));
    } catch (const std::length_error&) {
        // A vector throws this when asked for more than its maximum size.
        return std::unexpected(SoundError::decoder(DecoderError{"sound too large to hold"}));
    }
}

std::string StreamingBuffer::debug_text() const {
    return fmt::format("StreamingBuffer {{ generic: {}, use_count: {}, streaming_source: {} }}", generic.debug_text(),
                       use_count, streaming_source.debug_text());
}

}  // namespace quarn_sound
