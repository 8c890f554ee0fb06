#pragma once
// A match as a session makes it: the real server in-process on the example
// map, our client set up by the plugin's own start-up and a second player
// beside us, lock-step on the server's fake clock over UDP on 127.0.0.1.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "client/tests/support/loopback_client.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"
#include "engine/scene/scene.hpp"
#include "server/tests/support/match_fixture.hpp"
#include "server/tests/support/test_server.hpp"

namespace hosted_match {

using loopback_support::kDt;
using loopback_support::kStep;

// A client as the process runs it: the plugin's start-up builds its scene
// (camera, listener, viewmodels, character rigs), on the server's clock.
struct PluginClient {
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    game_test_support::FakeWallClock wall;
    bool running = true;
    float lag = 0.0f;
    client::Game game;
    client_test_support::FakeWindow* window = nullptr;

    // No address: a client that never connects and shows its home menu.
    PluginClient(quarn::Clock& clock, std::optional<std::string> server_addr, const std::string& name, game::Team team,
                 int identity) {
        client::ClientConfig config;
        if (server_addr) {
            config.server_addr = *server_addr;
            config.map_path = loopback_support::kMap;
        }
        config.player_name = name;
        config.preferred_team = team;
        const loopback_support::Identity who = loopback_support::Identity::numbered(identity);
        config.client_id_override = who.client_id;
        config.mac_override = who.mac;
        config.update_url = "http://127.0.0.1:9";
        game = client::Game::create(std::move(config), client::GameServices{&clock, &wall});
        game.initialized = true;
        game.force_name_entry = false;
        game.text_input_active = false;
        // No update check thread.
        game.updater.status = client::UpdateStatus::Checking{};
        game.settings.ally_outline_enabled = true;
        game.settings.enemy_outline_enabled = true;
        executor.engine->user_interfaces.spawn(quarn::UiContext(glm::vec2(320.0f, 240.0f)));
        auto owned = std::make_unique<client_test_support::FakeWindow>();
        window = owned.get();
        executor.engine->graphics_context.state =
            quarn::InitializedGraphicsContext(quarn::GraphicsContextParams{}, nullptr, std::move(owned));
        auto c = context();
        EXPECT_TRUE(game.init(std::nullopt, c).has_value());
    }

    quarn::PluginContext context() {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}}, kDt,
                                               lag);
    }
    quarn::UiContext& ui() {
        for (auto& u : executor.engine->user_interfaces) return u;
        std::abort();
    }
    // One engine step: the plugin's update, the scene's own pass, and what
    // the plugin does before a frame is drawn.
    void update() {
        auto c = context();
        ASSERT_TRUE(game.update(c).has_value());
        scene().update(quarn::GraphUpdateSwitches{});
        ASSERT_TRUE(game.before_rendering(c).has_value());
    }
    // A key as the window reports it, with the text it types.
    void key(quarn::KeyCode key, quarn::ElementState state, std::optional<std::string> text = std::nullopt) {
        game.route_os_event(
            {quarn::WindowEvent{quarn::WindowEvent::KeyboardInput{quarn::PhysicalKey::code(key), state, text, false}}},
            window, &ui());
    }
    void press(quarn::KeyCode k) {
        for (const auto state : {quarn::ElementState::Pressed, quarn::ElementState::Released}) key(k, state);
    }
    // The queued widget messages applied and the tree laid out, as a drawn
    // frame has it.
    void settle() {
        while (ui().poll_message()) {
        }
        ui().tree().update_layout();
    }
    quarn::Scene& scene() { return executor.engine->scenes[game.scene]; }
    quarn::Graph& graph() { return scene().graph; }
};

// The server in a long warmup, so everyone stands alive, with us and a
// player of the other team.
struct HostedMatch {
    loopback_support::DataFolder data;
    std::optional<server_test_support::TestServer> srv;
    std::unique_ptr<PluginClient> us;
    std::unique_ptr<PluginClient> other;

    HostedMatch() {
        srv.emplace(server_test_support::test_config());
        server::GameServer& s = **srv;
        s.match.rules = server_test_support::short_rules(game::GameMode::Casual);
        s.match.rules.warmup_secs = 600.0f;
        s.match.phase = game::protocol::messages::RoundState::Warmup;
        s.match.phase_timer = s.match.rules.warmup_secs;
        // Both admissions settle in the pass that takes their Connects.
        srv->answer_store_within_each_pass();
        const std::string addr = fmt::format("127.0.0.1:{}", srv->addr().port());
        us = std::make_unique<PluginClient>(srv->clock, addr, "Alice", game::Team::Red, 1);
        other = std::make_unique<PluginClient>(srv->clock, addr, "Bob", game::Team::Blue, 2);
    }

    void step() {
        srv->clock.advance(kStep);
        srv->pass();
        for (PluginClient* c : {us.get(), other.get()}) c->update();
    }

    // Both sign on.
    void sign_on() {
        using client::GameState;
        for (int i = 0; i < 192 * 30 && !::testing::Test::HasFatalFailure(); ++i) {
            bool all_playing = true;
            for (PluginClient* c : {us.get(), other.get()}) {
                if (c->game.game_state == GameState::LoadingMap && c->game.pending_map_load)
                    c->game.pending_map_load->wait();
                all_playing &= c->game.game_state == GameState::Playing;
            }
            if (all_playing) break;
            if (!(*srv)->pending_admissions.empty()) {
                ASSERT_TRUE((*srv)->stats.watch().wait_drained(std::chrono::seconds(10)));
            }
            step();
        }
        ASSERT_EQ(us->game.game_state, GameState::Playing);
        ASSERT_EQ(other->game.game_state, GameState::Playing);
    }
};

}  // namespace hosted_match
