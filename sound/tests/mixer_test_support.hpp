#pragma once
// Fixtures of the mixer and context tests: contexts with playing sources
// over small in-memory buffers, and blocks rendered straight through
// `State::render`.
#include <string>
#include <vector>

#include "sound/mixer.hpp"
#include "sound/sound_engine.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound::mixer_support {

// A mono buffer at the engine rate holding `value` in every frame.
inline SoundBufferResource constant_buffer(float value, std::size_t frames = 4410) {
    return sound_test::generic_resource(44'100, 1, std::vector<float>(frames, value));
}

// A looping, playing source on `bus`, plain 2D unless changed.
inline SoundSource playing(const SoundBufferResource& buffer, std::string bus = "Primary") {
    SoundSource s;
    EXPECT_TRUE(s.set_buffer(buffer));
    s.set_looping(true);
    s.set_bus(std::move(bus));
    s.play();
    return s;
}

inline std::vector<StereoFrame> render(context::State& state, std::size_t frames = kMixerBlockFrames) {
    std::vector<StereoFrame> out(frames, {0.0f, 0.0f});
    state.render(out);
    return out;
}

inline std::vector<StereoFrame> render(const SoundContext& context, std::size_t frames = kMixerBlockFrames) {
    return render(*context.state(), frames);
}

}  // namespace quarn_sound::mixer_support
