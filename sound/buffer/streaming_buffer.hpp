#pragma once
// A long or endless sound held one block at a time and refilled from a
// decoder or an outside raw stream. Only one source may read it.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

#include "sound/buffer/generic_buffer.hpp"
#include "sound/decoder/decoder.hpp"

namespace quarn_sound {

// Frames in one streaming block.
inline constexpr std::size_t kStreamingBlockFrames = 4096;

class StreamingSource {
public:
    // No data: blocks are always empty.
    struct Null {};
    using Variant = std::variant<Null, Decoder, std::unique_ptr<RawStreamingDataSource>>;

    StreamingSource() = default;
    explicit StreamingSource(Variant value) : value_(std::move(value)) {}

    // Clears `destination` and fills it with up to channel count × 4096
    // samples; short at the end of the stream. Non-finite raw samples enter
    // as 0.
    void read_next_samples_block_into(std::vector<float>& destination);
    // Back to the start; the caller reads the next block when it needs one.
    std::expected<void, SoundError> rewind();
    std::expected<void, SoundError> time_seek(std::chrono::nanoseconds time);

    std::size_t channel_count() const;
    std::size_t sample_rate() const;
    std::size_t channel_duration_in_samples() const;
    bool is_null() const { return std::holds_alternative<Null>(value_); }
    std::string debug_text() const;

private:
    Variant value_;
};

struct StreamingBuffer {
    GenericBuffer generic;
    // Sources that have the buffer attached: 0 or 1.
    std::size_t use_count = 0;
    StreamingSource streaming_source;

    // A file or memory source through a decoder, or a raw stream; raw
    // samples are UnsupportedFormat.
    static std::expected<StreamingBuffer, SoundError> create(DataSource source);

    // The current block is full, so more may follow.
    bool block_is_full() const { return generic.samples.size() == generic.channel_count * kStreamingBlockFrames; }
    void read_next_block() { streaming_source.read_next_samples_block_into(generic.samples); }
    std::string debug_text() const;
};

}  // namespace quarn_sound
