// Every screen a player opens in a live match, over a real sign-on on
// loopback: the world goes on behind it (the newest server tick grows, the
// other player keeps moving), nothing is logged at warning level, held
// movement neither leaks into it nor sticks after it, and the screen is
// drawn above the HUD (the crosshair editor's crosshair above the screen).
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/tests/support/hosted_match.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace menus_in_match_test {

using client::GameState;
using client::MainMenuOption;
using client::SettingsOption;
using hosted_match::PluginClient;
using quarn::ElementState;
using quarn::KeyCode;
using client::WidgetHandle;

// Visible down from the root.
bool shown(const quarn::UiContext& ui, WidgetHandle h) {
    for (const quarn::Widget* w = ui.tree().get(h); w; w = ui.tree().get(w->parent)) {
        if (!w->layout.visible) return false;
        if (w->parent.is_none()) return true;
    }
    return false;
}

// Where the widget's top-level ancestor is drawn among the root's children.
std::ptrdiff_t draw_rank(const quarn::UiContext& ui, WidgetHandle h) {
    const quarn::Widget* w = ui.tree().get(h);
    while (w && !w->parent.is_none() && w->parent != ui.root()) {
        h = w->parent;
        w = ui.tree().get(h);
    }
    const auto& order = ui.tree().get(ui.root())->children;
    const auto at = std::find(order.begin(), order.end(), h);
    return at == order.end() ? -1 : at - order.begin();
}

// The HUD widgets in sight drawn above the widget.
std::vector<WidgetHandle> hud_above(client::Game& g, const quarn::UiContext& ui, WidgetHandle h, bool but_crosshair) {
    std::vector<WidgetHandle> out;
    const std::ptrdiff_t rank = draw_rank(ui, h);
    for (WidgetHandle w : g.hud_handles) {
        if (but_crosshair && (w == g.crosshair.root || w == g.crosshair.image)) continue;
        if (shown(ui, w) && draw_rank(ui, w) > rank) out.push_back(w);
    }
    return out;
}

void down(PluginClient& c, int n) {
    for (int i = 0; i < n; ++i) c.press(KeyCode::ArrowDown);
}

void open_settings(PluginClient& c) {
    c.press(KeyCode::Escape);
    down(c, 3);
    ASSERT_EQ(c.game.main_menu_selection, MainMenuOption::Settings);
    c.press(KeyCode::Enter);
}

struct Case {
    const char* name;
    std::function<void(PluginClient&)> open;
    GameState state;
    // Held movement goes on in the screen (an overlay of play), or stops.
    bool moves_in_it;
    // The widget of the screen, drawn above the HUD when `over_hud`.
    std::function<WidgetHandle(client::Game&)> screen;
    bool over_hud;
    std::function<void(PluginClient&)> close;
};

TEST(NetMenusInMatch, TheMatchGoesOnBehindEveryScreen) {
    const std::vector<Case> cases = {
        {"Escape menu", [](PluginClient& c) { c.press(KeyCode::Escape); }, GameState::MainMenu, false,
         [](client::Game& g) { return g.menu_text; }, true, [](PluginClient& c) { c.press(KeyCode::Escape); }},
        {"SETTINGS", open_settings, GameState::SettingsMenu, false, [](client::Game& g) { return g.menu_text; }, true,
         [](PluginClient& c) {
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
         }},
        {"key binding",
         [](PluginClient& c) {
             open_settings(c);
             c.game.settings_selection = SettingsOption::KeyJump;
             c.press(KeyCode::Enter);
             ASSERT_TRUE(c.game.waiting_for_keybind);
         },
         GameState::SettingsMenu, false, [](client::Game& g) { return g.menu_text; }, true,
         [](PluginClient& c) {
             c.press(KeyCode::Space);
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
         }},
        {"crosshair editor",
         [](PluginClient& c) {
             open_settings(c);
             c.game.settings_selection = SettingsOption::CrosshairEditor;
             c.press(KeyCode::Enter);
         },
         GameState::CrosshairEditor, false, [](client::Game& g) { return g.menu_text; }, true,
         [](PluginClient& c) {
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
         }},
        {"CAREER STATS",
         [](PluginClient& c) {
             c.press(KeyCode::Escape);
             down(c, 2);
             c.press(KeyCode::Enter);
             ASSERT_TRUE(c.game.stats_page_open);
         },
         GameState::MainMenu, false,
         [](client::Game& g) { return g.menu_dashboard.empty() ? WidgetHandle{} : g.menu_dashboard.front(); }, true,
         [](PluginClient& c) {
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
         }},
        {"console", [](PluginClient& c) { c.press(KeyCode::Backquote); }, GameState::Playing, false,
         [](client::Game& g) { return g.console_display_panel; }, false,
         [](PluginClient& c) { c.press(KeyCode::Backquote); }},
        {"chat", [](PluginClient& c) { c.press(KeyCode::KeyT); }, GameState::Playing, true,
         [](client::Game& g) { return g.chat_input_text; }, false, [](PluginClient& c) { c.press(KeyCode::Escape); }},
        {"buy menu", [](PluginClient& c) { c.press(KeyCode::KeyB); }, GameState::Playing, true,
         [](client::Game& g) { return g.buy_menu_panel; }, false, [](PluginClient& c) { c.press(KeyCode::KeyB); }},
        {"scoreboard", [](PluginClient& c) { c.key(KeyCode::Tab, ElementState::Pressed); }, GameState::Playing, true,
         [](client::Game& g) { return g.scoreboard_panel; }, false,
         [](PluginClient& c) { c.key(KeyCode::Tab, ElementState::Released); }},
    };

    hosted_match::HostedMatch m;
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    PluginClient& us = *m.us;
    client::Game& g = us.game;
    const game::PlayerId bob = *m.other->game.my_player_id;
    int frame = 0;
    // Bob strafes to and fro, a second each way.
    auto step = [&] {
        m.other->game.input = {};
        (frame++ / 192 % 2 ? m.other->game.input.left : m.other->game.input.right) = true;
        m.step();
    };
    for (int i = 0; i < 192; ++i) step();
    ASSERT_TRUE(g.remote_players.contains(bob));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forward held into the screen.
        us.key(KeyCode::KeyW, ElementState::Pressed);
        for (int i = 0; i < 20; ++i) step();
        ASSERT_TRUE(g.input.forward);

        quarn::log::Capture log;
        c.open(us);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(g.game_state, c.state);
        const std::uint64_t tick_before = g.latest_server_tick;
        const glm::vec3 bob_before = g.remote_players.at(bob).position;
        float bob_moved = 0.0f;
        for (int i = 0; i < 192 * 2; ++i) {
            step();
            if (g.remote_players.contains(bob))
                bob_moved = std::max(bob_moved, glm::length(glm::vec3(g.remote_players.at(bob).position) - bob_before));
        }
        EXPECT_GE(g.latest_server_tick, tick_before + 192 * 2 - 8) << "the world stood still";
        EXPECT_GT(bob_moved, 0.5f) << "the other player stood still";
        EXPECT_EQ(g.input.forward, c.moves_in_it);
        std::vector<std::string> warnings;
        // The slow-work lines time the machine itself: a busy one gives them.
        for (const auto& r : log.records())
            if (r.level >= quarn::log::Level::Warn && !r.message.starts_with("[SLOW_")) warnings.push_back(r.message);
        EXPECT_TRUE(warnings.empty()) << warnings.size() << " warnings, first: " << warnings.front();

        // What is drawn: the screen, above the HUD where it covers the
        // match; the editor's crosshair, the slot edited, above the editor.
        us.settle();
        const quarn::UiContext& ui = us.ui();
        const WidgetHandle screen = c.screen(g);
        EXPECT_TRUE(shown(ui, screen));
        if (c.over_hud) {
            const bool editor = c.state == GameState::CrosshairEditor;
            const auto covering = hud_above(g, ui, screen, editor);
            EXPECT_TRUE(covering.empty()) << covering.size() << " HUD widgets drawn over the screen";
            if (editor) {
                EXPECT_GT(draw_rank(ui, g.crosshair.root), draw_rank(ui, screen));
            }
        }

        // Forward let go in the screen, which is then closed: nothing stays held.
        us.key(KeyCode::KeyW, ElementState::Released);
        c.close(us);
        ASSERT_EQ(g.game_state, GameState::Playing);
        for (int i = 0; i < 20; ++i) step();
        EXPECT_FALSE(g.input.forward);
        EXPECT_FALSE(g.console_open || g.chat_input_active || g.buy_menu_open || g.tab_held);
    }
}

