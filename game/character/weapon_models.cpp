/*
 * Maps each weapon kind to a fixed row of model path, scale, tilt and hand offset. Kinds without a
 * model file give an empty result, and the attaching code then falls back to a coloured cube.
 */
#include "game/character/weapon_models.hpp"

namespace game::character {
namespace {

using weapon::WeaponType;

// Turns the barrel from the model's -z onto the aim of the hand bone.
constexpr float HAND_TILT = 1.3907964f;
// Shared by all the guns; the knife's row carries its own scale and no tilt.
constexpr float FIREARM_SCALE = 0.25f;

}  // namespace

std::optional<ThirdPersonModel> third_person_model(WeaponType kind) {
    // With no default case, a compiler can warn when a new kind is left out. The return after the
    // switch covers values outside the enumerators.
    switch (kind) {
        case WeaponType::Knife: return ThirdPersonModel{"data/weapons/Knife_Lowpoly.fbx", 0.008f, 0.0f, {0, 0, 0}};
        case WeaponType::Pistol:
            return ThirdPersonModel{"data/weapons/pistol_1.glb", FIREARM_SCALE, HAND_TILT, {0, 0.15f, 0}};
        case WeaponType::BigPistol:
            return ThirdPersonModel{"data/weapons/pistol_4.glb", FIREARM_SCALE, HAND_TILT, {0, 0.15f, 0}};
        case WeaponType::SMG: return ThirdPersonModel{"data/weapons/smg_1.glb", FIREARM_SCALE, HAND_TILT, {0, 0.2f, 0}};
        case WeaponType::Shotgun:
            return ThirdPersonModel{"data/weapons/shotgun_2.glb", FIREARM_SCALE, HAND_TILT, {0, 0.2f, 0}};
        case WeaponType::Rifle: return ThirdPersonModel{"data/weapons/rifle_1.glb", FIREARM_SCALE, HAND_TILT, {0, 0.2f, 0}};
        case WeaponType::Sniper:
            return ThirdPersonModel{"data/weapons/sniper_1.glb", FIREARM_SCALE, HAND_TILT, {0, 0.2f, 0}};
        case WeaponType::Flashbang:
        case WeaponType::Smoke:
        case WeaponType::Molotov:
        case WeaponType::HE:
        case WeaponType::Bomb: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace game::character
