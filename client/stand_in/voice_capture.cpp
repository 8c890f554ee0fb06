// Until the voice chat exists: no microphone opens, so push-to-talk only
// logs the refusal and keeps its state.
#include "client/audio/voice.hpp"

namespace client {

std::expected<VoiceCapture, std::string> VoiceCapture::start(const std::optional<std::string>&, float) {
    return std::unexpected(std::string("no input device"));
}
void VoiceCapture::set_active(bool) {}
void VoiceCapture::play() {}
void VoiceCapture::pause() {}
void VoiceCapture::discard_waiting_frames() {}

}  // namespace client
