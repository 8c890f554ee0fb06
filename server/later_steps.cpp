// Steps of match flow, combat, ordnance and votes that the tick, admission
// and the handlers call in their places. Until those areas are built each
// changes nothing and collects nothing.
#include "server/game_server.hpp"

namespace server {

namespace msg = game::protocol::messages;

void GameServer::on_roster_changed() {}
void GameServer::reset_player_round_state(PlayerId player) {
    round_purchases.erase(player);
    clear_assist_state_for(player);
}
void GameServer::broadcast_bomb_carrier_update() {}
void GameServer::update_match_flow() {}
void GameServer::start_pending_map_vote() {}
void GameServer::update_pending_match_void() {}
void GameServer::update_map_vote() {}
void GameServer::update_chat_vote() {}
void GameServer::tick_fire_zones() {}
void GameServer::resolve_player_collisions() {}
void GameServer::age_cooks() {}
void GameServer::update_grenades() {}
void GameServer::update_dropped_bomb() {}
void GameServer::update_bomb() {}
std::vector<msg::NetworkGrenade> GameServer::collect_in_flight_grenades() const { return {}; }
std::vector<msg::FireZoneBaseline> GameServer::collect_fire_zones() const { return {}; }

}  // namespace server
