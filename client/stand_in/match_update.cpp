// Until the per-frame match update, snapshot application and voice intake
// exist: the update only takes in the server's messages, and snapshots and
// voice frames go nowhere.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::game_update(quarn::PluginContext&) { receive_and_process_server_messages(); }

void Game::handle_game_state(std::vector<NetworkPlayer>, game::Tick, std::vector<messages::PosFrame>,
                             std::vector<messages::NetworkGrenade>, std::vector<messages::GlassPaneBaseline>,
                             std::vector<NetworkDroppedWeapon>) {}

void Game::handle_voice_frame(messages::ServerMessage::VoiceFrame&&) {}

}  // namespace client::game_struct
