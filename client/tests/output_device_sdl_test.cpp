// The game audio output on SDL's dummy driver: the driver's own device
// thread drives the engine's mixing in real time.
#include <gtest/gtest.h>

#include <thread>

#include "client/audio/output_device.hpp"
#include "sound/tests/mixer_test_support.hpp"

namespace output_device_sdl_test {

using namespace client::audio;
using quarn_sound::SoundEngine;

TEST(OutputDeviceSdl, DummyDriverDevicePlaysTheEngineThrough) {
    if (std::string_view(std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "") != "dummy")
        GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy";
    SoundEngine engine = SoundEngine::without_device();
    quarn_sound::SoundContext context = quarn_sound::SoundContext::create();
    quarn::PoolHandle<quarn_sound::SoundSource> source;
    {
        auto state = context.state();
        auto s = quarn_sound::mixer_support::playing(quarn_sound::mixer_support::constant_buffer(0.25f, 4410));
        s.set_looping(false);
        source = state->sources.spawn(std::move(s));
    }
    engine.add_context(context);
    auto out = output_device::start(sdl_host(), engine, std::nullopt);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    // A tenth of a second of sound ends once the device has pulled it; the
    // deadline only bounds a broken driver.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool stopped = false;
    while (!stopped && std::chrono::steady_clock::now() < deadline) {
        stopped = context.state()->sources[source].status == quarn_sound::source::Status::Stopped;
        if (!stopped) std::this_thread::yield();
    }
    EXPECT_TRUE(stopped);
}

}  // namespace output_device_sdl_test
