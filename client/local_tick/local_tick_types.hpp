#pragma once
// Records of the 192 Hz local tick kept in the client record.
#include <cstdint>

#include "game/player.hpp"
#include "game/weapon/weapon_def.hpp"

namespace client {

// A grenade being cooked in one hand, or the bomb's throw windup.
struct CookingGrenade {
    game::weapon::WeaponType grenade_type = game::weapon::WeaponType::HE;
    float cook_elapsed = 0.0f;
    // Each button held at some tick of the cook: they choose the strength.
    bool fire_latched = false;
    bool secondary_latched = false;
    bool operator==(const CookingGrenade&) const = default;
};

// What kind of sound a bot heard.
enum class SoundEventKind : std::uint8_t { Footstep, Gunshot, Reload, Land, Grenade };

// The predicted state of one tick, for reconciliation.
struct PredictedTick {
    std::uint64_t client_tick = 0;
    game::PlayerState state_after;
    game::PlayerInput input_used;
    // The arguments of the recorded movement step, so a replay repeats it.
    float effective_sensitivity = 0.0f;
    bool invert_y = false;
    float weight_mult = 1.0f;
};

}  // namespace client
