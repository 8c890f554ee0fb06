// Steps of match flow, combat, ordnance and votes that the tick, admission
// and the handlers call in their places. Until those areas are built each
// changes nothing and collects nothing.
#include "server/game_server.hpp"

namespace server {

namespace msg = game::protocol::messages;

void GameServer::purge_attacker_from_ledgers(PlayerId) {}
void GameServer::start_pending_map_vote() {}
void GameServer::update_map_vote() {}
void GameServer::update_chat_vote() {}
void GameServer::age_flash_records() {}
void GameServer::tick_fire_zones() {}
// The shared movement step is not in the game model yet.
void GameServer::execute_physics_simulation_for_all_players() {}
void GameServer::apply_character_pass() {}
void GameServer::record_lag_compensation_poses() {}
void GameServer::age_cooks() {}
void GameServer::update_grenades() {}
void GameServer::update_dropped_bomb() {}
void GameServer::update_dropped_weapons() {}
void GameServer::update_bomb() {}
std::vector<msg::NetworkGrenade> GameServer::collect_in_flight_grenades() const { return {}; }
std::vector<msg::NetworkDroppedWeapon> GameServer::collect_dropped_weapons() const { return {}; }
std::vector<msg::FireZoneBaseline> GameServer::collect_fire_zones() const { return {}; }

}  // namespace server
