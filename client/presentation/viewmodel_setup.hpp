#pragma once
// The two first-person viewmodels of the game's camera.
#include "client/presentation/viewmodel.hpp"

namespace client {

// The main viewmodel and the mirrored off-hand one under `camera`; the main
// one loads `start`.
void create_game_viewmodels(quarn::Scene& scene, Viewmodel::NodeHandle camera, game::weapon::WeaponType start,
                            quarn::ResourceHub& resources, Viewmodel& main, Viewmodel& offhand);

}  // namespace client
