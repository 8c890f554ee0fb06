// Until the menus exist: no loading picture and no menu update.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::ensure_loading_screen_image(quarn::PluginContext&) {}
void Game::update_menu_state_and_display(quarn::PluginContext&) {}

}  // namespace client::game_struct
