/*
 * Looks up definitions, penetration shares and debug names by kind or slot. For a value they do
 * not cover, weapon_def and penetration_factor stop the program. debug_name answers with a
 * question mark instead, so it stays usable inside error messages.
 */
#include "game/weapon/weapon_def.hpp"

#include "foundation/log/fatal.hpp"

namespace game::weapon {

// weapon_def indexes by tag without comparing weapon_type, so a swapped row would hand out another
// kind's numbers; this makes it a build error.
static_assert([] {
    for (std::uint32_t i = 0; i < WEAPON_TYPE_COUNT; ++i) {
        if (static_cast<std::uint32_t>(WEAPON_DEF_TABLE[i].weapon_type) != i) return false;
    }
    return true;
}(), "the definition table is indexed by the kind's tag");

float penetration_factor(WeaponType t) {
    switch (t) {
        case WeaponType::Pistol: return 0.25f;
        case WeaponType::BigPistol: return 0.4f;
        case WeaponType::SMG: return 0.3f;
        case WeaponType::Shotgun: return 0.08f;
        case WeaponType::Rifle: return 0.55f;
        case WeaponType::Sniper: return 1.0f;
        default: break;
    }
    quarn::stop(
        "penetration_factor: weapon does not raycast (knife / nade / bomb). Caller must gate on `is_firearm()` before "
        "computing wallbang retention.");
}

std::string_view debug_name(WeaponType t) {
    static constexpr std::array<std::string_view, WEAPON_TYPE_COUNT> NAMES = {
        "Knife", "Pistol", "BigPistol", "SMG", "Shotgun", "Rifle", "Sniper", "Flashbang", "Smoke", "Molotov", "HE", "Bomb"};
    auto i = static_cast<std::uint32_t>(t);
    return i < NAMES.size() ? NAMES[i] : std::string_view("?");
}

std::string_view debug_name(WeaponSlot s) {
    // Follows the order of WeaponSlot, with HE before Molotov, unlike the kind names above.
    static constexpr std::array<std::string_view, 8> NAMES = {"Primary", "Pistol",  "Knife",   "Flashbang",
                                                              "Smoke",   "HE",      "Molotov", "Bomb"};
    auto i = static_cast<std::uint32_t>(s);
    return i < NAMES.size() ? NAMES[i] : std::string_view("?");
}

const WeaponDef& weapon_def(WeaponType t) {
    auto i = static_cast<std::uint32_t>(t);
    // The enum's underlying byte can hold values up to 255, so the tag is checked before it
    // indexes the table.
    if (i >= WEAPON_TYPE_COUNT) quarn::invariant_failed("weapon_def: weapon kind tag must be below 12, got {}", i);
    return WEAPON_DEF_TABLE[i];
}

}  // namespace game::weapon
