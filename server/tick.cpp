// One server tick. Its remaining steps (sign-on resends, time-outs, match
// flow, simulation, ordnance, snapshots) come with the tick's own work; the
// counter, the budget refill and the resends run here in their places.
#include "server/game_server.hpp"

namespace server {

void GameServer::execute_game_server_tick() {
    game_state.tick += 1;
    refill_rate_tokens();
    process_resend_queue();
}

}  // namespace server
