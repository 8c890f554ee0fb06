#pragma once
// Weapons lying on the ground: the client's models kept in line with the
// last snapshot's list of dropped weapons.
#include <glm/gtc/quaternion.hpp>

#include "game/weapon/weapon_def.hpp"

namespace quarn {
class Scene;
class ResourceHub;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::ground_guns {

// A firearm model lies on its side: the record's turn followed by a turn of
// -120 degrees about (1, 1, 1).
inline const glm::quat FIREARM_TURN(0.5f, -0.5f, -0.5f, -0.5f);  // w, x, y, z

// The record's rotation normalised, then for a firearm FIREARM_TURN after it.
glm::quat shown_rotation(game::weapon::WeaponType kind, const glm::quat& record);

// Creates, moves and removes the ground weapons from `latest_dropped_weapons`
// and queues a sound where a listed weapon was hit. A record of an unknown
// kind or of the bomb is skipped (warned about at most once a second).
void update_ground_guns(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub);

}  // namespace client::ground_guns
