// Keys and clicks of the menu screens: routing by screen, the main menu's
// rows, picking a line of the shared menu text under the cursor, and the
// monitor cycle of the settings menu.
#include <algorithm>
#include <cstdio>

#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/util/exit_process.hpp"
#include "client/ui/main_menu/menu_lines.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_struct {

using quarn::KeyCode;

// Releases are dropped here, and a state other than the four menu screens falls to default, so
// keys during play or loading change nothing in the menus.
void Game::route_menu_key_input(KeyCode key, bool pressed) {
    if (!pressed) return;
    switch (game_state) {
        case GameState::MainMenu: process_main_menu_navigation(key); break;
        case GameState::SettingsMenu: process_settings_menu_input(key); break;
        case GameState::CrosshairEditor: process_crosshair_editor_input(key); break;
        case GameState::ServerBrowser: process_server_browser_input(key); break;
        default: break;
    }
}

namespace {

// Used by both the key and the click path. The menu text comes back through
// refresh_menu_display_text, which derives visibility from stats_page_open.
void close_career_page(Game& game) {
    game.stats_page_open = false;
    game.stats_panel_dirty = true;
}

// Both presses of a two-press row: the first arms, true on the second.
bool confirmed(Game& game, MainMenuOption option) {
    // One field holds the armed row, so arming Quit replaces an armed Disconnect, and the new row
    // needs its own second press.
    if (game.main_menu_confirm == option) return true;
    game.main_menu_confirm = option;
    return false;
}

// Carries out a row for Enter, Space and clicks alike. Callers hand it the row and must leave
// main_menu_confirm standing between the two presses of Disconnect or Quit.
void choose(Game& game, MainMenuOption option) {
    // Disconnect and Quit are spared: clearing here would make their second press look like a
    // first one, and they could never be confirmed.
    if (option != MainMenuOption::Disconnect && option != MainMenuOption::Quit) game.main_menu_confirm.reset();
    switch (option) {
        case MainMenuOption::Play:
            game.game_state = GameState::ServerBrowser;
            // The browser starts at its default row with no text entry running, so letters typed
            // on another screen do not turn up in it.
            game.server_browser_selection = ServerBrowserOption{};
            game.text_input_active = false;
            game.text_input_buffer.clear();
            game.last_probe_time = -10.0f;
            break;
        case MainMenuOption::Resume:
            game.game_state = GameState::Playing;
            game.pending_cursor_grab_for_gameplay = true;
            break;
        case MainMenuOption::Disconnect:
            if (!confirmed(game, option)) break;
            game.main_menu_confirm.reset();
            // Dropping the connection sends its disconnect.
            game.network.reset();
            // Without a connection main_menu_rows no longer lists Disconnect, so the selection
            // moves to Play, which stands in both unconnected lists. The input is cleared so that
            // held keys do not outlive the match.
            game.main_menu_selection = MainMenuOption::Play;
            game.input = PlayerInput{};
            break;
        case MainMenuOption::CareerStats:
            game.stats_page_open = true;
            game.stats_panel_dirty = true;
            break;
        case MainMenuOption::Settings: game.game_state = GameState::SettingsMenu; break;
        case MainMenuOption::Update: {
            Updater& u = game.updater;
            // While a download or an install is running neither branch matches, so pressing the
            // row again starts nothing twice.
            if (u.status.is<UpdateStatus::Available>()) {
                u.start_install();
            } else if (u.status.is<UpdateStatus::Failed>()) {
                // A failure with a known release goes back to Available and retries the install.
                // With no release known there is nothing to install, so the old channel is dropped
                // and the check runs again.
                if (u.available) {
                    u.status = UpdateStatus::Available{};
                    u.start_install();
                } else {
                    u.status = UpdateStatus::Idle{};
                    u.rx.reset();
                    u.start_check();
                }
            }
            break;
        }
        case MainMenuOption::Quit:
            if (!confirmed(game, option)) break;
            game.main_menu_confirm.reset();
            // The process ends without unwinding: drop the connection first,
            // so the server hears the disconnect instead of timing us out.
            game.network.reset();
            std::fputs("[EXIT] main-menu Quit\n", stderr);
            std::fflush(stderr);
            // A supplied exit hook takes the place of ending the process. If it returns, choose
            // returns normally with the connection already gone.
            if (game.services.exit) game.services.exit(0);
            else client::exit_process(0);
            break;
    }
}

}  // namespace

