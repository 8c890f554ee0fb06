// Every screen a player opens in a live match and every state the server
// puts them in, over a real sign-on on loopback: the world goes on behind it
// (the newest server tick grows, the other player keeps moving where the
// phase lets them, our input reaches the server), nothing is logged at
// warning level, held movement and the microphone neither leak into it nor
// stick after it, and the screen is drawn above the HUD (the crosshair
// editor's crosshair above the screen) or, for the server's banners, under
// nothing of the HUD that would hide it.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/core/game_struct.hpp"
#include "client/tests/support/hosted_match.hpp"
#include "server/admin_console.hpp"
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
using client::SpectatorMode;
namespace admin = server::admin_command;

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

bool overlaps(const quarn::UiRect& a, const quarn::UiRect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Something a player sees: text, a filled box, a picture.
bool paints(const quarn::Widget& w) {
    if (const auto* text = std::get_if<quarn::TextWidget>(&w.kind)) return !text->text.empty();
    if (const auto* box = std::get_if<quarn::BorderWidget>(&w.kind)) return box->fill.a > 0 || box->outline.a > 0;
    if (const auto* vector = std::get_if<quarn::VectorImageWidget>(&w.kind)) return !vector->triangles.empty();
    return std::holds_alternative<quarn::ImageWidget>(w.kind);
}

void painted_over(const quarn::UiContext& ui, WidgetHandle h, const quarn::UiRect& area,
                  std::vector<WidgetHandle>& out) {
    const quarn::Widget* w = ui.tree().get(h);
    if (!w || !w->layout.visible) return;
    if (paints(*w) && overlaps(w->bounds, area)) out.push_back(h);
    for (WidgetHandle child : w->children) painted_over(ui, child, area, out);
}

// What of the HUD in sight is painted over the widget's area, drawn after it.
std::vector<WidgetHandle> hud_painted_over(client::Game& g, const quarn::UiContext& ui, WidgetHandle h) {
    std::vector<WidgetHandle> out;
    const quarn::Widget* target = ui.tree().get(h);
    if (!target) return out;
    const std::ptrdiff_t rank = draw_rank(ui, h);
    for (WidgetHandle w : g.hud_handles)
        if (draw_rank(ui, w) > rank && shown(ui, w)) painted_over(ui, w, target->bounds, out);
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

// How a server-driven state shows.
enum class Shown {
    // Above the whole HUD: a menu.
    OverHud,
    // Among the HUD.
    InHud,
    // A banner of the HUD, with nothing painted over it.
    Unhidden,
};

struct Case {
    const char* name;
    std::function<void(PluginClient&)> open;
    GameState state;
    // Held movement goes on in the screen (an overlay of play), or stops.
    bool moves_in_it;
    // The widget of the screen, if it has one.
    std::function<WidgetHandle(client::Game&)> screen;
    Shown shown;
    std::function<void(PluginClient&)> close;
    // The phase lets the other player move.
    bool others_move = true;
    // What else the state must have done, once it has run.
    std::function<void(PluginClient&)> check = {};
};

TEST(NetMenusInMatch, TheMatchGoesOnBehindEveryScreen) {
    hosted_match::HostedMatch m;
    server::GameServer& s = **m.srv;
    // One round a half, long enough rounds and round ends to look at.
    s.match.rules.mr_rounds = 1;
    s.match.rules.round_secs = 60.0f;
    s.match.rules.round_end_secs = 8.0f;
    // The match's vote offers the one map beside ours, ours.
    s.maps_folder = std::filesystem::path(s.map_path).parent_path().parent_path().string();
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    PluginClient& us = *m.us;
    client::Game& g = us.game;
    const game::PlayerId me = *g.my_player_id;
    const game::PlayerId bob = *m.other->game.my_player_id;
    int frame = 0;
    // Bob strafes to and fro, a second each way.
    auto step = [&] {
        m.other->game.input = {};
        (frame++ / 192 % 2 ? m.other->game.input.left : m.other->game.input.right) = true;
        m.step();
    };
    auto step_until = [&](const std::function<bool()>& done, int limit = 192 * 5) {
        for (int i = 0; i < limit && !done(); ++i) step();
        return done();
    };
    auto admin_run = [&](server::AdminCommand::Variant c) { s.execute_admin_command({std::move(c)}); };
    const std::string alice = fmt::format("{}", me.value);
    const std::vector<Case> cases = {
        {"Escape menu", [](PluginClient& c) { c.press(KeyCode::Escape); }, GameState::MainMenu, false,
         [](client::Game& g) { return g.menu_text; }, Shown::OverHud,
         [](PluginClient& c) { c.press(KeyCode::Escape); }},
        {"SETTINGS", open_settings, GameState::SettingsMenu, false, [](client::Game& g) { return g.menu_text; },
         Shown::OverHud,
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
         GameState::SettingsMenu, false, [](client::Game& g) { return g.menu_text; }, Shown::OverHud,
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
         GameState::CrosshairEditor, false, [](client::Game& g) { return g.menu_text; }, Shown::OverHud,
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
         [](client::Game& g) { return g.menu_dashboard.empty() ? WidgetHandle{} : g.menu_dashboard.front(); },
         Shown::OverHud,
         [](PluginClient& c) {
             c.press(KeyCode::Escape);
             c.press(KeyCode::Escape);
         }},
        {"console", [](PluginClient& c) { c.press(KeyCode::Backquote); }, GameState::Playing, false,
         [](client::Game& g) { return g.console_display_panel; }, Shown::InHud,
         [](PluginClient& c) { c.press(KeyCode::Backquote); }},
        {"chat", [](PluginClient& c) { c.press(KeyCode::KeyT); }, GameState::Playing, true,
         [](client::Game& g) { return g.chat_input_text; }, Shown::InHud,
         [](PluginClient& c) { c.press(KeyCode::Escape); }},
        {"buy menu", [](PluginClient& c) { c.press(KeyCode::KeyB); }, GameState::Playing, true,
         [](client::Game& g) { return g.buy_menu_panel; }, Shown::InHud,
         [](PluginClient& c) { c.press(KeyCode::KeyB); }},
        {"scoreboard", [](PluginClient& c) { c.key(KeyCode::Tab, ElementState::Pressed); }, GameState::Playing, true,
         [](client::Game& g) { return g.scoreboard_panel; }, Shown::InHud,
         [](PluginClient& c) { c.key(KeyCode::Tab, ElementState::Released); }},
        // What the server does to us. A live round, and we, our team's only
        // player, are slain in it: the death camera, then free roam (no
        // teammate to follow in casual), over the round's end.
        {"death camera",
         [&](PluginClient&) {
             admin_run(admin::RestartMatch{});
             ASSERT_TRUE(step_until([&] { return g.game_phase == client::GamePhase::Playing; }));
             admin_run(admin::Slay{alice});
             ASSERT_TRUE(step_until([&] { return g.spectator_mode == SpectatorMode::DeathCam; }));
         },
         GameState::Playing, true, nullptr, Shown::InHud, [](PluginClient&) {}, true,
         [&](PluginClient&) { EXPECT_FALSE(g.player.state.is_alive); }},
        {"free roam",
         [&](PluginClient&) {
             ASSERT_TRUE(step_until([&] { return g.spectator_mode == SpectatorMode::FreeRoam; }));
         },
         GameState::Playing, true, nullptr, Shown::InHud, [](PluginClient&) {}, true,
         [&](PluginClient&) {
             // Forward held flies the camera.
             const glm::vec3 from = g.free_cam_position;
             for (int i = 0; i < 48; ++i) step();
             EXPECT_GT(glm::length(g.free_cam_position - from), 0.5f);
         }},
        {"round end",
         [&](PluginClient&) {
             ASSERT_TRUE(step_until([&] { return g.game_phase == client::GamePhase::RoundEnd; }));
         },
         GameState::Playing, true, [](client::Game& g) { return g.round_summary_text; }, Shown::Unhidden,
         [](PluginClient&) {}, true,
         [&](PluginClient&) {
             EXPECT_TRUE(g.round_summary_visible);
             EXPECT_TRUE(g.round_summary_message.starts_with("YOU LOSE")) << g.round_summary_message;
         }},
        // The round end runs out into the swap of sides.
        {"half time",
         [&](PluginClient&) {
             ASSERT_TRUE(step_until([&] { return g.halftime_announce_timer > 0.0f; }, 192 * 10));
         },
         GameState::Playing, true, [](client::Game& g) { return g.halftime_announce_text; }, Shown::Unhidden,
         [](PluginClient&) {}, true, [&](PluginClient&) { EXPECT_TRUE(g.player.state.is_alive); }},
        // The vote comes once the match's recap is over.
        {"map vote",
         [&](PluginClient& c) {
             admin_run(admin::EndMatch{game::Team::Red});
             ASSERT_TRUE(step_until([&] { return g.map_vote_active && !g.match_recap_active; }, 192 * 30));
             c.press(KeyCode::Digit1);
         },
         GameState::Playing, true, [](client::Game& g) { return g.map_vote_text; }, Shown::Unhidden,
         [&](PluginClient&) {
             ASSERT_TRUE(step_until([&] { return !g.map_vote_active; }, 192 * 30));
         },
         false,
         [&](PluginClient&) {
             EXPECT_TRUE(g.my_map_vote.contains(0));
             ASSERT_TRUE(s.map_vote.has_value());
             EXPECT_EQ(s.compute_map_vote_counts().front(), 1u);
         }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forward and the microphone held into the state.
        us.key(KeyCode::KeyW, ElementState::Pressed);
        us.key(KeyCode::KeyF, ElementState::Pressed);
        for (int i = 0; i < 20; ++i) step();
        ASSERT_TRUE(g.input.forward);
        // The dead do not talk.
        ASSERT_EQ(g.ptt_held, g.player.state.is_alive);

        quarn::log::Capture log;
        c.open(us);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(g.game_state, c.state);
        const std::uint64_t tick_before = g.latest_server_tick;
        const std::uint64_t sent_before = s.server_players.at(me).max_client_tick;
        ASSERT_TRUE(g.remote_players.contains(bob));
        const glm::vec3 bob_before = g.remote_players.at(bob).position;
        float bob_moved = 0.0f;
        for (int i = 0; i < 192 * 2; ++i) {
            step();
            if (g.remote_players.contains(bob))
                bob_moved = std::max(bob_moved, glm::length(glm::vec3(g.remote_players.at(bob).position) - bob_before));
        }
        EXPECT_GE(g.latest_server_tick, tick_before + 192 * 2 - 8) << "the world stood still";
        EXPECT_GE(s.server_players.at(me).max_client_tick, sent_before + 192 * 2 - 8) << "our input stopped";
        if (c.others_move) {
            EXPECT_GT(bob_moved, 0.5f) << "the other player stood still";
        }
        EXPECT_EQ(g.input.forward, c.moves_in_it);
        if (c.check) c.check(us);
        std::vector<std::string> warnings;
        // The slow-work lines time the machine itself, which a busy one
        // gives; the server's note on a dropped bomb still settling after a
        // second (ours, dropped at our death) is a diagnostic of its own.
        for (const auto& r : log.records())
            if (r.level >= quarn::log::Level::Warn && !r.message.starts_with("[SLOW_") &&
                !r.message.starts_with("[BOMB_STUCK]"))
                warnings.push_back(r.message);
        EXPECT_TRUE(warnings.empty()) << warnings.size() << " warnings, first: " << warnings.front();

        // What is drawn: the screen, above the HUD where it covers the
        // match; the editor's crosshair, the slot edited, above the editor;
        // a banner of the server's with nothing of the HUD painted over it.
        us.settle();
        const quarn::UiContext& ui = us.ui();
        if (c.screen) {
            const WidgetHandle screen = c.screen(g);
            EXPECT_TRUE(shown(ui, screen));
            if (c.shown == Shown::OverHud) {
                const bool editor = c.state == GameState::CrosshairEditor;
                const auto covering = hud_above(g, ui, screen, editor);
                EXPECT_TRUE(covering.empty()) << covering.size() << " HUD widgets drawn over the screen";
                if (editor) {
                    EXPECT_GT(draw_rank(ui, g.crosshair.root), draw_rank(ui, screen));
                }
            } else if (c.shown == Shown::Unhidden) {
                const auto over = hud_painted_over(g, ui, screen);
                EXPECT_TRUE(over.empty()) << over.size() << " HUD widgets painted over it";
            }
        }

        // Forward and the microphone let go in the state, which is then
        // left: nothing stays held.
        us.key(KeyCode::KeyW, ElementState::Released);
        us.key(KeyCode::KeyF, ElementState::Released);
        EXPECT_FALSE(g.ptt_held) << "the microphone stayed open";
        c.close(us);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        ASSERT_EQ(g.game_state, GameState::Playing);
        for (int i = 0; i < 20; ++i) step();
        EXPECT_FALSE(g.input.forward);
        EXPECT_FALSE(g.ptt_held);
        EXPECT_FALSE(g.console_open || g.chat_input_active || g.buy_menu_open || g.tab_held);
    }
}

// Keys held into a map change and let go while the new map loads reach no
// handler: on the new map nothing is held, and the server moves us no more.
TEST(NetMenusInMatch, NothingHeldIntoAMapChangeStaysHeldOnTheNewMap) {
    hosted_match::HostedMatch m;
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    PluginClient& us = *m.us;
    client::Game& g = us.game;
    server::GameServer& s = **m.srv;
    const game::PlayerId me = *g.my_player_id;
    for (int i = 0; i < 48; ++i) m.step();
    for (const KeyCode k : {KeyCode::KeyW, KeyCode::Tab, KeyCode::KeyF}) us.key(k, ElementState::Pressed);
    for (int i = 0; i < 20; ++i) m.step();
    ASSERT_TRUE(g.input.forward && g.tab_held && g.ptt_held);

    s.execute_admin_command({admin::ChangeLevel{s.map_path}});
    for (int i = 0; i < 192 && g.game_state == GameState::Playing; ++i) m.step();
    ASSERT_EQ(g.game_state, GameState::LoadingMap);
    for (const KeyCode k : {KeyCode::KeyW, KeyCode::Tab, KeyCode::KeyF}) us.key(k, ElementState::Released);
    m.sign_on();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    for (int i = 0; i < 96; ++i) m.step();
    EXPECT_FALSE(g.input.forward);
    EXPECT_FALSE(g.tab_held);
    EXPECT_FALSE(g.ptt_held);
    const glm::vec3 at = glm::vec3(s.server_players.at(me).state.position);
    for (int i = 0; i < 96; ++i) m.step();
    const glm::vec3 now = glm::vec3(s.server_players.at(me).state.position);
    EXPECT_LT(glm::length(glm::vec2(now.x - at.x, now.z - at.z)), 0.05f) << "the server still walks us";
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
