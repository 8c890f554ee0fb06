#pragma once
// The frame's shots turned into what is seen: the local player's queued
// casings, flash and tracers, and other players' shots with their flashes
// at the shooter's weapon, recoil kicks, casings, tracers and queued impacts.
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "client/presentation/effects_types.hpp"
#include "game/player_id.hpp"
#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Graph;
class Scene;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::shot_presentation {

inline constexpr quarn::Color TRACER_COLOUR{255, 230, 160, 255};
inline constexpr glm::vec3 TRACER_EMISSION{8.0f, 6.5f, 3.0f};
inline constexpr float TRACER_WIDTH = 0.035f;
// Remote rounds are drawn at this speed (m/s).
inline constexpr float REMOTE_TRACER_SPEED = 500.0f;
// The ray of a shot whose weapon is not a firearm.
inline constexpr float RAY_LENGTH = 100.0f;
inline constexpr glm::vec3 VIEWMODEL_KICK{0.0f, 0.014f, -0.056f};

// fmix32(x + 0x9E3779B9), wrapping.
std::uint32_t seed_from(std::uint32_t x);
// The seed of an effect at a position on a tick: the mixed products of the
// raw bits of x and z with the tick's low word.
std::uint32_t position_seed(glm::vec3 position, std::uint64_t tick);

// Metres of a weapon's visible streak.
float streak_length(game::weapon::WeaponType weapon);
// The flash look of a remote shot; an id past the last weapon is a rifle's.
FlashParams remote_flash_params(std::uint8_t weapon_id);

// The streak starts half-way to its end, at most 5 m ahead.
glm::vec3 moved_tracer_start(glm::vec3 start, glm::vec3 end);

void spawn_local_shells(game_struct::Game& game, quarn::Graph& graph);
void spawn_local_muzzle_flash(game_struct::Game& game, quarn::Graph& graph);
void spawn_local_tracers(game_struct::Game& game, quarn::Graph& graph);

// For a window nobody sees: the local queues emptied, nothing built.
void drop_local_shots(game_struct::Game& game);
// For a window nobody sees: empties `pending_remote_shots` with only the
// shooters' recoil kicks, which move their rigs.
void kick_remote_shooters(game_struct::Game& game);

// What the sound step needs of one remote shot.
struct ShotSound {
    glm::vec3 origin{0.0f};
    std::vector<glm::vec3> rays;
    std::uint8_t weapon_id = 0;
    game::PlayerId shooter;
};
// Empties `pending_remote_shots`; the shots' sounds come back in arrival
// order for the fly-by and gunshot step.
std::vector<ShotSound> present_remote_shots(game_struct::Game& game, quarn::Scene& scene);

}  // namespace client::shot_presentation
