// Until the menus exist: their keys, clicks and bind capture do nothing.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::route_menu_key_input(quarn::KeyCode, bool) {}
void Game::process_text_input_for_fields(quarn::KeyCode, std::optional<char32_t>) {}
std::optional<MenuAction> Game::menu_action_under_cursor(quarn::UiContext&) { return std::nullopt; }
void Game::menu_click_at_cursor(quarn::UiContext&) {}
void Game::process_main_menu_navigation(quarn::KeyCode) {}
void Game::process_settings_menu_input(quarn::KeyCode) {}
void Game::process_crosshair_editor_input(quarn::KeyCode) {}
void Game::process_server_browser_input(quarn::KeyCode) {}
void Game::apply_keybind(SettingsOption, std::string_view) {}

}  // namespace client::game_struct
