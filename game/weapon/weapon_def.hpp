#pragma once
// The twelve weapon kinds, the eight inventory slots and the constant
// definition table that every carried weapon refers to.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace game::weapon {

// Declaration order is the wire tag: a u32 inside `Weapon`, one byte where a
// message carries a weapon kind.
enum class WeaponType : std::uint8_t { Knife, Pistol, BigPistol, SMG, Shotgun, Rifle, Sniper, Flashbang, Smoke, Molotov, HE, Bomb };

inline constexpr std::uint32_t WEAPON_TYPE_COUNT = 12;
constexpr std::uint32_t wire_variant_count(WeaponType) { return WEAPON_TYPE_COUNT; }

// The kind with this tag, if there is one.
constexpr std::optional<WeaponType> weapon_type_from_tag(std::uint32_t tag) {
    if (tag >= WEAPON_TYPE_COUNT) return std::nullopt;
    return static_cast<WeaponType>(tag);
}

constexpr bool is_firearm(WeaponType t) { return t >= WeaponType::Pistol && t <= WeaponType::Sniper; }
// Grenades and the bomb.
constexpr bool is_utility(WeaponType t) { return t >= WeaponType::Flashbang && t <= WeaponType::Bomb; }

// Share of a shot's power that survives a penetrable surface. Only firearms
// raycast; asking for any other kind is a broken invariant and stops.
float penetration_factor(WeaponType t);

// Selection slots; declaration order is the wire and memory value. The
// utility slots are not in weapon-kind order (HE before Molotov).
enum class WeaponSlot : std::uint8_t { Primary, Pistol, Knife, Flashbang, Smoke, HE, Molotov, Bomb };

constexpr std::uint32_t wire_variant_count(WeaponSlot) { return 8; }

constexpr WeaponSlot slot_of(WeaponType t) {
    switch (t) {
        case WeaponType::Knife: return WeaponSlot::Knife;
        case WeaponType::Pistol:
        case WeaponType::BigPistol: return WeaponSlot::Pistol;
        case WeaponType::SMG:
        case WeaponType::Shotgun:
        case WeaponType::Rifle:
        case WeaponType::Sniper: return WeaponSlot::Primary;
        case WeaponType::Flashbang: return WeaponSlot::Flashbang;
        case WeaponType::Smoke: return WeaponSlot::Smoke;
        case WeaponType::HE: return WeaponSlot::HE;
        case WeaponType::Molotov: return WeaponSlot::Molotov;
        case WeaponType::Bomb: return WeaponSlot::Bomb;
    }
    return WeaponSlot::Knife;
}

// The kind a utility slot holds; none for Primary, Pistol and Knife.
constexpr std::optional<WeaponType> utility_kind_of(WeaponSlot s) {
    switch (s) {
        case WeaponSlot::Flashbang: return WeaponType::Flashbang;
        case WeaponSlot::Smoke: return WeaponType::Smoke;
        case WeaponSlot::HE: return WeaponType::HE;
        case WeaponSlot::Molotov: return WeaponType::Molotov;
        case WeaponSlot::Bomb: return WeaponType::Bomb;
        default: return std::nullopt;
    }
}

std::string_view debug_name(WeaponType t);
std::string_view debug_name(WeaponSlot s);

struct WeaponDef {
    WeaponType weapon_type;
    std::string_view name;
    // One hit; for the Shotgun the whole shot, shared by its pellets.
    float damage;
    // Shots per second; a shot starts a cooldown of 1 / fire_rate.
    float fire_rate;
    // Without a chambered round.
    std::uint32_t magazine_size;
    std::uint32_t reserve_ammo;
    // From an empty chamber; for the Shotgun per inserted shell.
    float reload_time;
    float tactical_reload_time;
    // Metres; the shot ray's length (the knife's reach).
    float range;
    bool is_automatic;
    float switch_time;
    std::uint32_t price;
    float weight_kg;
    float muzzle_velocity;
    float ragdoll_impulse;
    float headshot_ragdoll_mult;
    // Radians; 0 means never inaccurate from movement.
    float movement_spread_max;
    float shake_intensity;
};

// Indexed by the kind's tag; lives for the whole run.
inline constexpr std::array<WeaponDef, WEAPON_TYPE_COUNT> WEAPON_DEF_TABLE = {{
    // clang-format off
    {WeaponType::Knife,     "Knife",      100.0f, 2.0f,   0,  0,   0.0f, 0.0f, 2.0f,   false, 0.3f, 0,    0.2f,  0.0f,   0.0f,  1.0f, 0.0f,  0.0f},
    {WeaponType::Pistol,    "Pistol",     25.0f,  6.67f,  12, 48,  2.5f, 2.0f, 50.0f,  false, 0.3f, 200,  0.9f,  380.0f, 3.0f,  1.5f, 0.09f, 0.5f},
    {WeaponType::BigPistol, "BigPistol",  78.0f,  2.5f,   7,  35,  2.8f, 2.3f, 70.0f,  false, 0.3f, 700,  1.9f,  470.0f, 3.0f,  2.5f, 0.07f, 0.6f},
    {WeaponType::SMG,       "SMG",        21.0f,  14.28f, 30, 120, 2.8f, 2.3f, 40.0f,  true,  0.3f, 1250, 3.0f,  400.0f, 4.0f,  1.5f, 0.16f, 0.4f},
    {WeaponType::Shotgun,   "Shotgun",    936.0f, 1.14f,  8,  32,  0.7f, 0.7f, 30.0f,  false, 0.3f, 1050, 3.6f,  400.0f, 32.0f, 1.5f, 0.11f, 1.3f},
    {WeaponType::Rifle,     "Rifle",      37.0f,  10.0f,  30, 90,  3.0f, 2.5f, 100.0f, true,  0.3f, 2700, 3.7f,  900.0f, 10.0f, 1.5f, 0.11f, 1.0f},
    {WeaponType::Sniper,    "Sniper",     225.0f, 0.685f, 5,  25,  4.5f, 3.5f, 200.0f, false, 0.3f, 4750, 6.5f,  850.0f, 30.0f, 2.5f, 0.0f,  1.6f},
    {WeaponType::Flashbang, "Flashbang",  0.0f,   1.0f,   1,  0,   0.0f, 0.0f, 30.0f,  false, 0.3f, 200,  0.2f,  0.0f,   0.0f,  1.5f, 0.0f,  0.0f},
    {WeaponType::Smoke,     "Smoke",      0.0f,   1.0f,   1,  0,   0.0f, 0.0f, 40.0f,  false, 0.3f, 300,  0.54f, 0.0f,   0.0f,  1.5f, 0.0f,  0.0f},
    {WeaponType::Molotov,   "Molotov",    21.0f,  1.0f,   1,  0,   0.0f, 0.0f, 35.0f,  false, 0.3f, 400,  0.5f,  0.0f,   0.0f,  1.5f, 0.0f,  0.0f},
    {WeaponType::HE,        "HE Grenade", 101.0f, 1.0f,   1,  0,   0.0f, 0.0f, 35.0f,  false, 0.3f, 300,  0.4f,  0.0f,   25.0f, 1.5f, 0.0f,  0.0f},
    {WeaponType::Bomb,      "C4 Bomb",    0.0f,   0.0f,   1,  0,   0.0f, 0.0f, 0.0f,   false, 0.3f, 0,    1.5f,  0.0f,   0.0f,  1.5f, 0.0f,  0.0f},
    // clang-format on
}};

const WeaponDef& weapon_def(WeaponType t);

}  // namespace game::weapon
