// The developer overlay panels' texts and the once-per-second frame
// statistics.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/presentation/dev_panels.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/match_test_support.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace dev_panels_test {

using client::DebugOverlay;
using client::Game;
using client::VecDeque;
namespace dp = client::dev_panels;
using namespace std::chrono_literals;

// Counts the bytes that are not UTF-8 continuation bytes, which have the bit pattern 10xxxxxx. The
// rule character in the headers takes three bytes but counts once, so size() would give too large
// a width.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Without a newline, find returns npos and substr then gives the whole string, so a one-line text
// works too.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The member order matters: game is built by fixture, so fixture has to be declared, and thus
// constructed, first. The text helper turns a missing panel into a visible marker, so a failed
// comparison prints something readable.
struct Fixture {
    game_test_support::GameFixture fixture;
    Game game = fixture.build(client::ClientConfig{});
    std::string text(DebugOverlay o) { return dp::panel_text(game, o).value_or("<none>"); }
};

TEST(DevPanels, HeadersAreThirtyFourCharactersWide) {
    Fixture f;
    for (const DebugOverlay o : {DebugOverlay::Net, DebugOverlay::Combat, DebugOverlay::Perf, DebugOverlay::Player,
                                 DebugOverlay::Server, DebugOverlay::Input}) {
        const std::string header = first_line(f.text(o));
        EXPECT_EQ(code_points(header), 34u) << header;
    }
    // Three letters, one space and 30 rule characters make up the 34. A longer title gets a
    // shorter rule, so the panels line up.
    EXPECT_EQ(dp::header("NET"), "NET ──────────────────────────────");
    EXPECT_EQ(dp::panel_text(f.game, DebugOverlay::None), std::nullopt);
    EXPECT_EQ(f.text(DebugOverlay::Net), dp::header("NET") + "\n not connected");
}

