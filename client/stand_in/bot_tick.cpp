// Until the bot brain exists: no navigation, no goal, a bot's tick input is
// empty and damage makes it react in no way.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::build_navigation_once(const quarn::Graph*) {}
void Game::update_bot_goal() {}

}  // namespace client::game_struct
