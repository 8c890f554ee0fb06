#pragma once
// Decodes a ".wav" or ".ogg" file or memory source into interleaved f32
// samples, one packet (up to 1024 frames) at a time. The container format is
// told by content.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sound/decoder/data_source.hpp"
#include "sound/error.hpp"

namespace quarn_sound {

// Frames in one decoded packet.
inline constexpr std::size_t kPacketFrames = 1024;
// Files of more channels are refused: real layouts stop well short of it
// (third-order ambisonics has 16), and it bounds a packet to 256 KiB and a
// streaming block to 1 MiB.
inline constexpr std::size_t kMaxDecoderChannels = 64;
// Files of a higher rate are refused: no converter or device goes past it,
// and it keeps a seek's frame number (seconds times rate) far inside 64 bits.
inline constexpr std::size_t kMaxDecoderSampleRate = 768'000;
// No codec the library reads packs more frames than this into one byte of
// file (a silent Opus or FLAC frame comes to a few thousand); a length
// beyond it is no length at all, like the library's own "unknown".
inline constexpr std::uint64_t kMaxFramesPerByte = 65'536;
// Decoded samples beyond this magnitude (+36 dBFS) are clamped, and
// non-finite ones become 0, so that no file can drive a bus to infinity.
inline constexpr float kMaxSampleMagnitude = 64.0f;

// The format hint of a file name: the text after its last dot; none for a
// name without a dot, with only a leading dot, or "..".
std::optional<std::string> format_hint(const std::filesystem::path& path);

class Decoder {
public:
    // Opens the source (file or memory; a raw source is a broken invariant)
    // positioned at its start, with the first packet decoded. A length the
    // library does not know, or one the source's bytes cannot hold, is
    // counted by decoding the whole stream once.
    static std::expected<Decoder, SoundError> create(DataSource source);

    Decoder(Decoder&&) noexcept;
    Decoder& operator=(Decoder&&) noexcept;
    ~Decoder();

    // Decodes the next packet; fails at the end of the stream. Its samples
    // are finite and within kMaxSampleMagnitude; the first packet that needed
    // mending logs one warning for the decoder's whole life.
    std::expected<std::vector<float>, SoundError> samples();
    // The next sample of the current packet, decoding the next packet when
    // it is used up; none when decoding fails (end of stream included).
    std::optional<float> next_sample();
    // What is left of the current packet, which is then used up.
    std::vector<float> take_packet();
    // Moves the stream to the frame at `time`, clamped to the start and to
    // the end; the current packet is dropped, so the next sample is the one
    // at `time`.
    std::expected<void, DecoderError> time_seek(std::chrono::nanoseconds time);
    std::expected<void, DecoderError> rewind() { return time_seek(std::chrono::nanoseconds{0}); }

    std::size_t channel_count() const;
    std::size_t sample_rate() const;
    std::size_t channel_duration_in_samples() const;
    std::string debug_text() const;

private:
    struct Impl;
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quarn_sound
