// Steps of match flow, combat and votes that the tick, admission
// and the handlers call in their places. Until those areas are built each
// changes nothing and collects nothing.
#include "server/game_server.hpp"

namespace server {

namespace msg = game::protocol::messages;

void GameServer::update_chat_vote() {}

}  // namespace server
