// The fixed-step update and the sign-on past the handshake, driven update by
// update on a fake clock against a fake server and a recording window.
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "client/core/game_struct.hpp"
#include "client/util/sha256.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_server.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/material/material.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/exit_hooks.hpp"

namespace frame_update_test {

using client::GameState;
using client_test_support::FakeServer;
using client_test_support::FakeWindow;
using game::protocol::messages::ClientMessage;
using game::protocol::messages::ServerMessage;

constexpr float kDt = 1.0f / 192.0f;
constexpr std::chrono::nanoseconds kStep(5'208'333);

struct FrameUpdate {
    game_test_support::GameFixture fixture;
    // Only the tests that talk to a server open a socket.
    std::optional<FakeServer> server;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;
    FakeWindow* window = nullptr;

    explicit FrameUpdate(bool with_server, const std::function<void(client::ClientConfig&)>& adjust = {}) {
        client::ClientConfig config;
        if (with_server) config.server_addr = server.emplace().address();
        config.player_name = "Alice";
        config.mac_override = "00:11:22:33:44:55";
        if (adjust) adjust(config);
        game = fixture.build(config);
        game.initialized = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        auto owned = std::make_unique<FakeWindow>();
        window = owned.get();
        executor.engine->graphics_context.state =
            quarn::InitializedGraphicsContext(quarn::GraphicsContextParams{}, nullptr, std::move(owned));
    }
    void update(std::chrono::nanoseconds advance = kStep) {
        fixture.clock.time += advance;
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       kDt, lag);
        ASSERT_TRUE(game.update(context).has_value());
    }
};

// The f32 sum of 1/192 s falls just short of 2.5 after 480 updates.
TEST(NetFrameUpdate, ExitAfterEndsTheProcessAtUpdate481AfterADisconnect) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FrameUpdate f(true, [](client::ClientConfig& c) { c.exit_after = 2.5f; });
            f.game.game_state = GameState::Handshaking;
            int n = 0;
            quarn::add_exit_hook([&] {
                const auto sent = f.server->receive();
                std::fprintf(stderr, "exit at update %d after %zu Disconnect\n", n,
                             FakeServer::count<ClientMessage::Disconnect>(sent));
                std::fflush(stderr);
            });
            for (n = 1; n <= 1000; ++n) f.update();
            std::fflush(stderr);
            ::_exit(3);
        },
        testing::ExitedWithCode(0), "exit at update 481 after 1 Disconnect");
}

TEST(FrameUpdate, SlowFrameOnlyPastFiftyMilliseconds) {
    struct Case {
        std::chrono::nanoseconds gap;
        bool reported;
    };
    for (const Case c : {Case{std::chrono::microseconds(50'000), false}, Case{std::chrono::microseconds(50'100), true},
                         Case{std::chrono::milliseconds(20), false}}) {
        SCOPED_TRACE(c.gap.count());
        FrameUpdate f(false);
        f.game.game_state = GameState::MainMenu;
        f.update();
        quarn::log::Capture log;
        f.update(c.gap);
        EXPECT_EQ(log.count("[SLOW_FRAME]"), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(log.count("[SLOW_FRAME] gap=50.1ms update=0.0ms"), 1u);
        }
    }
}

