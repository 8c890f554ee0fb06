// The listener rides under the camera, so the scene is heard from the eye;
// the two viewmodels hang under it too.
#include "client/core/game_struct.hpp"
#include "client/presentation/viewmodel_setup.hpp"
#include "engine/scene/sound/listener.hpp"

namespace client::game_struct {

void Game::attach_listener_and_viewmodels(quarn::Scene& scene, quarn::ResourceHub& resources) {
    const auto listener = scene.graph.add_node(quarn::Node::make(quarn::sound::Listener()));
    scene.graph.link_nodes(listener, camera);
    create_game_viewmodels(scene, camera, player.weapons.current_weapon().type(), resources, viewmodel,
                           offhand_viewmodel);
}

}  // namespace client::game_struct
