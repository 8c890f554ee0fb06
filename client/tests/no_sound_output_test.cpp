// A client with no sound on the per-frame update: no audio device is opened,
// yet its sounds move on and end at the same update as on a device that
// hears them; and the mix is still made where a scripted run meters it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "client/audio/occlusion.hpp"
#include "client/audio/output_device.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/core/scene_sound.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/audio_scene.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"

namespace no_sound_output_test {


constexpr float kDt = 1.0f / 192.0f;
constexpr std::chrono::nanoseconds kStep(5'208'333);

// What the scene's sounds are at the end of an update.
struct SoundReading {
    std::uint32_t node;
    quarn::sound::Status status;
    double playback_pos;
    bool operator==(const SoundReading&) const = default;
};

struct NoSoundClient {
    game_test_support::GameFixture fixture;
    fake_audio::FakeHost host;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;
    quarn::PoolHandle<quarn::Scene> scene_handle;

    // `device`: a device that hears the mix, else none of the system's.
    NoSoundClient(bool no_sound, bool device, const std::function<void(client::Game&)>& adjust = {}) {
        client::ClientConfig config;
        config.player_name = "Alice";
        config.mac_override = "00:11:22:33:44:55";
        config.no_sound = no_sound;
        game = fixture.build(config);
        if (device) {
            host.default_output = host.add_output("Speakers");
            game.services.audio_host = &host;
        }
        if (adjust) adjust(game);
        game.initialized = true;
        auto& engine = *executor.engine;
        engine.user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        engine.graphics_context.state = quarn::InitializedGraphicsContext(
            quarn::GraphicsContextParams{}, nullptr, std::make_unique<client_test_support::FakeWindow>());
        scene_handle = engine.scenes.add(quarn::Scene::create());
        client::game_plugin_init::build_scene_buses(scene().graph.sound_context().state()->bus_graph);
        auto context = plugin_context();
        game.start_audio_output(context);
    }
    quarn::PluginContext plugin_context() {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}}, kDt,
                                               lag);
    }
    quarn::Scene& scene() { return executor.engine->scenes[scene_handle]; }
    bool unheard() { return scene().graph.sound_context().state()->unheard; }

    // One update of the game, then of the scene, as the executor runs them.
    void update(const std::function<void()>& device_thread = {}) {
        fixture.clock.time += kStep;
        auto context = plugin_context();
        ASSERT_TRUE(game.update(context).has_value());
        if (device_thread) device_thread();
        scene().graph.update({1.0f, 1.0f}, kDt, quarn::GraphUpdateSwitches{});
    }

    // Two one-shots (one pitched) and a loop.
    void play_sounds() {
        client::audio::spawn_2d(scene(), game.sound_tracker, client::SoundClass::Ui, audio_test::tone(6000), 1.0f);
        client::audio::spawn_3d(scene(), game.sound_tracker, client::SoundClass::Footstep, audio_test::tone(3000),
                                glm::vec3(2.0f, 0.0f, 0.0f), 1.0f, 1.37);
        client::audio::spawn_3d_loop(scene(), game.sound_tracker, client::SoundClass::Ambience,
                                     audio_test::tone(1000, 22'050), glm::vec3(0.0f, 0.0f, 3.0f), 1.0f);
    }
    std::vector<SoundReading> readings() {
        std::vector<SoundReading> out;
        auto& graph = scene().graph;
        for (std::uint32_t i = 0; i < graph.pool().record_count(); ++i) {
            const auto h = graph.pool().handle_from_index(i);
            if (h.is_none()) continue;
            if (auto* s = graph[h].cast<quarn::sound::Sound>()) {
                auto state = graph.sound_context().state();
                const auto* source = state->sources.try_borrow(s->native());
                out.push_back({i, s->status(), source ? source->playback_pos : -1.0});
            }
        }
        return out;
    }
};

// The system's audio stays closed; the sounds end on the updates they end
// on when a 48 kHz device with 2048-frame buffers hears them.
TEST(NoSoundOutput, NoDeviceOpensAndSoundsEndOnTheUpdatesADeviceEndsThem) {
    // A test before this one in the same process may have opened the
    // system's audio for good (it is opened once a process).
    const bool audio_was_open = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    NoSoundClient quiet(true, false);
    NoSoundClient heard(false, true);
    ASSERT_TRUE(quiet.game.audio_output);
    EXPECT_EQ(quiet.game.audio_output->device_name, client::audio::output_device::PACED_OUTPUT_NAME);
    EXPECT_TRUE(quiet.unheard());
    EXPECT_FALSE(heard.unheard());
    ASSERT_NE(heard.host.default_output->stream, nullptr);

    // The device's thread: its buffers due by the update's time, from the
    // first update on.
    std::optional<quarn::Instant> start;
    std::uint64_t pulled = 0;
    bool mixed_something = false;
    const auto device_thread = [&] {
        const quarn::Instant now = heard.fixture.clock.now();
        if (!start) start = now;
        const auto per_buffer = std::chrono::nanoseconds(2048 * 1'000'000'000ll / 48'000);
        for (; pulled < std::uint64_t((now - *start) / per_buffer) + 1; ++pulled)
            for (const float x : heard.host.default_output->stream->pull<float>(2048 * 2)) mixed_something |= x != 0.0f;
    };

    for (NoSoundClient* c : {&quiet, &heard}) c->update();
    device_thread();
    for (NoSoundClient* c : {&quiet, &heard}) c->play_sounds();
    std::size_t last_sounds = 0;
    for (int update = 0; update < 240; ++update) {
        SCOPED_TRACE(update);
        quiet.update();
        heard.update(device_thread);
        const auto want = heard.readings();
        ASSERT_EQ(quiet.readings(), want);
        last_sounds = want.size();
    }
    EXPECT_TRUE(mixed_something);
    // The one-shots ended and were removed; the loop plays on.
    EXPECT_EQ(last_sounds, 1u);
    if (!audio_was_open) {
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    }
}

// With no sound the mix is made only for its readers: the speakers, or a
// scripted run's limiter check. Unmade, occlusion casts no rays for it.
TEST(NoSoundOutput, TheMixIsMadeOnlyWhereItIsRead) {
    const auto scenario = [](std::vector<client::TestAssertion> assertions) {
        return [assertions](client::Game& game) {
            client::TestScenario s;
            s.name = "probe";
            s.assertions = assertions;
            game.test_player = client::TestInputPlayer::for_scenario(std::move(s));
        };
    };
    namespace a = client::test_input::assertion;
    const struct Case {
        const char* name;
        bool no_sound;
        std::function<void(client::Game&)> adjust;
        bool unheard;
    } cases[] = {
        {"sound", false, {}, false},
        {"no sound", true, {}, true},
        {"no sound, scripted without the limiter", true, scenario({a::Connected{}}), true},
        {"no sound, limiter check", true, scenario({a::Connected{}, a::LimiterEngaged{2.0f}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoSoundClient client(c.no_sound, true, c.adjust);
        EXPECT_EQ(client.unheard(), c.unheard);
        // Behind a wall the heard mix is muffled.
        auto& scene = client.scene();
        const auto body = quarn::RigidBodyBuilder(quarn::BaseBuilder().with_local_transform(
                                                      quarn::TransformBuilder().with_local_position({5, 0, 0}).build()))
                              .with_body_type(quarn::RigidBodyType::Static)
                              .build(scene.graph);
        const auto collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                  .with_shape(quarn::CuboidShape{glm::vec3(0.5f, 5.0f, 5.0f)})
                                  .build(scene.graph);
        scene.graph.link_nodes(collider, body);
        scene.graph.update({1.0f, 1.0f}, kDt, quarn::GraphUpdateSwitches{});
        const auto occ = client::audio::occlusion::compute_occlusion_params(scene, {0, 0, 0}, {10, 0, 0}, false);
        EXPECT_EQ(occ.gain < 1.0f, !c.unheard) << occ.gain;
    }
}

}  // namespace no_sound_output_test
