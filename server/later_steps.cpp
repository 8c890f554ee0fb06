// Steps of match flow, combat, ordnance and votes that the tick, admission
// and the handlers call in their places. Until those areas are built each
// changes nothing and collects nothing.
#include "server/game_server.hpp"

namespace server {

namespace msg = game::protocol::messages;

void GameServer::update_chat_vote() {}
void GameServer::tick_fire_zones() {}
void GameServer::age_cooks() {}
void GameServer::update_grenades() {}
void GameServer::update_dropped_bomb() {}
void GameServer::update_bomb() {}
std::vector<msg::NetworkGrenade> GameServer::collect_in_flight_grenades() const { return {}; }
std::vector<msg::FireZoneBaseline> GameServer::collect_fire_zones() const { return {}; }

}  // namespace server
