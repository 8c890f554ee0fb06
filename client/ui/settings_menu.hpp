#pragma once
// The settings menu: its rows in display order, the text of every line, and
// the Left/Right adjustment of each row with its side effects.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ui/menu_types.hpp"

namespace client::game_struct {
class Game;
}

namespace client::settings_menu {

// Every row once, in the order shown and navigated.
extern const std::array<SettingsOption, SETTINGS_OPTION_COUNT> SETTINGS_ROW_ORDER;

// Position of a row in SETTINGS_ROW_ORDER.
std::size_t row_position(SettingsOption row);

bool is_key_row(SettingsOption row);
// The bind string a key row edits; none for other rows.
std::string* key_bind_of(GameSettings& settings, SettingsOption row);
std::string_view key_row_label(SettingsOption row);

// The text shown for a stored bind name: "SPACE", "M1", "W", "1", ...
std::string bind_display_text(std::string_view bind);

// A readable device name over 40 characters cut to 37 and "...".
std::string shorten_device_text(std::string_view text);

// "WINDOWED", "BORDERLESS" or "EXCLUSIVE".
std::string_view window_mode_name(WindowMode mode);

// Keeps the display values from before the first of a run of changes.
void record_display_change(game_struct::Game& game);

// The whole menu, built fresh from the game's state.
std::vector<MenuLine> generate_settings_menu_lines(const game_struct::Game& game);

// Left (-1) or Right (+1) on the selected row; nothing is saved.
void adjust_setting_value(game_struct::Game& game, std::int32_t steps);

// The selected row back to its default (R); nothing is saved.
void reset_setting_to_default(game_struct::Game& game);

}  // namespace client::settings_menu
