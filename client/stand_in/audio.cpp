// Until the voice chat exists: the encoder's creation and one encode.
#include <opus/opus.h>

#include <utility>

#include "client/audio/voice.hpp"
#include "foundation/log/fatal.hpp"

namespace client {

// Sets up a 48 kHz mono voice encoder at 24000 bits per second. A failed creation is fatal, so a
// returned object holds a live encoder.
VoiceEncoder VoiceEncoder::create() {
    int error = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !enc) quarn::invariant_failed("Opus encoder initialisation failed: {}", opus_strerror(error));
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(24000));
    VoiceEncoder v;
    v.encoder_ = enc;
    v.packet_.resize(PACKET_BYTES);
    return v;
}

// A copy takes nothing from its source: it gets a fresh encoder with no stream history, so the two
// objects never share a handle.
VoiceEncoder::VoiceEncoder(const VoiceEncoder&) : VoiceEncoder(create()) {}
VoiceEncoder& VoiceEncoder::operator=(const VoiceEncoder& other) {
    if (this != &other) *this = VoiceEncoder(other);
    return *this;
}
// The source is left with a null handle, which keeps its destructor from freeing the encoder a
// second time.
VoiceEncoder::VoiceEncoder(VoiceEncoder&& o) noexcept
    : channels(o.channels), encoder_(std::exchange(o.encoder_, nullptr)), packet_(std::move(o.packet_)) {}
VoiceEncoder& VoiceEncoder::operator=(VoiceEncoder&& o) noexcept {
    if (this != &o) {
        // The encoder held so far must be freed before its pointer is overwritten, or it would
        // leak.
        if (encoder_) opus_encoder_destroy(encoder_);
        encoder_ = std::exchange(o.encoder_, nullptr);
        packet_ = std::move(o.packet_);
        channels = o.channels;
    }
    return *this;
}
VoiceEncoder::~VoiceEncoder() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

// With one channel, the sample count is also the frame size Opus expects: 960 samples are 20 ms. A
// length Opus does not support gives a negative code and thus an empty packet. The object must not
// have been moved from.
std::vector<std::uint8_t> VoiceEncoder::encode(const std::vector<std::int16_t>& frame) {
    const int n = opus_encode(encoder_, frame.data(), int(frame.size()), packet_.data(), opus_int32(packet_.size()));
    if (n < 0) return {};
    return {packet_.begin(), packet_.begin() + n};
}

}  // namespace client
