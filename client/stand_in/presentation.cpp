// Until the presentation exists: no listener node, placeholder viewmodels,
// no crosshair widget and no debug ball.
#include "client/core/game_struct.hpp"

namespace client::game_struct {

void Game::attach_listener_and_viewmodels(quarn::Scene&, quarn::ResourceHub&) {
    viewmodel.current_weapon = player.weapons.current_weapon().type();
    offhand_viewmodel.mirrored = true;
}
void Game::refresh_crosshair_widget(quarn::PluginContext&) {}
void Game::spawn_debug_ibl_ball(quarn::Scene&) {}

}  // namespace client::game_struct
