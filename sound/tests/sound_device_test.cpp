// The engine behind a real audio device (SDL's dummy driver): its thread
// pulls blocks while the main thread edits the context, as the client does.
#include <SDL.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "sound/tests/mixer_test_support.hpp"

namespace quarn_sound {
namespace sound_device_test {

// What the device callback works on. The device asks for 1024 frames at a time while the engine
// renders 2052, so `block` keeps the rest and `used` says how much of it has been handed out. Both
// belong to the callback once the device runs; the main thread reads only the two atomics. `used`
// starts at the full size so that the first callback renders at once.
struct Output {
    SoundEngine engine = SoundEngine::without_device();
    std::vector<StereoFrame> block = std::vector<StereoFrame>(kMixerBlockFrames);
    std::size_t used = kMixerBlockFrames;
    std::atomic<int> blocks{0};
    std::atomic<bool> finite{true};
};

void fill(void* user, Uint8* stream, int bytes) {
    auto& out = *static_cast<Output*>(user);
    float* samples = reinterpret_cast<float*>(stream);
    // Two floats a frame make 8 bytes, so a request of 8192 bytes is 1024 frames.
    for (std::size_t frames = std::size_t(bytes) / (2 * sizeof(float)); frames > 0; --frames) {
        if (out.used == out.block.size()) {
            out.engine.state()->render(out.block);
            for (const StereoFrame& f : out.block)
                if (!std::isfinite(f.first) || !std::isfinite(f.second)) out.finite = false;
            out.used = 0;
            ++out.blocks;
        }
        *samples++ = out.block[out.used].first;
        *samples++ = out.block[out.used].second;
        ++out.used;
    }
}

TEST(SoundDevice, DeviceThreadRendersWhileTheMainThreadEditsTheContext) {
    // Has to come before SDL starts its audio, which is when the driver is chosen. The last 0
    // keeps a driver already set in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    Output output;
    SoundContext context = SoundContext::create();
    AudioBusGraph::Handle reverb;
    {
        auto state = context.state();
        state->bus_graph.bus(state->bus_graph.root)->effects.push_back(LimiterEffect{});
        reverb = state->bus_graph.add_bus(AudioBus("Reverb"), state->bus_graph.root);
        state->bus_graph.bus(reverb)->effects.push_back(StereoReverb{});
    }
    output.engine.add_context(context);

    SDL_AudioSpec want{};
    want.freq = 44'100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = fill;
    want.userdata = &output;
    SDL_AudioSpec have{};
    // With no changes allowed, SDL converts for the device if need be, and `fill` can rely on
    // stereo floats.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    ASSERT_NE(device, 0u) << SDL_GetError();
    SDL_PauseAudioDevice(device, 0);

    // About a second of audio, counted in the device's own blocks.
    const auto buffer = sound_test::generic_resource(44'100, 1, sound_test::tone(4410, 1, 44'100));
    std::vector<quarn::PoolHandle<SoundSource>> live;
    // 22 blocks of 2052 frames are 1.02 seconds.
    for (int edit = 0; output.blocks < 22; ++edit) {
        {
            auto state = context.state();
            // Fills up to 16 sources, then frees the oldest and adds a new one in turn. They all
            // loop, so none ends by itself and each handle stays valid until it is freed here.
            if (live.size() < 16) {
                SoundSource s = mixer_support::playing(buffer, edit % 2 ? "Primary" : "Reverb");
                s.position = {float(edit % 7) - 3.0f, 0.0f, 1.0f};
                live.push_back(state->sources.spawn(std::move(s)));
            } else {
                state->sources.free(live.front());
                live.erase(live.begin());
            }
            state->bus_graph.bus(reverb)->gain = float(edit % 5) * 0.25f;
            state->listener.position.x = float(edit % 3);
        }
        std::this_thread::yield();
    }
    // Closing ends the callbacks, so `output` is no longer in use when it is destroyed.
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_TRUE(output.finite);
}

}  // namespace sound_device_test
}  // namespace quarn_sound