// The scoreboard held when the menu opens and let go in it: the menu keeps a
// free cursor, and play after RESUME neither shows the scoreboard nor leaves
// the cursor free.
TEST(NetMenusInMatch, AScoreboardLetGoInTheMenuIsNotHeldAfterIt) {
    hosted_match::HostedMatch m;
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    PluginClient& us = *m.us;
    client::Game& g = us.game;
    auto* window = us.window;
    for (int i = 0; i < 48; ++i) m.step();
    ASSERT_TRUE(g.cursor_grabbed);

    us.key(KeyCode::Tab, ElementState::Pressed);
    for (int i = 0; i < 10; ++i) m.step();
    ASSERT_TRUE(g.tab_cursor_unlocked);
    us.press(KeyCode::Escape);
    us.key(KeyCode::Tab, ElementState::Released);
    window->grabs.clear();
    for (int i = 0; i < 96; ++i) m.step();
    EXPECT_TRUE(window->grabs.empty() || window->grabs.back() == quarn::CursorGrabMode::None)
        << "the menu grabbed the cursor";
    EXPECT_FALSE(g.cursor_grabbed);

    us.press(KeyCode::Escape);
    for (int i = 0; i < 10; ++i) m.step();
    ASSERT_EQ(g.game_state, GameState::Playing);
    EXPECT_FALSE(g.tab_held);
    EXPECT_TRUE(g.cursor_grabbed);
    EXPECT_FALSE(g.tab_cursor_unlocked);
    ASSERT_FALSE(window->grabs.empty());
    EXPECT_EQ(window->grabs.back(), quarn::CursorGrabMode::Locked);
}

}  // namespace menus_in_match_test
