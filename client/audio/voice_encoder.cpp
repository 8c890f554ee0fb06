// The voice encoder (see the header).
#include "client/audio/voice_encoder.hpp"

#include <opus/opus.h>

#include <utility>

#include "foundation/log/fatal.hpp"

namespace client {

// Wraps one libopus encoder and the packet buffer it writes to. create() is the way to a working
// object, and copies go through it too, so they share no encoder history with their source. Moves
// hand over the encoder and leave null behind, so encode() must not be called on a moved-from
// object.
VoiceEncoder VoiceEncoder::create() {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !enc)
        quarn::invariant_failed("Opus encoder could not be created ({}), although 48 kHz mono VoIP is always supported",
                                opus_strerror(error));
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(24000));
    VoiceEncoder v;
    v.encoder_ = enc;
    v.packet_buffer_.assign(PACKET_BYTES, 0);
    return v;
}

VoiceEncoder::VoiceEncoder(const VoiceEncoder&) : VoiceEncoder(create()) {}
VoiceEncoder& VoiceEncoder::operator=(const VoiceEncoder& other) {
    if (this != &other) *this = VoiceEncoder(other);
    return *this;
}
VoiceEncoder::VoiceEncoder(VoiceEncoder&& o) noexcept
    : encoder_(std::exchange(o.encoder_, nullptr)), packet_buffer_(std::move(o.packet_buffer_)) {}
VoiceEncoder& VoiceEncoder::operator=(VoiceEncoder&& o) noexcept {
    if (this != &o) {
        // Freed before the pointer is overwritten, or the old encoder would leak.
        if (encoder_) opus_encoder_destroy(encoder_);
        encoder_ = std::exchange(o.encoder_, nullptr);
        packet_buffer_ = std::move(o.packet_buffer_);
    }
    return *this;
}
VoiceEncoder::~VoiceEncoder() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

std::optional<std::span<const std::uint8_t>> VoiceEncoder::encode(std::span<const std::int16_t> frame) {
    const int n = opus_encode(encoder_, frame.data(), int(frame.size()), packet_buffer_.data(),
                              opus_int32(packet_buffer_.size()));
    if (n < 0) return std::nullopt;
    // A view into packet_buffer_: the caller must use or copy the bytes before encoding again or
    // destroying the encoder.
    return std::span<const std::uint8_t>(packet_buffer_.data(), std::size_t(n));
}

}  // namespace client
