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
#include <utility>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/startup/terminal_lines.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/util/sha256.hpp"
#include "client/tests/client_test_support.hpp"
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
#include "foundation/log/log_file.hpp"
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

// The terminal's fold of repeats within a second, measured on a fixture's
// fake clock while the object lives.
class RepeatsOnFakeTime {
public:
    explicit RepeatsOnFakeTime(const game_test_support::FakeClock& clock) {
        // Repeats held on the real clock would not fall due on this one.
        quarn::log::flush();
        source = &clock;
        quarn::log::set_repeat_clock([] { return source->time; });
    }
    ~RepeatsOnFakeTime() {
        quarn::log::flush();
        quarn::log::set_repeat_clock(nullptr);
        source = nullptr;
    }
    RepeatsOnFakeTime(const RepeatsOnFakeTime&) = delete;
    RepeatsOnFakeTime& operator=(const RepeatsOnFakeTime&) = delete;

private:
    static inline const game_test_support::FakeClock* source = nullptr;
};

// A software renderer: nine frames in ten slow for over a minute, then
// frames back to normal, then one more hitch. The terminal gets the first
// line of each spell, a tally for the minute and the return to normal; the
// log file gets every line.
TEST(FrameUpdate, ARunOfSlowFramesGivesTheTerminalItsFirstLineAndATallyAMinute) {
    client_test_support::TempDir folder;
    const auto opened = quarn::log::open_file(folder.path().string(), "client");
    ASSERT_TRUE(opened) << opened.error();
    quarn::log::set_terminal_filter(&client::terminal_lines::shown);
    FrameUpdate f(false);
    RepeatsOnFakeTime repeats(f.fixture.clock);
    f.game.game_state = GameState::MainMenu;
    f.update();
    testing::internal::CaptureStderr();
    for (int i = 1; i <= 1200; ++i)
        f.update(i % 10 == 0 ? std::chrono::milliseconds(10) : std::chrono::milliseconds(i == 501 ? 250 : 60));
    for (int i = 0; i < 1100; ++i) f.update(std::chrono::milliseconds(10));
    f.update(std::chrono::milliseconds(80));
    quarn::log::flush();
    const std::string terminal = testing::internal::GetCapturedStderr();
    quarn::log::set_terminal_filter(nullptr);
    quarn::log::close_file();
    const std::string file = client_test_support::read_text(opened->path);

    const auto count = [](const std::string& text, std::string_view part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(terminal, "[SLOW_FRAME] gap="), 2u) << terminal;
    EXPECT_EQ(count(terminal, "client: [SLOW_FRAME] gap=60.0ms update=0.0ms tick=0 pos=("), 1u) << terminal;
    EXPECT_EQ(count(terminal, "client: [SLOW_FRAME] gap=80.0ms update=0.0ms tick=0 pos=("), 1u) << terminal;
    const std::string tally =
        "client: [SLOW_FRAME] frames still slow: 980 of 1088 frames in the last minute, worst gap 250.0ms "
        "(each in the log file)\n";
    const std::string normal =
        "client: [SLOW_FRAME] frames back to normal: 1080 of 2199 frames over 76 s were slow, worst gap 250.0ms\n";
    EXPECT_EQ(count(terminal, "[SLOW_FRAME]"), 4u) << terminal;
    EXPECT_EQ(count(terminal, tally), 1u) << terminal;
    EXPECT_EQ(count(terminal, normal), 1u) << terminal;
    EXPECT_LT(terminal.find(tally), terminal.find(normal));
    EXPECT_LT(terminal.find(normal), terminal.find("gap=80.0ms"));
    // Every slow frame's own line, as the file always had it.
    EXPECT_EQ(count(file, "client: [SLOW_FRAME] gap="), 1081u);
    EXPECT_EQ(count(file, "client: [SLOW_FRAME] gap=60.0ms update=0.0ms tick=0 pos=("), 1079u);
    EXPECT_EQ(count(file, "client: [SLOW_FRAME] gap=250.0ms update=0.0ms tick=0 pos=("), 1u);
    EXPECT_EQ(count(file, tally), 1u);
    EXPECT_EQ(count(file, normal), 1u);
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

// A playing client with its HUD built, the interface caught up as the
// engine's step leaves it, and a state that every HUD refresh step touches
// for the next update: ending and running timers, a flash, a planting
// bomb, a scoreboard held open with two players, and the recap ending.
struct HudSteps : FrameUpdate {
    explicit HudSteps(bool unseen) : FrameUpdate(false) {
        game.game_state = GameState::Playing;
        update();
        settle();
        game.unseen_window = unseen;
        game.my_player_id = game::PlayerId{1};
        game.local_team = game::Team::Red;
        for (const std::uint32_t id : {2u, 3u}) {
            auto& p = game.remote_players[game::PlayerId{id}];
            p.team = id == 2 ? game::Team::Red : game::Team::Blue;
            p.name = fmt::format("p{}", id);
        }
        game.kill_feed_entries = {{"a killed b", {}, 0.5f * kDt}, {"c killed d", {}, 3.0f}};
        game.chat_messages = {{"bob", "hi", 0.5f * kDt}, {"eve", "go b", 3.0f}};
        game.damage_indicators = {{0.5f, 0.5f * kDt}, {1.0f, 2.0f}};
        game.halftime_announce_timer = 1.0f;
        game.ban_announce_timer = 1.0f;
        game.ban_announce_message = "p9 was banned";
        game.round_bonus_timer = 1.0f;
        game.round_bonus_message = "bonus";
        game.map_vote_active = true;
        game.map_vote_timer = 10.0f;
        game.bomb_state.planter_id = game::PlayerId{1};
        game.local_flash_peak = 1.0f;
        game.local_flash_duration_remaining = 2.0f;
        game.bomb_death_flash_timer = 1.0f;
        game.tab_held = true;
        game.cursor_grabbed = true;
        game.match_recap_active = true;
        game.match_recap_timer = 0.5f * kDt;
        game.round_number = 12;
        game.red_score = 7;
        game.blue_score = 5;
    }
    quarn::UiContext& ui() { return client::ui_access::first_user_interface(executor.engine->user_interfaces); }
    // The messages applied and the layout, as the engine's step runs them.
    void settle() {
        while (ui().poll_message()) {
        }
        ui().update(glm::vec2(320.0f, 240.0f), kDt);
    }
    void step() {
        update();
        settle();
    }
    // What the HUD's shown widgets say, and where they were laid out.
    std::string widgets() {
        std::string out = fmt::format("{} widgets\n", ui().tree().widget_count());
        for (const auto h : game.hud_handles) {
            const quarn::Widget* w = ui().tree().get(h);
            if (!w) continue;
            if (!w->layout.visible) {
                out += fmt::format("{} hidden\n", h.index);
                continue;
            }
            const auto* text = std::get_if<quarn::TextWidget>(&w->kind);
            const quarn::UiRect& b = w->bounds;
            out += fmt::format("{} {},{} {}x{} at {},{} {}x{} {}\n", h.index, w->layout.position.x,
                               w->layout.position.y, w->layout.width, w->layout.height, b.x, b.y, b.width, b.height,
                               text ? text->text : "");
        }
        return out;
    }
};

// A bot's unseen window leaves the HUD's widgets as they were, yet its
// update changes all that the HUD refresh changes off the screen, as a seen
// one does: the kill feed's, chat's and damage arcs' ageing, the banner and
// vote timers, the flash the bot reads, the plant progress, the explosion
// timer, the cursor freed for the scoreboard, its click areas and the recap
// ending with the scores cleared. Seen again, its next update shows it all.
TEST(FrameUpdate, AnUnseenWindowSkipsTheHudButKeepsWhatItChangesOffScreen) {
    HudSteps seen(false), unseen(true);
    const std::string seen_before = seen.widgets(), unseen_before = unseen.widgets();
    EXPECT_EQ(seen_before, unseen_before);
    seen.step();
    unseen.step();
    EXPECT_NE(seen.widgets(), seen_before);
    EXPECT_EQ(unseen.widgets(), unseen_before);
    EXPECT_FALSE(seen.ui().layout_skipped());
    EXPECT_TRUE(unseen.ui().layout_skipped());

    for (HudSteps* f : {&seen, &unseen}) {
        SCOPED_TRACE(f->game.unseen_window ? "unseen" : "seen");
        const client::Game& g = f->game;
        EXPECT_EQ(g.kill_feed_entries.size(), 1u);
        EXPECT_EQ(g.chat_messages.size(), 1u);
        EXPECT_EQ(g.damage_indicators.size(), 1u);
        EXPECT_FLOAT_EQ(g.halftime_announce_timer, 1.0f - kDt);
        EXPECT_FLOAT_EQ(g.ban_announce_timer, 1.0f - kDt);
        EXPECT_FLOAT_EQ(g.round_bonus_timer, 1.0f - kDt);
        EXPECT_FLOAT_EQ(g.map_vote_timer, 10.0f - kDt);
        EXPECT_FLOAT_EQ(g.local_plant_progress, kDt);
        EXPECT_FLOAT_EQ(g.bomb_death_flash_timer, 1.0f - kDt);
        ASSERT_TRUE(g.flash_effect.has_value());
        // Fully blinded: the bot's perception goes dark at this value.
        EXPECT_FLOAT_EQ(g.flash_effect->intensity, 1.0f);
        EXPECT_TRUE(g.tab_cursor_unlocked);
        EXPECT_EQ(f->window->grabs, std::vector{quarn::CursorGrabMode::None});
        EXPECT_FALSE(g.match_recap_active);
        EXPECT_EQ(std::tuple(g.round_number, g.red_score, g.blue_score), std::tuple(0u, 0u, 0u));
        EXPECT_EQ(g.scoreboard_row_hits.size(), 2u);
        EXPECT_EQ(g.scoreboard_report_hits.size(), 4u);
    }
    EXPECT_EQ(unseen.game.scoreboard_row_hits, seen.game.scoreboard_row_hits);
    EXPECT_EQ(unseen.game.scoreboard_mute_hits, seen.game.scoreboard_mute_hits);
    EXPECT_EQ(unseen.game.scoreboard_report_hits, seen.game.scoreboard_report_hits);
    EXPECT_EQ(unseen.game.scoreboard_kick_hits, seen.game.scoreboard_kick_hits);

    unseen.game.unseen_window = false;
    // A panel fitted to its text takes the text's laid-out height a step
    // later in any window; the vote ends so that none is pending.
    for (HudSteps* f : {&seen, &unseen}) f->game.map_vote_active = false;
    seen.step();
    unseen.step();
    EXPECT_EQ(unseen.widgets(), seen.widgets());
    EXPECT_NE(unseen.widgets(), unseen_before);
    EXPECT_FALSE(unseen.ui().layout_skipped());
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

// A script's steps are counted in ticks from the instant the baseline began
// play: its first step is the first tick, one tick after that instant, and
// the frames that follow (at once, a tick apart, late, short, uneven) decide
// only how many due ticks each runs. On the injected clock (the scripted
// runs'), a tick clock started by the first frame would start late with it.
TEST(NetSignOnLoaded, AScriptsStepsRunOnTicksCountedFromTheStartOfPlayWhateverTheFrames) {
    using std::chrono::microseconds;
    using std::chrono::nanoseconds;
    // 18 ticks, on the frames of every case.
    static constexpr nanoseconds END{93'750'000};
    struct Case {
        const char* what;
        // Frames after the one that took the baseline in, since it.
        std::vector<nanoseconds> frames;
    };
    auto every = [](nanoseconds first, nanoseconds gap) {
        std::vector<nanoseconds> at;
        for (nanoseconds t = first; t < END; t += gap) at.push_back(t);
        return at;
    };
    const Case cases[] = {
        {"the next step at once, then a pass of three ticks", every(nanoseconds(0), nanoseconds(15'625'000))},
        {"a frame a tick", every(kStep, kStep)},
        {"the first frame 60 ms late, then passes", every(microseconds(60'000), nanoseconds(15'625'000))},
        {"frames shorter than a tick", every(nanoseconds(4'166'667), nanoseconds(4'166'667))},
        {"uneven frames", {microseconds(3'000), microseconds(23'000), microseconds(24'000), microseconds(74'000)}},
    };
    // Forward for 4 ticks, left for 6, then right.
    client::TestScenario script;
    script.name = "steps";
    for (const auto& [ticks, set] : {std::pair{4u, &game::PlayerInput::forward}, std::pair{6u, &game::PlayerInput::left},
                                     std::pair{40u, &game::PlayerInput::right}}) {
        client::test_input::InputFrame step;
        step.input.*set = true;
        step.duration_ticks = ticks;
        script.frames.push_back(step);
    }
    std::vector<std::pair<std::uint64_t, char>> want;
    for (std::uint64_t t = 1; t <= 18; ++t) want.emplace_back(t, t <= 4 ? 'F' : t <= 10 ? 'L' : 'R');

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameUpdate f(true);
        f.game.game_state = GameState::Handshaking;
        f.update();
        ASSERT_TRUE(f.game.network.has_value());
        f.server->receive();
        f.game.my_player_id = game::PlayerId{1};
        f.game.local_team = game::Team::Red;
        f.game.config.background_window = true;
        f.game.game_state = GameState::JoiningGame;
        f.game.test_player = client::TestInputPlayer::for_scenario(script);

        ServerMessage::BaselineSnapshot baseline;
        baseline.tick.value = 900;
        game::protocol::messages::NetworkPlayer me;
        me.id = game::PlayerId{1};
        me.name = "Alice";
        me.team = game::Team::Red;
        me.is_alive = true;
        me.health = 100.0f;
        baseline.players.push_back(me);
        f.server->send_reliable(1, ServerMessage(baseline));
        f.update(nanoseconds(7'300'001));
        ASSERT_EQ(f.game.game_state, GameState::Playing);
        const quarn::Instant began = f.fixture.clock.time;
        f.server->receive();

        // The newest frame of each batch is its tick's input.
        std::vector<std::pair<std::uint64_t, char>> sent;
        std::vector<nanoseconds> frames = c.frames;
        frames.push_back(END);
        for (const nanoseconds at : frames) {
            f.update(began + at - f.fixture.clock.time);
            for (const ClientMessage& m : f.server->receive())
                if (const auto* batch = std::get_if<ClientMessage::InputBatch>(&m); batch && !batch->frames.empty()) {
                    const auto& newest = batch->frames.back();
                    sent.emplace_back(newest.client_tick.value, newest.forward ? 'F' : newest.left ? 'L'
                                                                            : newest.right ? 'R' : '-');
                }
            ASSERT_TRUE(f.game.last_physics_time.has_value());
            EXPECT_EQ(*f.game.last_physics_time, began + std::int64_t(f.game.game_tick) * kStep) << at.count();
        }
        EXPECT_EQ(f.game.game_tick, 18u);
        EXPECT_EQ(f.game.test_player->current_tick, 18u);
        EXPECT_EQ(sent, want);
    }
}

namespace {

const quarn::MaterialValue* sway_time(const quarn::MaterialResource& m) {
    return m.data()->property("properties", "swayTime");
}

}  // namespace

// Only a drawn frame reads the foliage's sway time: a bot's unseen window
// leaves it to the frame it is asked for, which then has the value a seen
// window's would; a seen window sets it every update.
TEST(FrameUpdate, AnUnseenWindowSetsTheFoliageSwayOnlyForAFrame) {
    for (const bool unseen : {false, true}) {
        SCOPED_TRACE(unseen ? "unseen" : "seen");
        MenuFrames f(false, [](client::ClientConfig& c) { c.background_window = true; });
        f.game.unseen_window = unseen;
        f.game.game_state = GameState::Playing;
        const auto material = quarn::MaterialResource::new_embedded(quarn::MaterialAsset(quarn::ShaderResource{}));
        f.game.foliage_materials.push_back(material);
        (void)f.steps(3);
        const float clock = f.game.elapsed_time;
        EXPECT_FLOAT_EQ(clock, 3.0f * kDt);
        if (unseen) {
            EXPECT_EQ(sway_time(material), nullptr);
        } else {
            ASSERT_NE(sway_time(material), nullptr);
            EXPECT_EQ(*sway_time(material), quarn::MaterialValue(clock));
        }
        auto context = f.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&f.running}}, kDt, f.lag);
        ASSERT_TRUE(f.game.before_rendering(context).has_value());
        ASSERT_NE(sway_time(material), nullptr);
        EXPECT_EQ(*sway_time(material), quarn::MaterialValue(clock));
    }
}

}  // namespace frame_update_test
