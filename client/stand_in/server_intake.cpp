// Until the message intake exists: what arrives is read and dropped.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::receive_and_process_server_messages() {
    if (network) (void)network->receive_all();
}

}  // namespace client::game_struct
