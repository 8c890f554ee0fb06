#pragma once
// Records of the 192 Hz local tick kept in the client record.
#include <cstdint>

namespace client {

// A grenade being cooked in one hand.
struct CookingGrenade {};

// What kind of sound a bot heard.
enum class SoundEventKind : std::uint8_t { Footstep, Gunshot, Reload, Land, Grenade };

// The predicted state of one tick, for reconciliation.
struct PredictedTick {};

}  // namespace client