// Snapshot arrivals in the last second give the loss and the jitter.
TEST(DevPanels, NetLossAndJitter) {
    struct Case {
        int snapshots;
        std::string loss;
        std::string jitter;
    };
    // The loss is measured against 192 snapshots a second: 96 of 192 gives 50%, and 2 of 192
    // leaves 98.96%, shown as 99.0%. More than 192, as with 300, must clamp to zero and not turn
    // negative.
    const Case cases[] = {
        {192, "loss: 0.0%", "jitter: 0.0ms"},
        {96, "loss: 50.0%", "jitter: 0.0ms"},
        {300, "loss: 0.0%", "jitter: 0.0ms"},
        {2, "loss: 99.0%", "jitter: 0.0ms"},
        {0, "loss: 100.0%", "jitter: 0.0ms"},
    };
    const quarn::Instant now{std::chrono::seconds(100)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapshots);
        client::NetStats stats;
        // Within the last second; two arrivals far apart still show no jitter.
        for (int i = 0; i < c.snapshots; ++i)
            stats.snapshot_arrivals.push_back(now - 900ms + std::chrono::microseconds(i * (900'000 / c.snapshots)) +
                                              (i == 1 ? 300ms : 0ms));
        const std::string text = dp::net_panel(stats.snapshot(now), 40, {}, 3);
        EXPECT_NE(text.find(c.loss), std::string::npos) << text;
        // From three arrivals on, the delayed one gives uneven intervals, so the jitter text is
        // checked just for the smaller counts.
        if (c.snapshots < 3) { EXPECT_NE(text.find(c.jitter), std::string::npos) << text; }
    }
}

TEST(DevPanels, NetGolden) {
    client::NetStats stats;
    const quarn::Instant now{std::chrono::seconds(100)};
    // Four packets of 512 bytes make 2048 bytes, shown as 2.0 KiB/s and 4 pkt/s.
    for (int i = 0; i < 4; ++i) stats.record_sent(now - 100ms, 512);
    // The false flag keeps this packet out of the snapshot count. It adds to the receive rate,
    // while the panel still shows snap 0/s and a loss of 100%.
    stats.record_received(now - 200ms, 2048, false);
    // The lowest ping draws the lowest bar and the highest the full one. 40 lies halfway, at 3.5
    // on the scale from 0 to 7, and rounds up to the fifth bar.
    const VecDeque<std::uint32_t> pings{30, 50, 40};
    EXPECT_EQ(dp::net_panel(stats.snapshot(now), 42, pings, 7),
              "NET ──────────────────────────────\n RTT: 42ms min:30 avg:40 max:50\n jitter: 0.0ms loss: 100.0%\n"
              " ↑ 2.0 KiB/s 4 pkt/s\n ↓ 2.0 KiB/s 1 pkt/s\n snap: 0/s reconcile: 7\n ▁█▅ ping");
}

TEST(DevPanels, Sparkline) {
    struct Case {
        VecDeque<float> samples;
        std::size_t width;
        std::string drawn;
    };
    const float nan = std::nanf("");
    // Samples are scaled between their minimum and maximum onto eight bars numbered 0 to 7. With
    // width 2 the last two samples are drawn, yet 3.5 and 1 keep the bars they had at full width,
    // so the scale still comes from the whole series. Equal samples have no range and draw the
    // lowest bar. A NaN also draws the lowest bar and must not disturb the scale of its
    // neighbours.
    const Case cases[] = {
        {{}, 40, ""},
        {{2, 2, 2}, 40, "▁▁▁"},
        {{0, 7, 3.5f, 1}, 40, "▁█▅▂"},
        {{0, 7, 3.5f, 1}, 2, "▅▂"},
        {{0, nan, 7}, 40, "▁▁█"},
    };
    for (const Case& c : cases) EXPECT_EQ(Game::sparkline(c.samples, c.width), c.drawn);
}

TEST(DevPanels, PlayerStateAndGolden) {
    Fixture f;
    auto& s = f.game.player.state;
    struct Case {
        bool grounded, crouching;
        const char* state;
    };
    // Being in the air wins over crouching, and crouching wins over standing on the ground. The
    // last case leaves the player grounded and upright, which the full text further down relies
    // on.
    for (const Case c : {Case{true, true, "CROUCHED"}, Case{false, true, "AIRBORNE"}, Case{true, false, "GROUNDED"}}) {
        s.is_grounded = c.grounded;
        s.is_crouching = c.crouching;
        EXPECT_TRUE(f.text(DebugOverlay::Player).ends_with(std::string("\n state: ") + c.state));
    }
    // The values are chosen to show the rounding to one decimal: 1.04 becomes 1.0 and -3.26
    // becomes -3.3. The velocity (3, 0, 4) has length 5, and the angles are stored in radians but
    // shown in degrees, so -0.1 reads as -5.7.
    s.position = game::WorldPos(glm::vec3(1.04f, 2.0f, -3.26f));
    s.velocity = game::WorldVec(glm::vec3(3.0f, 0.0f, 4.0f));
    s.yaw = 1.5707964f;
    s.pitch = -0.1f;
    EXPECT_EQ(f.text(DebugOverlay::Player),
              "PLAYER ───────────────────────────\n pos: (1.0, 2.0, -3.3)\n vel: (3.0, 0.0, 4.0)\n speed: 5.0\n"
              " yaw: 90.0° pitch: -5.7°\n state: GROUNDED");
}

TEST(DevPanels, ServerTimeAndPhase) {
    Fixture f;
    f.game.config.server_addr = "127.0.0.1:27015";
    f.game.round_number = 4;
    f.game.game_tick = 900;
    struct Case {
        float timer;
        client::GamePhase phase;
        const char* shown;
    };
    // The seconds are cut, not rounded, so 75.9 shows as 1:15. A timer below zero shows 0:00.
    // MatchEnd shares the label ROUND END.
    const Case cases[] = {
        {75.9f, client::GamePhase::Playing, "phase: PLAYING round: 4\n time: 1:15"},
        {-2.0f, client::GamePhase::BuyPhase, "phase: BUY PHASE round: 4\n time: 0:00"},
        {9.0f, client::GamePhase::MatchEnd, "phase: ROUND END round: 4\n time: 0:09"},
    };
    for (const Case& c : cases) {
        f.game.phase_timer = c.timer;
        f.game.game_phase = c.phase;
        EXPECT_EQ(f.text(DebugOverlay::Server),
                  std::string("SERVER ───────────────────────────\n addr: 127.0.0.1:27015\n tickrate: 192 "
                              "snaprate: 192\n players: 1\n ") +
                      c.shown + "\n client tick: 900");
    }
}

TEST(DevPanels, InputAndCombat) {
    Fixture f;
    EXPECT_EQ(f.text(DebugOverlay::Input),
              "INPUT ────────────────────────────\n keys: none\n mouse Δ: (0.0, 0.0)\n fire: OFF reload: OFF");
    // The keys are listed in the panel's own order, W before D before CTRL, whatever order they
    // are set in here.
    f.game.input.right = f.game.input.forward = f.game.input.crouch = f.game.input.fire = true;
    // 1.25 is exact in binary and sits halfway between two results. Formatting rounds such a tie
    // to the even digit, which gives 1.2 and not 1.3.
    f.game.input.mouse_delta = {1.25f, -3.0f};
    EXPECT_NE(f.text(DebugOverlay::Input).find("keys: [W] [D] [CTRL]\n mouse Δ: (1.2, -3.0)\n fire: ON"),
              std::string::npos);

    // No shot has been recorded yet, so accuracy and headshot rate must show 0% without dividing
    // by zero.
    f.game.my_damage = 250.4f;
    f.game.my_kills = 2;
    f.game.my_deaths = 1;
    EXPECT_EQ(f.text(DebugOverlay::Combat),
              "COMBAT ───────────────────────────\n Session: DMG 250 ACC 0% HS 0%\n K/D 2/1 Shots: 0");
    // Accuracy is hits over shots, 4 of 8. The headshot rate is taken over hits and not over
    // shots, so 1 of 4 gives 25%.
    f.game.session_shots_fired = 8;
    f.game.session_shots_hit = 4;
    f.game.session_headshots = 1;
    // Ten events go in, but the list runs newest first from bot9 and ends at bot2, so it holds
    // eight lines. HIT is padded to the width of KILL to keep the columns aligned.
    for (int i = 0; i < 10; ++i)
        f.game.combat_log.push_back({float(i), i % 2 ? client::CombatEventType::Kill : client::CombatEventType::Hit,
                                     "bot" + std::to_string(i), "Rifle", 27.0f, "Head"});
    const std::string text = f.text(DebugOverlay::Combat);
    EXPECT_NE(text.find("ACC 50% HS 25%\n K/D 2/1 Shots: 8\n ─── Recent ───\n [9.0s] KILL bot9 Rifle 27 Head\n"
                        " [8.0s] HIT  bot8 Rifle 27 Head"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("[2.0s] HIT  bot2 Rifle 27 Head")) << text;
}

TEST(DevPanels, PerfFlagsAndFrameTimes) {
    Fixture f;
    // The mean is 20 ms and both frames lie 10 ms away from it, which is the spread shown as var.
    f.game.frame_times = {0.01f, 0.03f};
    // 20 ticks in a frame and 201 cached textures are both high enough to raise their warning
    // words.
    f.game.perf_physics_ticks = 20;
    f.game.perf_texture_cache = 201;
    const std::string text = f.text(DebugOverlay::Perf);
    EXPECT_NE(text.find("Frame time: 20.0ms var: 10.0ms\n phys ticks/frame: 20 LATCHED!"), std::string::npos) << text;
    EXPECT_NE(text.find("tex cache: 201 HIGH! geo: 0 shd: 0"), std::string::npos) << text;
}

// A window of at least one second logs its rates and restarts; the lows
// need ten samples.
TEST(FrameStatistics, WindowLowsAndLogLine) {
    Fixture f;
    auto& clock = f.fixture.clock;
    std::vector<float> frames(500, 0.01f);
    // The five slow frames sit at indexes 0, 97, 194, 291 and 388, spread out so that the lows
    // must be found by sorting or selecting and not by taking one end of the list.
    for (int i = 0; i < 5; ++i) frames[std::size_t(i * 97)] = 0.02f + 0.01f * float(i);  // 0.02 .. 0.06
    struct Case {
        std::size_t samples;
        float one, point_one;
    };
    // One percent of 500 samples is the five slowest frames, whose mean of 0.04 s gives 25 fps. A
    // tenth of a percent is less than one sample, so at least one must be used: the slowest, 0.06
    // s, or about 17 fps. Nine samples are too few, and the preset 7 and 3 have to stay.
    const Case cases[] = {
        {9, 7.0f, 3.0f},  // kept
        {500, 1.0f / 0.04f, 1.0f / 0.06f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        f.game.fps_1_low = 7.0f;
        f.game.fps_01_low = 3.0f;
        f.game.frame_times.assign(frames.begin(), frames.begin() + std::ptrdiff_t(c.samples));
        // Without this reset the second case would measure its window from the end of the first
        // one, and the call below would not start a new window.
        f.game.fps_wall_clock.reset();
        quarn::log::Capture log;
        f.game.update_frame_statistics(0.5f);  // starts the window
        clock.time += 500ms;
        f.game.update_frame_statistics(0.5f);
        EXPECT_EQ(log.count("[FPS]"), 0u);
        // The summed frame time has already reached one second, but the clock has moved by just
        // 500 ms and nothing was logged. The window is closed by the wall clock, not by fps_timer.
        EXPECT_FLOAT_EQ(f.game.fps_timer, 1.0f);
        // The frame count and the update time are set by hand to give round figures: 120 renders
        // in 1.000 s, and 250 ms of updates, which leaves 750 ms as other_ms.
        f.game.fps_frame_count = 120;
        f.game.update_ns_accum = 250'000'000;
        clock.time += 500ms;
        f.game.update_frame_statistics(0.5f);
        EXPECT_NEAR(f.game.fps_1_low, c.one, 1e-3f);
        EXPECT_NEAR(f.game.fps_01_low, c.point_one, 1e-3f);
        EXPECT_EQ(f.game.current_fps, 120.0f);
        // The three updates are the three calls made in this case, including the one that started
        // the window. The capture is created anew for each case, so exactly one line is expected.
        EXPECT_EQ(log.count(fmt::format("[FPS] updates/sec=3 renders/sec=120 1%={:.0f} 0.1%={:.0f} wall=1.000s "
                                        "update_ms=250 other_ms=750",
                                        c.one, c.point_one)),
                  1u);
        EXPECT_EQ(f.game.update_count, 0u);
        EXPECT_EQ(f.game.fps_frame_count, 0u);
        EXPECT_EQ(f.game.fps_timer, 0.0f);
        EXPECT_TRUE(f.game.update_ns_accum == 0);
    }
}

// The overlay step shows both widgets while a panel is active, puts the
// panel's text in every frame and hides them again.
TEST(DevOverlay, ShowsFillsAndHidesThePanel) {
    Fixture f;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    const auto handle = executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(1280, 720)));
    quarn::UiContext& ui = *executor.engine->user_interfaces.try_borrow(handle);
    client::game_hud::create_hud(f.game, ui);
    // The loop controller keeps a pointer to this flag, so it has to outlive the context.
    bool running = true;
    float lag = 0.0f;
    auto context =
        executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}}, 0.016f, lag);
    // Drains the pending UI messages before reading the flag, so a visibility change that is still
    // queued gets counted.
    const auto shown = [&](client::WidgetHandle h) {
        while (ui.poll_message()) {
        }
        return ui.tree().get(h)->layout.visible;
    };
    const auto text = [&] { return std::get<quarn::TextWidget>(ui.tree().get(f.game.overlay_text)->kind).text; };

    f.game.active_overlay = DebugOverlay::Player;
    // The dirty flag makes the next update switch the widgets' visibility, and the update then
    // clears it. It has to be set again whenever active_overlay changes, as is done further down
    // for hiding.
    f.game.overlay_dirty = true;
    f.game.update_debug_overlay(context);
    EXPECT_FALSE(f.game.overlay_dirty);
    EXPECT_TRUE(shown(f.game.overlay_bg));
    EXPECT_TRUE(shown(f.game.overlay_text));
    EXPECT_EQ(text(), f.text(DebugOverlay::Player));
    // Not dirty: the text still follows the state every frame.
    f.game.player.state.is_grounded = false;
    f.game.update_debug_overlay(context);
    EXPECT_TRUE(text().ends_with("state: AIRBORNE"));

    f.game.active_overlay = DebugOverlay::None;
    f.game.overlay_dirty = true;
    f.game.update_debug_overlay(context);
    EXPECT_FALSE(shown(f.game.overlay_bg));
    EXPECT_FALSE(shown(f.game.overlay_text));
}

