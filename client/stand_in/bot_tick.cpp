// Until the bot brain exists: no navigation, no goal, and a bot's tick input
// is empty.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::build_navigation_once(const quarn::Graph*) {}
void Game::update_bot_goal() {}
PlayerInput Game::bot_tick_input() { return {}; }

}  // namespace client::game_struct
