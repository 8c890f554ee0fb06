#pragma once
// Which weapon each first-person viewmodel shows, when they are shown, what
// a weapon switch presents, and the motion they are posed with.
#include <optional>
#include <string_view>

#include "client/presentation/camera_presentation.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Graph;
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::viewmodel_orchestration {

inline constexpr float DEPLOY_GAIN = 0.1f;

// The sound a main-hand switch to the kind plays.
std::string_view deploy_sound(game::weapon::WeaponType kind);

// Death camera and free roam: both hidden; following: the followed
// player's weapons, posed from his motion.
void present_spectating(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt);
// The living branch, before its camera pose.
void show_main(game_struct::Game& game, quarn::Graph& graph);
// With a debug camera neither viewmodel shows.
void hide_for_debug_cam(game_struct::Game& game, quarn::Graph& graph);
// The living branch after the developer hooks: the weapon in hand, a switch
// presented once, the off hand, then both posed.
void present_living(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub, float dt,
                    const game_camera::LivingCamera& view);

}  // namespace client::viewmodel_orchestration
