// Until the client's sound set-up exists: no buses.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::setup_scene_sound(quarn::Scene&, quarn::SceneContainer&) {}

}  // namespace client::game_struct
