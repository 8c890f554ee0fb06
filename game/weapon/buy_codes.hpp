#pragma once
// The buy slot codes of buy and refund requests on the wire, both ways.
#include <cstdint>
#include <optional>

#include "game/weapon/weapon_def.hpp"

namespace game::weapon {

// 2 BigPistol, 3 SMG, 4 Rifle, 5 Sniper, 6 Shotgun, 7 Flashbang, 8 Smoke,
// 9 Molotov, 10 HE; other codes stand for nothing.
std::optional<WeaponType> kind_of_buy_code(std::uint8_t code);
// The code of a kind that can be bought, or none (Knife, Pistol, Bomb).
std::optional<std::uint8_t> buy_code_of(WeaponType kind);

}  // namespace game::weapon
