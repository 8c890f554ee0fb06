// Until the presentation exists: no debug ball.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::spawn_debug_ibl_ball(quarn::Scene&) {}

}  // namespace client::game_struct
