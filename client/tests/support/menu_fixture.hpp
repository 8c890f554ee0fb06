#pragma once
// A client at the menus: its state on fake clocks, an engine with one user
// interface and, optionally, a recording window; the driver and the menu
// calls are run by hand, and the queued widget messages applied when a test
// looks at the tree.
#include <memory>

#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_window.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/user_interfaces.hpp"

namespace menu_fixture {

struct MenuClient {
    game_test_support::GameFixture fixture;
    quarn::Executor executor = quarn::Executor::from_params(nullptr, quarn::GraphicsContextParams{});
    bool running = true;
    float lag = 0.0f;
    client::Game game;
    client_test_support::FakeWindow* window = nullptr;

    explicit MenuClient(glm::vec2 screen = {1280.0f, 720.0f}, bool with_window = true) {
        client::ClientConfig config;
        config.player_name = "Alice";
        config.mac_override = "00:11:22:33:44:55";
        config.update_url = "http://127.0.0.1:9";
        game = fixture.build(config);
        game.game_state = client::GameState::SettingsMenu;
        // No name prompt, and no check thread unless a test asks for one.
        game.force_name_entry = false;
        game.text_input_active = false;
        game.updater.status = client::UpdateStatus::Checking{};
        executor.engine->user_interfaces.spawn(quarn::UiContext(screen));
        if (with_window) {
            auto owned = std::make_unique<client_test_support::FakeWindow>();
            owned->size = {std::uint32_t(screen.x), std::uint32_t(screen.y)};
            window = owned.get();
            executor.engine->graphics_context.state =
                quarn::InitializedGraphicsContext(quarn::GraphicsContextParams{}, nullptr, std::move(owned));
        }
    }

    quarn::PluginContext context(float dt = 1.0f / 60.0f) {
        return executor.engine->plugin_context(quarn::LoopController{quarn::LoopController::Headless{&running}}, dt,
                                               lag);
    }
    quarn::UiContext& ui() {
        for (auto& u : executor.engine->user_interfaces) return u;
        std::abort();
    }
    // One driver pass, its messages applied and the tree laid out.
    void pass(float dt = 1.0f / 60.0f) {
        auto c = context(dt);
        game.update_menu_state_and_display(c);
        settle();
    }
    void build_tree() {
        game.construct_menu_user_interface(executor.engine->user_interfaces);
        game.menu_created = true;
        settle();
    }
    void refresh() {
        game.refresh_menu_display_text(executor.engine->user_interfaces, executor.engine->graphics_context);
        settle();
    }
    void settle() {
        while (ui().poll_message()) {
        }
        ui().tree().update_layout();
    }
    const quarn::Widget& widget(client::WidgetHandle h) { return *ui().tree().get(h); }
    const quarn::TextWidget& text(client::WidgetHandle h) { return std::get<quarn::TextWidget>(widget(h).kind); }
};

}  // namespace menu_fixture
