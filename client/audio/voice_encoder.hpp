#pragma once
// The Opus encoder of outgoing voice: 48 kHz mono VoIP at 24 kbit/s into
// packets of at most 400 bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct OpusEncoder;

namespace client {

// A copy is a new encoder in its initial state.
class VoiceEncoder {
public:
    static constexpr std::size_t PACKET_BYTES = 400;

    // A failure is a broken invariant and stops the program.
    static VoiceEncoder create();
    VoiceEncoder(const VoiceEncoder&);
    VoiceEncoder& operator=(const VoiceEncoder&);
    VoiceEncoder(VoiceEncoder&&) noexcept;
    VoiceEncoder& operator=(VoiceEncoder&&) noexcept;
    ~VoiceEncoder();

    // One 960-sample frame into a packet (0 to 400 bytes, valid until the
    // next call); none when the encoder reports an error.
    std::optional<std::span<const std::uint8_t>> encode(std::span<const std::int16_t> frame);

private:
    VoiceEncoder() = default;
    OpusEncoder* encoder_ = nullptr;
    std::vector<std::uint8_t> packet_buffer_;
};

}  // namespace client
