// The copy rules of the voice and output records.
#include "client/audio/audio_output.hpp"
#include "client/audio/voice.hpp"
#include "foundation/log/fatal.hpp"

namespace client {

// Settles what copying means for four voice and output types. Copying a capture or an output ends
// in quarn::stop. A registry or playback copy takes over the clock pointer and a fresh reading of
// it, or a default Instant when there is no clock. The assignments build a temporary through the
// copy constructor and assign from that.
VoiceCapture::VoiceCapture(const VoiceCapture&) {
    quarn::stop("not implemented: VoiceCapture cannot be cloned because its microphone input stream cannot be shared");
}
VoiceCapture& VoiceCapture::operator=(const VoiceCapture& other) {
    if (this != &other) *this = VoiceCapture(other);
    return *this;
}

GameAudioOutput::GameAudioOutput(const GameAudioOutput&) {
    quarn::stop("not implemented: GameAudioOutput cannot be cloned because its output stream cannot be shared");
}
GameAudioOutput& GameAudioOutput::operator=(const GameAudioOutput& other) {
    if (this != &other) *this = GameAudioOutput(other);
    return *this;
}

VoiceStreamRegistry::VoiceStreamRegistry(const VoiceStreamRegistry& other)
    : created(other.clock ? other.clock->now() : quarn::Instant{}), clock(other.clock) {}
VoiceStreamRegistry& VoiceStreamRegistry::operator=(const VoiceStreamRegistry& other) {
    // Without the self check, x = x would replace the talkers' streams with an empty set.
    if (this != &other) *this = VoiceStreamRegistry(other);
    return *this;
}

VoicePlayback::VoicePlayback(const VoicePlayback& other)
    : created(other.clock ? other.clock->now() : quarn::Instant{}), clock(other.clock) {}
VoicePlayback& VoicePlayback::operator=(const VoicePlayback& other) {
    if (this != &other) *this = VoicePlayback(other);
    return *this;
}

}  // namespace client
