// The per-frame match update on fake clocks: the tick schedule, the
// connection timeout and the scripted-test verdict.
#include <gtest/gtest.h>

#include "client/tests/match_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"

namespace match_update_test {

using game::protocol::messages::ClientMessage;
using match_test_support::MatchFixture;

struct Updates : MatchFixture {
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;

    Updates() { executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f))); }
    void update() {
        auto context = executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}},
                                                       1.0f / 192.0f, lag);
        game.game_update(context);
    }
};

TEST(MatchUpdate, DueTicksRunUpToTwentyAndABacklogIsDropped) {
    struct Case {
        const char* what;
        std::chrono::nanoseconds since;
        std::uint32_t ticks;
        bool jumps;
        float alpha;
    };
    const Case cases[] = {
        {"26 ms", std::chrono::milliseconds(26), 4, false, 0.992f},
        {"200 ms", std::chrono::milliseconds(200), 20, true, 1.0f},
        {"under a tick", std::chrono::milliseconds(2), 0, false, 0.384f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Updates u;
        const quarn::Instant start = *u.game.last_physics_time;
        u.clock.time += c.since;
        u.update();
        EXPECT_EQ(u.game.perf_physics_ticks, c.ticks);
        EXPECT_EQ(u.game.game_tick, c.ticks);
        EXPECT_NEAR(u.game.render_alpha, c.alpha, 1e-3f);
        const quarn::Instant want = c.jumps ? u.clock.time : start + c.ticks * std::chrono::nanoseconds(5'208'333);
        EXPECT_EQ(*u.game.last_physics_time, want);
    }
}

TEST(NetMatchUpdate, FiveSecondsOfSilenceAreToleratedButNotMore) {
    struct Case {
        std::chrono::milliseconds silence;
        bool scripted;
        bool left;
    };
    for (const Case c : {Case{std::chrono::milliseconds(5000), false, false},
                         Case{std::chrono::milliseconds(5010), false, true},
                         Case{std::chrono::milliseconds(60000), true, false}}) {
        Updates u;
        u.connect();
        if (c.scripted) u.game.config.test_scenario = "x";
        u.game.config.server_addr = "10.0.0.1:27015";
        u.clock.time += c.silence;
        u.game.last_physics_time = u.clock.time;
        u.update();
        EXPECT_EQ(!u.game.network.has_value(), c.left) << c.silence.count();
        if (!c.left) continue;
        EXPECT_EQ(u.game.game_state, client::GameState::MainMenu);
        EXPECT_EQ(u.game.disconnect_notice, "CONNECTION LOST\nNo response from 10.0.0.1:27015 for 5s");
        EXPECT_EQ(client_test_support::FakeServer::count<ClientMessage::Disconnect>(u.server->receive()), 1u);
    }
}

int g_exit_status = -1;
void record_exit(int status) { g_exit_status = status; }

TEST(MatchUpdate, APassedScriptedRunExitsAfterItsGraceOrAtOnceWhenAsked) {
    for (const bool at_once : {false, true}) {
        Updates u;
        u.game.services.exit = &record_exit;
        u.game.config.exit_on_complete = at_once;
        u.game.test_player.emplace();
        u.game.test_player->scenario.name = "walk";
        g_exit_status = -1;
        testing::internal::CaptureStdout();
        u.game.run_test_phase();
        if (!at_once) {
            EXPECT_EQ(g_exit_status, -1);
            u.game.game_tick += 383;
            u.game.run_test_phase();
            EXPECT_EQ(g_exit_status, -1);
            u.game.game_tick += 1;
            u.game.run_test_phase();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_exit_status, 0);
        EXPECT_NE(out.find("\n[TEST] walk PASSED\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("grace elapsed (exit 0)") != std::string::npos, !at_once) << out;
    }
}

TEST(MatchUpdate, NoVerdictWhileFramesRemainOrForABot) {
    Updates u;
    u.game.services.exit = &record_exit;
    u.game.config.exit_on_complete = true;
    u.game.test_player.emplace();
    u.game.test_player->scenario.frames.resize(1);
    g_exit_status = -1;
    u.game.run_test_phase();
    EXPECT_EQ(g_exit_status, -1);
}

TEST(MatchUpdate, AWeaponChangeAsksForOneCrosshairRebuildAndMovementKeepsItDirty) {
    Updates u;
    u.game.settings.crosshair.default_style.dynamic = client::DynamicMode::ExpandOnMove;
    u.update();
    EXPECT_TRUE(u.game.crosshair_pending_rebuild);
    u.game.crosshair_pending_rebuild = false;
    u.game.player.weapons.pistol = game::weapon::Weapon(game::weapon::WeaponType::Pistol);
    u.game.player.weapons.current_slot = game::weapon::WeaponSlot::Pistol;
    u.update();
    EXPECT_TRUE(u.game.crosshair_pending_rebuild);
    u.game.crosshair_pending_rebuild = false;
    for (int i = 0; i < 3; ++i) {
        u.game.crosshair_visual_dirty = false;
        u.game.player.state.velocity = {0.6f, 0.0f, 0.0f};
        auto context = u.executor.engine->plugin_context(
            quarn::LoopController{quarn::LoopController::Headless{&u.running}}, 1.0f / 192.0f, u.lag);
        u.game.run_crosshair_phase(context);
        EXPECT_TRUE(u.game.crosshair_visual_dirty);
        EXPECT_GT(u.game.crosshair_runtime.move_pulse, 0.9f);
    }
    EXPECT_FALSE(u.game.crosshair_pending_rebuild);
}

}  // namespace match_update_test
