#pragma once
// Records of the 192 Hz local tick kept in the client record.
#include <cstdint>

#include "game/player.hpp"

namespace client {

// A grenade being cooked in one hand.
struct CookingGrenade {};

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
