#pragma once
// The running audio output stream; it cannot be shared, so a copy stops the
// program.
#include <memory>
#include <string>

namespace client {
namespace audio {
class AudioStream;
}

struct GameAudioOutput {
    std::unique_ptr<audio::AudioStream> stream;
    std::string device_name;

    GameAudioOutput();
    GameAudioOutput(std::unique_ptr<audio::AudioStream> s, std::string name);
    GameAudioOutput(GameAudioOutput&&) noexcept;
    GameAudioOutput& operator=(GameAudioOutput&&) noexcept;
    GameAudioOutput(const GameAudioOutput&);
    GameAudioOutput& operator=(const GameAudioOutput&);
    // Pauses the stream (a failure ignored), then drops it.
    ~GameAudioOutput();
};

// Only the device label.
std::string debug_string(const GameAudioOutput& output);

}  // namespace client