// The rows are worked out again on each key, because a lost connection or a new update status
// changes the list between two presses.
void Game::process_main_menu_navigation(KeyCode key) {
    // The open career page swallows the other keys, so the hidden rows beneath it cannot be moved
    // or chosen.
    if (stats_page_open) {
        if (key == KeyCode::Backspace || key == KeyCode::Enter || key == KeyCode::Escape) close_career_page(*this);
        return;
    }
    const std::vector<MainMenuOption> rows = ui::main_menu::main_menu_rows(network.has_value(), updater);
    const std::size_t n = rows.size();
    // A selection that is not in the list counts as the first row. With Play selected while
    // connected, i stays 0 and ArrowDown lands on rows[1], Disconnect.
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (rows[k] == main_menu_selection) i = k;
    switch (key) {
        case KeyCode::ArrowDown:
            // Moving away disarms a pending confirmation, so coming back to Quit needs two presses
            // again.
            main_menu_confirm.reset();
            main_menu_selection = rows[(i + 1) % n];
            break;
        case KeyCode::ArrowUp:
            main_menu_confirm.reset();
            // Adding n first keeps the unsigned index from wrapping below zero: from row 0 of 4,
            // (0 + 4 - 1) % 4 gives 3, the last row.
            main_menu_selection = rows[(i + n - 1) % n];
            break;
        case KeyCode::Enter:
        case KeyCode::Space: choose(*this, main_menu_selection); break;
        case KeyCode::Escape:
            // Escape undoes one thing at a time: an armed confirmation first, and with the next
            // press it returns to the match. Unconnected with nothing armed, it does nothing.
            if (main_menu_confirm) {
                main_menu_confirm.reset();
            } else if (network) {
                game_state = GameState::Playing;
                pending_cursor_grab_for_gameplay = true;
            }
            break;
        default: break;
    }
}

// Finds the laid-out line under the cursor, then its logical line by counting line breaks, which
// indexes menu_line_actions. This needs menu_display_text and menu_line_actions from the same
// publish.
std::optional<MenuAction> Game::menu_action_under_cursor(quarn::UiContext& ui) {
    // This also holds for an empty list, so a click before the first publish ends here.
    if (std::all_of(menu_line_actions.begin(), menu_line_actions.end(), [](const auto& a) { return !a; }))
        return std::nullopt;
    const quarn::Widget* widget = ui.tree().get(menu_text);
    const quarn::TextLayout* layout = ui.tree().formatted_text(menu_text);
    // Hidden under the career page, its rows are not there to pick.
    if (!widget || !widget->layout.visible || !layout) return std::nullopt;
    const auto [cx, cy] = cursor_screen_pos;
    const float dx = cx - widget->bounds.x, dy = cy - widget->bounds.y;
    const auto& lines = layout->lines;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const float top = lines[l].y;
        // A line reaches down to the top of the next one, so no gap between lines misses a click.
        // The last line ends at its own height.
        const float bottom = l + 1 < lines.size() ? lines[l + 1].y : lines[l].y + lines[l].height;
        if (!(top <= dy && dy < bottom)) continue;
        if (dx < -10.0f || dx > lines[l].width + 120.0f) return std::nullopt;
        // Lines wrapped from one logical line share its action.
        const std::vector<char32_t> scalars = quarn::decode_utf8(menu_display_text);
        // first_char is compared with decoded scalars, not bytes, since a dash in a label takes
        // three bytes. For "A\nBB" the second line starts at scalar 2 with one break before it,
        // giving index 1. The minimum covers a layout that is longer than the current text.
        const std::size_t end = std::min<std::size_t>(lines[l].first_char, scalars.size());
        const std::size_t index = std::size_t(std::count(scalars.begin(), scalars.begin() + end, U'\n'));
        if (index >= menu_line_actions.size()) return std::nullopt;
        return menu_line_actions[index];
    }
    return std::nullopt;
}

