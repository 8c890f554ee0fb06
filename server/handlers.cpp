// The handlers of the routing table whose rules come with admission,
// disconnection, the client message handlers, team changes, grenades,
// buying, the bomb and weapons on the ground. Until those are built each
// takes its message and changes nothing.
#include "server/game_server.hpp"

namespace server {

void GameServer::handle_connect(const SocketAddr&, ClientMessage::Connect) {}
void GameServer::process_player_disconnection_and_cleanup(const SocketAddr&) {}
void GameServer::handle_chat(PlayerId, std::string, bool) {}
void GameServer::handle_set_cvar(PlayerId, std::string, float) {}
void GameServer::handle_set_ready(PlayerId, bool) {}
void GameServer::handle_short_start_consent(PlayerId, bool) {}
void GameServer::handle_throw_grenade(PlayerId, std::uint8_t, float, std::uint32_t, std::uint8_t) {}
void GameServer::handle_start_cook_grenade(PlayerId, std::uint8_t) {}
void GameServer::handle_change_team(PlayerId, game::Team) {}
void GameServer::process_weapon_purchase_request(PlayerId, std::uint8_t, bool) {}
void GameServer::process_weapon_refund_request(PlayerId, std::uint8_t) {}
void GameServer::initiate_bomb_planting(PlayerId) {}
void GameServer::cancel_bomb_planting(PlayerId) {}
void GameServer::handle_bomb_throw(PlayerId) {}
void GameServer::initiate_bomb_defusal(PlayerId) {}
void GameServer::cancel_bomb_defusal(PlayerId) {}
void GameServer::handle_ping(const SocketAddr&, std::uint64_t, std::uint16_t) {}
void GameServer::handle_play_sound(PlayerId, game::protocol::messages::PlayerSoundType) {}
void GameServer::handle_start_reload(PlayerId, std::uint8_t, std::uint8_t) {}
void GameServer::handle_drop_weapon(PlayerId, std::uint8_t) {}
void GameServer::handle_pickup_weapon(PlayerId, std::uint32_t, std::uint8_t) {}
void GameServer::handle_load_offhand(PlayerId, std::uint8_t) {}
void GameServer::handle_map_vote(PlayerId, std::uint8_t, bool) {}
void GameServer::handle_voice_frame(PlayerId, std::uint32_t, std::vector<std::uint8_t>) {}
void GameServer::handle_client_ready(std::optional<PlayerId>, const SocketAddr&, const std::array<std::uint8_t, 32>&) {}

}  // namespace server
