#pragma once
// Clients for voice runs against the game server on the loopback address: each
// in its own working folder with the generated data, a recording window and
// its game scene, signed on as for `--map`. The audio host and clock are the
// fake ones unless a run gives its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene.hpp"
#include "server/tests/support/test_server.hpp"

namespace voice_clients {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kFrame = 20ms;
constexpr std::size_t kFrameSamples = 960;
constexpr const char* kMap = "data/maps/_tests/example_map/map_baked.glb";

inline float pitch_of(int burst) { return 220.0f + 70.0f * float(burst); }

// A voiced sound: a fundamental with two weaker harmonics under a syllable
// envelope of 4 Hz; `i` counts 48 kHz samples from the burst's start.
inline float speech_sample(int burst, std::size_t i) {
    const double t = double(i) / 48000.0;
    const double envelope = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
    const double w = 2.0 * std::numbers::pi * pitch_of(burst) * t;
    return float(0.3 * envelope * (std::sin(w) + 0.3 * std::sin(2 * w) + 0.15 * std::sin(3 * w)));
}

inline std::vector<float> speech_frame(int burst, int frame) {
    std::vector<float> out(kFrameSamples);
    for (std::size_t i = 0; i < kFrameSamples; ++i) out[i] = speech_sample(burst, std::size_t(frame) * kFrameSamples + i);
    return out;
}

// Goertzel power of one frequency over a 48 kHz signal.
inline double power_at(std::span<const float> x, float hz) {
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * hz / 48000.0);
    double s1 = 0, s2 = 0;
    for (const float v : x) {
        const double s = v + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

struct ClientOptions {
    client::audio::AudioHost* audio_host = nullptr;  // the client's own fake host when null
    quarn::Clock* clock = nullptr;                   // the fixture's fake clock when null
};

struct Client {
    game_test_support::GameFixture fixture;
    fake_audio::FakeHost host;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;

    Client(const std::string& server_addr, const char* name, const char* mac, ClientOptions options = {}) {
        const fs::path generated = fs::path(CLIENT_APP_PATH).parent_path() / "data";
        fs::create_directories(fs::path(kMap).parent_path());
        fs::copy_file(generated.parent_path() / kMap, kMap);
        for (const auto& entry : fs::directory_iterator(generated))
            if (entry.path().filename() != "maps") fs::create_directory_symlink(entry.path(), "data" / entry.path().filename());
        host.default_input = host.add_input("Mic");
        host.default_output = host.add_output("Speakers");
        client::ClientConfig config;
        config.server_addr = server_addr;
        config.player_name = name;
        config.map_path = kMap;
        config.mac_override = mac;
        auto services = fixture.services();
        services.audio_host = options.audio_host ? options.audio_host : &host;
        if (options.clock) services.clock = options.clock;
        game = client::Game::create(config, services);
        game.initialized = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        executor.engine->graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, nullptr, std::make_unique<client_test_support::FakeWindow>());
        game.scene = executor.engine->scenes.add(quarn::Scene::create());
        // As the plugin start builds it: the scene with its camera.
        game.camera = quarn::CameraBuilder(quarn::BaseBuilder()).build(executor.engine->scenes[game.scene].graph);
    }
    quarn::PluginContext context() {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                               1.0f / 50.0f, lag);
    }
    void update(std::chrono::nanoseconds advance) {
        fixture.clock.time += advance;
        auto c = context();
        ASSERT_TRUE(game.update(c).has_value());
    }
    quarn::Scene& scene() { return *executor.engine->scenes.try_get(game.scene); }
};

// Signs the client on to the server: map load, proof, baseline.
inline void sign_on(Client& c, server_test_support::TestServer& server) {
    using client::GameState;
    c.update(kFrame);
    server.settle_admissions();
    c.update(kFrame);
    ASSERT_EQ(c.game.game_state, GameState::LoadingMap);
    c.update(kFrame);
    ASSERT_TRUE(c.game.pending_map_load.has_value());
    c.game.pending_map_load->wait();
    c.update(kFrame);
    ASSERT_EQ(c.game.game_state, GameState::JoiningGame);
    server.pass();
    c.update(kFrame);
    ASSERT_EQ(c.game.game_state, GameState::Playing);
}

}  // namespace voice_clients
