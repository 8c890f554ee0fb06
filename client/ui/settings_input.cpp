// Keys of the settings menu, captured binds, and the menus' shared text field.
#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/ui/settings_menu.hpp"
#include "engine/core/key_names.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view LOG_SETTINGS_INPUT = "client::ui::settings";
// Counted in UTF-8 bytes, not in characters.
constexpr std::size_t TEXT_FIELD_LIMIT_BYTES = 64;

using quarn::KeyCode;
using O = SettingsOption;
namespace menu = settings_menu;

void leave_settings_menu(Game& game) {
    (void)game.settings.save();
    // The return state is used once and then set back to the main menu, so a later visit that sets
    // none returns there.
    game.game_state = game.settings_return_state;
    game.settings_return_state = GameState::MainMenu;
}

// Performs Enter or Space on the selected row. Rows without a case, such as the volumes, ignore
// it. Changes that are not saved here are written by leave_settings_menu.
void enter_action(Game& game) {
    GameSettings& s = game.settings;
    const SettingsOption row = game.settings_selection;
    // A key row changes nothing yet; the next key reaches process_settings_menu_input and becomes
    // the bind.
    if (menu::is_key_row(row)) {
        game.waiting_for_keybind = true;
        return;
    }
    switch (row) {
        case O::PlayerName:
            game.text_input_active = true;
            game.text_input_buffer = s.player_name;
            game.editing_player_name = true;
            break;
        case O::HomeRankMode:
            // Steps through the values 0, 1, 2 and back to 0.
            s.home_rank_mode = HomeRankMode((std::uint8_t(s.home_rank_mode) + 1) % 3);
            (void)s.save();
            break;
        case O::InvertY: s.invert_y = !s.invert_y; break;
        case O::CrosshairEditor:
            game.game_state = GameState::CrosshairEditor;
            game.crosshair_editor_selection = CrosshairEditorOption::Slot;
            break;
        case O::WindowMode:
            // Recorded before the change, while the settings still hold the values that Escape
            // must bring back. The new mode is not applied until it is confirmed.
            menu::record_display_change(game);
            s.window_mode = WindowMode((std::uint8_t(s.window_mode) + 1) % 3);
            break;
        case O::Monitor:
            menu::record_display_change(game);
            game.cycle_monitor_index(1);
            break;
        case O::Vsync:
            s.vsync = VsyncMode((std::uint8_t(s.vsync) + 1) % 3);
            // Display settings outside the confirm step raise this flag at once.
            game.pending_settings_apply = true;
            break;
        case O::Fxaa:
            s.fxaa = !s.fxaa;
            game.pending_settings_apply = true;
            break;
        case O::AllyOutlineEnabled:
            s.ally_outline_enabled = !s.ally_outline_enabled;
            (void)s.save();
            break;
        case O::EnemyOutlineEnabled:
            s.enemy_outline_enabled = !s.enemy_outline_enabled;
            (void)s.save();
            break;
        case O::Back: leave_settings_menu(game); break;
        default: break;
    }
}

// The position must already lie within the row order, since it is used as an index unchecked;
// callers wrap or clamp it first.
void move_selection(Game& game, std::int64_t to) {
    game.settings_selection = menu::SETTINGS_ROW_ORDER[std::size_t(to)];
}

// The field closed: flags cleared and the buffer emptied.
void close_text_field(Game& game) {
    game.text_input_active = false;
    game.editing_player_name = false;
    game.text_input_buffer.clear();
}

// Does nothing unless the name entry was forced. Enter and Escape both end it, so a forced entry
// can finish with the old name.
void end_forced_name_entry(Game& game) {
    if (!game.force_name_entry) return;
    game.force_name_entry = false;
    (void)game.settings.save();
}

// Removes one whole UTF-8 character: continuation bytes go until a byte that is not one has been
// removed. For C3 A9 that takes A9 and then C3. Empty text stays empty.
void pop_last_character(std::string& text) {
    while (!text.empty()) {
        const bool continuation = (std::uint8_t(text.back()) & 0xC0) == 0x80;
        text.pop_back();
        if (!continuation) return;
    }
}

