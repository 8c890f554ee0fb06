#pragma once
// Texts of the player readouts, exposed for their tests.
#include <cstdint>
#include <string>
#include <string_view>

#include "game/weapon/weapon_def.hpp"

namespace client::game_hud {

std::string_view weapon_display_name(game::weapon::WeaponType kind);
// Clamped below at 0, truncated with saturation; NaN reads "0".
std::string health_readout(float health);
// Empty for the knife and the bomb.
std::string ammo_readout(game::weapon::WeaponType kind, std::uint32_t magazine, std::uint32_t reserve);
// Empty unless the multiplier is below 1.
std::string weight_readout(float weight_kg, float speed_multiplier);
// The prompt over a ground weapon of this kind.
std::string pickup_prompt(game::weapon::WeaponType kind, std::uint32_t magazine, std::uint32_t reserve);
std::string utility_readout(std::uint32_t flash, std::uint32_t smoke, std::uint32_t molotov, std::uint32_t he);

}  // namespace client::game_hud
