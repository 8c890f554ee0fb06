/*
 * Translates between buy slot codes and weapon kinds by searching one constant table in either
 * direction, so the two lookups cannot disagree.
 */
#include "game/weapon/buy_codes.hpp"

#include <array>
#include <utility>

namespace game::weapon {
namespace {

// Codes and kinds must each stay unique here, as both searches return the first match.
constexpr std::array<std::pair<std::uint8_t, WeaponType>, 9> CODES = {{
    {2, WeaponType::BigPistol},
    {3, WeaponType::SMG},
    {4, WeaponType::Rifle},
    {5, WeaponType::Sniper},
    {6, WeaponType::Shotgun},
    {7, WeaponType::Flashbang},
    {8, WeaponType::Smoke},
    {9, WeaponType::Molotov},
    {10, WeaponType::HE},
}};

}  // namespace

std::optional<WeaponType> kind_of_buy_code(std::uint8_t code) {
    for (const auto& [c, kind] : CODES) {
        if (c == code) return kind;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> buy_code_of(WeaponType kind) {
    for (const auto& [c, k] : CODES) {
        if (k == kind) return c;
    }
    return std::nullopt;
}

}  // namespace game::weapon
