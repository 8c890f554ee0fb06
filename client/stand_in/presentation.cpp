// Until the presentation exists: no listener node,
// no crosshair widget and no debug ball.
#include "client/core/game_struct.hpp"
#include "client/presentation/viewmodel_setup.hpp"

namespace client::game_struct {

void Game::attach_listener_and_viewmodels(quarn::Scene& scene, quarn::ResourceHub& resources) {
    create_game_viewmodels(scene, camera, player.weapons.current_weapon().type(), resources, viewmodel,
                           offhand_viewmodel);
}
void Game::spawn_debug_ibl_ball(quarn::Scene&) {}

}  // namespace client::game_struct
