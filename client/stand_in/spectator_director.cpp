// Until the spectator director exists: the tick's director step does nothing.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::run_spectator_director() {}

}  // namespace client::game_struct
