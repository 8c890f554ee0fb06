#pragma once
// The frames the microphone capture has queued, taken without waiting.
#include <cstdint>
#include <vector>

#include "client/audio/voice.hpp"

namespace client::voice_send {

std::vector<std::vector<std::int16_t>> drain_captured_frames(VoiceCapture& capture);

}  // namespace client::voice_send