// The order decides who gets the click: the career page takes it anywhere, then waiting states
// swallow it, then the rank toggle is tried before the menu rows.
void Game::menu_click_at_cursor(quarn::UiContext& ui) {
    if (stats_page_open) {
        close_career_page(*this);
        return;
    }
    if (waiting_for_keybind || text_input_active || pending_display_change) return;
    // Only a shown toggle takes clicks: hidden (another screen, a match, no
    // career yet) its place is empty screen.
    if (const quarn::Widget* toggle = ui.tree().get(menu_rank_toggle); toggle && toggle->layout.visible) {
        const auto [cx, cy] = cursor_screen_pos;
        const glm::vec2 size = ui.tree().actual_size(menu_rank_toggle).value_or(glm::vec2(0.0f));
        const float x = toggle->bounds.x, y = toggle->bounds.y;
        if (cx >= x && cx <= x + size.x && cy >= y && cy <= y + size.y) {
            HomeRankMode& mode = settings.home_rank_mode;
            switch (mode) {
                // Auto is left on the first click, for Casual when a competitive rank exists and
                // for Competitive otherwise. Later clicks swap those two and do not return to
                // Auto.
                case HomeRankMode::Auto:
                    mode = local_stats.ranks.comp.rank != 0 ? HomeRankMode::Casual : HomeRankMode::Competitive;
                    break;
                case HomeRankMode::Competitive: mode = HomeRankMode::Casual; break;
                case HomeRankMode::Casual: mode = HomeRankMode::Competitive; break;
            }
            (void)settings.save();  // logs its own failure
            stats_panel_dirty = true;
            return;
        }
    }
    const std::optional<MenuAction> action = menu_action_under_cursor(ui);
    if (!action) return;
    if (const auto* row = std::get_if<MainMenuOption>(&*action)) {
        // Clicking the row already selected keeps its armed state, so a second click on Quit
        // confirms it. Clicking another row disarms first.
        if (*row != main_menu_selection) main_menu_confirm.reset();
        main_menu_selection = *row;
        choose(*this, *row);
    } else if (const auto* row = std::get_if<SettingsOption>(&*action)) {
        // The other screens select the row and then replay Enter, so a click and a key press run
        // through the same handler.
        settings_selection = *row;
        process_settings_menu_input(KeyCode::Enter);
    } else if (const auto* row = std::get_if<ServerBrowserOption>(&*action)) {
        server_browser_selection = *row;
        process_server_browser_input(KeyCode::Enter);
    } else if (const auto* row = std::get_if<CrosshairEditorOption>(&*action)) {
        crosshair_editor_selection = *row;
        process_crosshair_editor_input(KeyCode::Enter);
    }
}

// Walks a ring where slot 0 means no chosen monitor and slot k means cached monitor k - 1. With
// two monitors n is 3: from unset, a delta of -1 gives slot 2, so index 1 is stored.
void Game::cycle_monitor_index(std::int32_t delta) {
    const std::int64_t n = std::int64_t(monitors_cache.size()) + 1;
    if (n < 2) {
        settings.monitor_index.reset();
        return;
    }
    std::int64_t current = 0;
    // A stored index past the cache, as after unplugging a monitor, counts as the last slot: 7
    // with two monitors becomes slot 2.
    if (settings.monitor_index) current = std::clamp<std::int64_t>(std::int64_t(std::int32_t(*settings.monitor_index)) + 1, 1, n - 1);
    // The remainder of a negative number is negative in C++, hence the second n and modulo.
    const std::int64_t slot = ((current + delta) % n + n) % n;
    if (slot == 0) settings.monitor_index.reset();
    else settings.monitor_index = std::uint32_t(slot - 1);
}

}  // namespace client::game_struct