// Once a second, when connected: one Ping with the wall-clock time and the
// round trip saturated to 16 bits.
TEST(NetFrameStatistics, PingHeartbeatOncePerSecond) {
    match_test_support::MatchFixture f;
    f.connect();
    f.game.current_ping_ms = 70'000;
    // The timer reaches one second on the second call, which sends the ping and starts it over.
    // The third call leaves 0.5 on it, too little for another ping.
    f.game.update_frame_statistics(0.6f);
    f.game.update_frame_statistics(0.4f);
    f.game.update_frame_statistics(0.5f);
    std::vector<game::protocol::messages::ClientMessage::Ping> pings;
    // Other messages may have been sent while connecting, so the pings are filtered out before
    // they are counted.
    for (const auto& m : f.sent())
        if (const auto* p = std::get_if<game::protocol::messages::ClientMessage::Ping>(&m)) pings.push_back(*p);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_EQ(pings[0].sent_at_ms, 1'700'000'000'000u);
    // 70,000 does not fit into 16 bits. It must stop at 65,535, since plain truncation would
    // report 4,464.
    EXPECT_EQ(pings[0].rtt_ms, 65535);
    EXPECT_FLOAT_EQ(f.game.ping_send_timer, 0.5f);
}

}  // namespace dev_panels_test
