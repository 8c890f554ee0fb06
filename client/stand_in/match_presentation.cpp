// Until the detonation effects and the remote characters exist:
// the presentation's calls into them do nothing.
#include "client/core/game_struct.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/scene/scene.hpp"

namespace client::game_struct {

void Game::handle_server_grenade_detonations(quarn::Scene&, quarn::ResourceHub&) {}
void Game::update_remote_characters(quarn::Scene&, float, quarn::ResourceHub&) {}

}  // namespace client::game_struct