// The time the update itself took, which the fake clock cannot stretch.
TEST(FrameUpdate, SlowFrameOnlyForAnUpdatePastFiftyMilliseconds) {
    FrameUpdate f(false);
    quarn::log::Capture log;
    f.game.report_slow_step(std::chrono::milliseconds(50), std::chrono::nanoseconds(0));
    EXPECT_EQ(log.count("[SLOW_FRAME]"), 0u);
    f.game.report_slow_step(std::chrono::microseconds(50'100), std::chrono::nanoseconds(0));
    EXPECT_EQ(log.count("[SLOW_FRAME] gap=0.0ms update=50.1ms tick=0 pos=("), 1u);
}

TEST(FrameUpdate, VoiceSessionIsReleasedOnceWithoutAConnection) {
    FrameUpdate f(false);
    f.game.game_state = GameState::MainMenu;
    f.game.ptt_held = true;
    f.game.voice_seq = 9;
    quarn::log::Capture log;
    for (int i = 0; i < 3; ++i) f.update();
    EXPECT_EQ(log.count("voice: releasing session state after disconnect"), 1u);
    EXPECT_FALSE(f.game.ptt_held);
    EXPECT_EQ(f.game.voice_seq, 0u);
}

// The chrome ball waits for the scene and the camera, then is placed once a
// metre in front of the camera with the map's shader, and logged once.
TEST(FrameUpdate, DebugIblPlacesOneBallInFrontOfTheCameraOnce) {
    FrameUpdate f(false, [](client::ClientConfig& c) { c.debug_ibl = true; });
    f.game.game_state = GameState::MainMenu;
    quarn::log::Capture log;
    f.update();
    EXPECT_EQ(log.count("DEBUG_IBL: waiting for scene to come up..."), 1u);
    f.game.scene = f.executor.engine->scenes.add(quarn::Scene::create());
    // The menu's backdrop (soldier and set) is not this test's concern.
    f.game.menu_scene_built = true;
    f.update();
    EXPECT_EQ(log.count("DEBUG_IBL: scene up but camera handle is NONE..."), 1u);
    EXPECT_TRUE(f.game.debug_ibl_balls.empty());

    quarn::Graph& graph = f.executor.engine->scenes[f.game.scene].graph;
    f.game.camera = quarn::PivotBuilder(quarn::BaseBuilder().with_name("camera")).build(graph);
    // No map's shader cache: the ball reads the shader from the data folder.
    std::filesystem::create_directory_symlink(std::filesystem::path(CLIENT_APP_PATH).parent_path() / "data", "data");
    f.game.sun_dir = glm::vec3(0.0f, -1.0f, 0.0f);
    for (int i = 0; i < 3; ++i) f.update();
    EXPECT_EQ(log.count("DEBUG_IBL: spawned chrome ball at camera-local [0, 0, 1]"), 1u);
    ASSERT_EQ(f.game.debug_ibl_balls.size(), 1u);
    std::size_t balls = 0;
    const auto& pool = graph.pool();
    for (std::uint32_t i = 0; i < pool.record_count(); ++i) {
        const auto h = pool.handle_from_index(i);
        if (!h.is_none() && graph[h].base().name_owned() == "DEBUG_IBL_BALL") ++balls;
    }
    EXPECT_EQ(balls, 1u);
    const quarn::Node& node = graph[f.game.debug_ibl_balls.front()];
    EXPECT_EQ(node.base().parent(), f.game.camera);
    EXPECT_EQ(*node.base().local_transform().position(), glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(*node.base().cast_shadows());
    const auto* mesh = node.cast<quarn::Mesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->render_path(), quarn::RenderPath::Forward);
    ASSERT_EQ(mesh->surfaces().size(), 1u);
    const auto material = (*mesh->surfaces().front().material).data();
    ASSERT_TRUE(material);
    EXPECT_TRUE(material->texture("metallicRoughnessTexture").has_value());
    const quarn::MaterialValue* sun = material->property("properties", "sunDirection");
    ASSERT_NE(sun, nullptr);
    ASSERT_NE(sun->get_if<glm::vec3>(), nullptr);
    EXPECT_EQ(*sun->get_if<glm::vec3>(), glm::vec3(0.0f, 1.0f, 0.0f));
}

// Only whole 20 ms frames are encoded and numbered; every frame taken counts
// towards the batch size, and the statistics line comes at most once a
// second with what the passes since the last one sent.
TEST(NetFrameUpdate, VoiceSendsWholeFramesOnlyAndReportsOncePerSecond) {
    FrameUpdate f(true);
    f.game.game_state = GameState::Handshaking;
    f.update();
    ASSERT_TRUE(f.game.network.has_value());
    f.server->receive();
    f.game.voice_encoder = client::VoiceEncoder::create();
    const std::vector<std::int16_t> whole(960, 100);
    const auto sent_frames = [&] {
        std::vector<ClientMessage::VoiceFrame> out;
        for (auto& m : f.server->receive())
            if (auto* v = std::get_if<ClientMessage::VoiceFrame>(&m)) out.push_back(*v);
        return out;
    };
    quarn::log::Capture log;

    f.game.send_voice_frames({std::vector<std::int16_t>(959, 100), whole, std::vector<std::int16_t>(961, 100)});
    auto frames = sent_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].seq, 0u);
    EXPECT_FALSE(frames[0].data.empty());
    std::size_t bytes = frames[0].data.size();
    EXPECT_EQ(f.game.voice_seq, 1u);
    EXPECT_EQ(f.game.voice_send_biggest_batch, 3u);

    // A second not yet over: no line, and a lone short frame sends nothing.
    f.fixture.clock.time += std::chrono::milliseconds(999);
    f.game.send_voice_frames({std::vector<std::int16_t>(961, 100)});
    EXPECT_TRUE(sent_frames().empty());
    EXPECT_EQ(f.game.voice_seq, 1u);
    EXPECT_EQ(log.count("[voice] send:"), 0u);

    f.fixture.clock.time += std::chrono::milliseconds(1);
    f.game.send_voice_frames({whole, whole});
    frames = sent_frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].seq, 2u);
    bytes += frames[0].data.size() + frames[1].data.size();
    EXPECT_EQ(log.count(fmt::format("[voice] send: 3 frames/sec, {} bytes/sec, pumps=3, biggest_batch=3, seq_now=3", bytes)),
              1u);
    EXPECT_EQ(f.game.voice_send_frames, 0u);
    EXPECT_EQ(f.game.voice_send_biggest_batch, 0u);
}

