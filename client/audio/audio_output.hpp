#pragma once
// The running audio output stream; it cannot be shared, so a copy stops the
// program.
#include <memory>
#include <string>

namespace client {

struct GameAudioOutput {
    struct Stream;
    std::shared_ptr<Stream> stream;
    std::string device_name;

    GameAudioOutput() = default;
    GameAudioOutput(GameAudioOutput&&) = default;
    GameAudioOutput& operator=(GameAudioOutput&&) = default;
    GameAudioOutput(const GameAudioOutput&);
    GameAudioOutput& operator=(const GameAudioOutput&);
};

}  // namespace client
