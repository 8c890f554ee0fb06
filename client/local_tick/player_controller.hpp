#pragma once
// The predicted local player.
#include "game/player.hpp"
#include "game/weapon/inventory.hpp"

namespace client {

struct PlayerController {
    game::player::PlayerState state;
    game::weapon::WeaponInventory weapons;
};

}  // namespace client