// Expects a value that passed is_valid_scalar. The length follows from the size: U+20AC takes
// three bytes, E2 82 AC.
void append_utf8(std::string& text, char32_t c) {
    if (c < 0x80) {
        text.push_back(char(c));
    } else if (c < 0x800) {
        text.push_back(char(0xC0 | (c >> 6)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        text.push_back(char(0xE0 | (c >> 12)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    } else {
        text.push_back(char(0xF0 | (c >> 18)));
        text.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        text.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        text.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Surrogates and values above U+10FFFF have no valid UTF-8 form, so they are refused before
// encoding.
bool is_valid_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

// Three modes are tested in order: capturing a key, confirming a display change, then normal
// navigation. The first two return early, so the selection cannot move while they last.
void Game::process_settings_menu_input(KeyCode key) {
    if (waiting_for_keybind) {
        // Escape cancels the capture and so can never be bound here.
        if (key != KeyCode::Escape) apply_keybind(settings_selection, quarn::key_code_name(key));
        waiting_for_keybind = false;
        return;
    }
    if (pending_display_change) {
        switch (key) {
            case KeyCode::Enter:
            case KeyCode::Space:
                pending_display_change.reset();
                pending_settings_apply = true;
                quarn::log::info(LOG_SETTINGS_INPUT, "Applied display change: {}x{} mode={} monitor={}", settings.resolution[0],
                                 settings.resolution[1], menu::window_mode_name(settings.window_mode),
                                 settings.monitor_index ? fmt::format("Some({})", *settings.monitor_index)
                                                        : std::string("None"));
                break;
            case KeyCode::Escape:
                // The old values must be copied out before the reset destroys the record.
                settings.resolution = pending_display_change->orig_resolution;
                settings.window_mode = pending_display_change->orig_window_mode;
                settings.monitor_index = pending_display_change->orig_monitor_index;
                pending_display_change.reset();
                break;
            case KeyCode::ArrowLeft:
            case KeyCode::ArrowRight:
                // The three display rows can still be adjusted before confirming; other rows are
                // locked.
                if (settings_selection == O::Resolution || settings_selection == O::WindowMode ||
                    settings_selection == O::Monitor)
                    menu::adjust_setting_value(*this, key == KeyCode::ArrowLeft ? -1 : 1);
                break;
            default: break;
        }
        return;
    }
    // Signed, so that stepping back 8 rows from row 3 gives -5 and clamps to 0 instead of wrapping
    // to a huge number.
    const auto p = std::int64_t(menu::row_position(settings_selection));
    const std::int64_t last = std::int64_t(menu::SETTINGS_ROW_ORDER.size()) - 1;
    switch (key) {
        // Single steps wrap around at the ends, while page steps stop there.
        case KeyCode::ArrowUp: move_selection(*this, p == 0 ? last : p - 1); break;
        case KeyCode::ArrowDown: move_selection(*this, p == last ? 0 : p + 1); break;
        case KeyCode::PageUp: move_selection(*this, std::max<std::int64_t>(p - 8, 0)); break;
        case KeyCode::PageDown: move_selection(*this, std::min(p + 8, last)); break;
        case KeyCode::ArrowLeft: menu::adjust_setting_value(*this, -1); break;
        case KeyCode::ArrowRight: menu::adjust_setting_value(*this, 1); break;
        case KeyCode::KeyR: menu::reset_setting_to_default(*this); break;
        case KeyCode::Enter:
        case KeyCode::Space: enter_action(*this); break;
        case KeyCode::Escape: leave_settings_menu(*this); break;
        default: break;
    }
}

void Game::apply_keybind(SettingsOption row, std::string_view bind) {
    // Null marks a row that holds no key bind, and the call then changes nothing.
    std::string* target = menu::key_bind_of(settings, row);
    if (!target) return;
    *target = std::string(bind);
    quarn::log::info(LOG_SETTINGS_INPUT, "Rebound {} to {}", variant_names(row)[std::size_t(row)], bind);
}

// Editing keys are handled first and return, so a character that comes with Backspace or Enter is
// never added to the text.
void Game::process_text_input_for_fields(KeyCode key, std::optional<char32_t> character) {
    switch (key) {
        case KeyCode::Backspace: pop_last_character(text_input_buffer); return;
        case KeyCode::Enter:
            if (editing_player_name) {
                // An empty field keeps the previous name.
                if (!text_input_buffer.empty()) settings.player_name = text_input_buffer;
                close_text_field(*this);
                end_forced_name_entry(*this);
            } else {
                if (!text_input_buffer.empty()) direct_connect_address = text_input_buffer;
                close_text_field(*this);
                // Tests the stored address, not the buffer, so Enter in an emptied field connects
                // to the address kept from before.
                if (!direct_connect_address.empty()) initiate_server_connection(std::string(direct_connect_address));
            }
            return;
        case KeyCode::Escape:
            close_text_field(*this);
            end_forced_name_entry(*this);
            return;
        case KeyCode::ArrowUp:
        case KeyCode::ArrowDown:
            // A forced name entry cannot be left with the arrows.
            if (force_name_entry) return;
            // An arrow key keeps a typed address but drops an unfinished player name.
            if (!editing_player_name && !text_input_buffer.empty()) direct_connect_address = text_input_buffer;
            // The field closes before the key is passed on, so the menu's handler sees no open
            // edit and just moves the selection.
            close_text_field(*this);
            switch (game_state) {
                case GameState::MainMenu: process_main_menu_navigation(key); break;
                case GameState::SettingsMenu: process_settings_menu_input(key); break;
                case GameState::CrosshairEditor: process_crosshair_editor_input(key); break;
                case GameState::ServerBrowser: process_server_browser_input(key); break;
                default: break;
            }
            return;
        default: break;
    }
    // The size is checked before the character is added, so 63 bytes plus a four-byte character
    // makes 67.
    if (character && is_valid_scalar(*character) && text_input_buffer.size() < TEXT_FIELD_LIMIT_BYTES)
        append_utf8(text_input_buffer, *character);
}

}  // namespace client::game_struct