TEST(FrameUpdate, PendingGrabOnlyInPlayingInAForegroundWindow) {
    struct Case {
        GameState state;
        bool background;
        bool grabbed;
    };
    for (const Case c : {Case{GameState::MainMenu, false, false}, Case{GameState::Playing, true, false},
                         Case{GameState::Playing, false, true}}) {
        SCOPED_TRACE(fmt::format("state {} background {}", int(c.state), c.background));
        FrameUpdate f(false, [&](client::ClientConfig& config) { config.background_window = c.background; });
        f.game.game_state = c.state;
        f.game.pending_cursor_grab_for_gameplay = true;
        f.update();
        EXPECT_FALSE(f.game.pending_cursor_grab_for_gameplay);
        EXPECT_EQ(f.game.cursor_grabbed, c.grabbed);
        if (c.grabbed) {
            EXPECT_EQ(f.window->grabs, std::vector{quarn::CursorGrabMode::Locked});
            EXPECT_EQ(f.window->cursor_visible, std::vector{false});
        } else {
            EXPECT_TRUE(f.window->grabs.empty());
            EXPECT_TRUE(f.window->cursor_visible.empty());
        }
    }
}

// The engine's step as the window loop runs it: the game's update, then the
// interfaces' layout; a frame is drawn when one was asked for.
struct MenuFrames : FrameUpdate {
    using FrameUpdate::FrameUpdate;
    int frames = 0;
    // Steps run and frames asked for by them.
    int steps(int n) {
        int asked = 0;
        for (int i = 0; i < n; ++i) {
            const int before = window->redraws;
            update();
            for (quarn::UiContext& ui : executor.engine->user_interfaces) ui.update(glm::vec2(320.0f, 240.0f), kDt);
            if (window->redraws == before) continue;
            ++asked;
            auto context = executor.engine->plugin_context(
                quarn::LoopController{quarn::LoopController::Headless{&running}}, kDt, lag);
            EXPECT_TRUE(game.before_rendering(context).has_value());
            ++frames;
        }
        return asked;
    }
    bool on_request() const { return executor.engine->graphics_context.initialized()->frames_on_request; }
};

// An untouched menu is drawn for its first two seconds, then only when what
// it shows changes or the window says something; play keeps every frame.
TEST(FrameUpdate, AnIdleMenuIsDrawnOnlyWhenItsLookChanges) {
    MenuFrames f(false);
    f.game.game_state = GameState::MainMenu;
    EXPECT_EQ(f.steps(384), 384);
    EXPECT_TRUE(f.on_request());
    EXPECT_EQ(f.steps(192), 0);

    f.game.game_state = GameState::SettingsMenu;
    EXPECT_GE(f.steps(2), 1);
    EXPECT_EQ(f.steps(192), 0);

    quarn::PluginContext context = f.executor.engine->plugin_context(
        quarn::LoopController{quarn::LoopController::Headless{&f.running}}, kDt, f.lag);
    ASSERT_TRUE(f.game.on_os_event(quarn::OsEvent{quarn::WindowEvent{quarn::WindowEvent::Focused{true}}}, context)
                    .has_value());
    EXPECT_EQ(f.steps(192), 1);

    // A frame the cap let through late is asked for again at each step.
    f.game.game_state = GameState::MainMenu;
    const int before = f.window->redraws;
    f.update();
    f.update();
    EXPECT_EQ(f.window->redraws - before, 2);
}

