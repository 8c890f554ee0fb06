// Until the bot brain exists: no navigation, no goal, a bot's tick input is
// empty and damage makes it react in no way.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

PlayerInput Game::bot_tick_input() { return {}; }
void Game::bot_react_to_damage(PlayerId, glm::vec3) {}

}  // namespace client::game_struct