TEST(FrameUpdate, MenusThatAreRecordedOrInTheBackgroundAndPlayKeepTheirFrames) {
    struct Case {
        const char* name;
        std::function<void(client::ClientConfig&)> adjust;
        int frames;
    };
    const Case cases[] = {
        // One step in four: 16 ms apart at least.
        {"a background window", [](client::ClientConfig& c) { c.background_window = true; }, 150},
        {"screenshots", [](client::ClientConfig& c) { c.screenshot_interval = 5.0f; }, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuFrames f(false, c.adjust);
        f.game.game_state = GameState::MainMenu;
        EXPECT_EQ(f.steps(600), c.frames);
        EXPECT_FALSE(f.on_request());
    }
    MenuFrames playing(false);
    playing.game.game_state = GameState::Playing;
    EXPECT_EQ(playing.steps(600), 600);
    EXPECT_FALSE(playing.on_request());
}

// A bot's window nobody watches asks for no frame, in its menus or in play;
// the window system's own requests still draw it.
TEST(FrameUpdate, AnUnseenWindowAsksForNoFrame) {
    for (const GameState state : {GameState::MainMenu, GameState::Playing}) {
        SCOPED_TRACE(int(state));
        MenuFrames f(false, [](client::ClientConfig& c) { c.background_window = true; });
        f.game.unseen_window = true;
        f.game.game_state = state;
        EXPECT_EQ(f.steps(600), 0);
        EXPECT_TRUE(f.on_request());
    }
}

// From a loaded map: InputBatch every update, ClientReady with the proved
// digest, its resend half a second later, and play on the baseline.
TEST(NetSignOnLoaded, ReadyIsSentResentAndPlayBeginsOnTheBaseline) {
    FrameUpdate f(true);
    const std::string map = "data/maps/t/m.glb";
    std::filesystem::create_directories("data/maps/t");
    std::ofstream(map, std::ios::binary) << "glb bytes";
    const client::Sha256Digest digest = client::Sha256::of("glb bytes");
    f.game.game_state = GameState::Handshaking;
    f.update();
    ASSERT_TRUE(f.game.network.has_value());
    f.server->receive();
    f.game.my_player_id = game::PlayerId{3};
    f.game.game_state = GameState::LoadingMap;
    f.game.map_loaded = true;
    f.game.pending_map_path = map;
    f.game.current_map_path = map;

    for (int i = 0; i < 3; ++i) f.update();
    auto sent = f.server->receive();
    EXPECT_EQ(FakeServer::count<ClientMessage::InputBatch>(sent), 3u);
    EXPECT_EQ(FakeServer::count<ClientMessage::ClientReady>(sent), 0u);
    EXPECT_EQ(f.game.game_state, GameState::LoadingMap);

    ServerMessage::MapInfo info;
    info.map = map;
    info.sha256 = digest;
    f.server->send_reliable(1, ServerMessage(info));
    f.update();
    sent = f.server->receive();
    EXPECT_EQ(FakeServer::count<ClientMessage::InputBatch>(sent), 1u);
    ASSERT_EQ(FakeServer::count<ClientMessage::ClientReady>(sent), 1u);
    for (const auto& m : sent)
        if (auto* ready = std::get_if<ClientMessage::ClientReady>(&m)) {
            EXPECT_EQ(ready->map_sha256, digest);
        }
    EXPECT_EQ(f.game.game_state, GameState::JoiningGame);

    // Half a second at 1/192 s: the timer runs out on update 96 or 97.
    for (int i = 0; i < 95; ++i) f.update();
    EXPECT_EQ(FakeServer::count<ClientMessage::ClientReady>(f.server->receive()), 0u);
    for (int i = 0; i < 2; ++i) f.update();
    EXPECT_EQ(FakeServer::count<ClientMessage::ClientReady>(f.server->receive()), 1u);
    EXPECT_EQ(f.game.game_state, GameState::JoiningGame);

    ServerMessage::BaselineSnapshot baseline;
    baseline.tick.value = 77;
    f.server->send_reliable(2, ServerMessage(baseline));
    f.update();
    EXPECT_EQ(f.game.game_state, GameState::Playing);
    EXPECT_EQ(f.game.last_bomb_state_tick, 77u);
    EXPECT_EQ(f.window->grabs, std::vector{quarn::CursorGrabMode::Locked});
}

}  // namespace frame_update_test
