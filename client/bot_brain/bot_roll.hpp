#pragma once
// The brain's one source of chance: a roll in [0, 1) from a tick or seed and
// a constant per decision. Every constant the brain uses is in this table.
#include <cstdint>

namespace client::bot_roll {

// Perception and aim state.
inline constexpr std::uint64_t GRENADE_OFFSET_X = 0x5FA968B27F671272ull;
inline constexpr std::uint64_t GRENADE_OFFSET_Z = 0xB7FB5CDFCBFC919Full;
inline constexpr std::uint64_t KILL_CONFIRM_LINGER = 0x14057B7EF767814Full;
inline constexpr std::uint64_t LEAD_X = 0x940FA094B6988A0Bull;
inline constexpr std::uint64_t LEAD_Y = 0xEC6194C2032E0938ull;
inline constexpr std::uint64_t LEAD_Z = 0x44B388EF4FC38865ull;
inline constexpr std::uint64_t JITTER_YAW = 0x9408DD30E1CD2EE3ull;
inline constexpr std::uint64_t JITTER_PITCH = 0xEC5AD15E2E62AE10ull;
inline constexpr std::uint64_t AIM_HEIGHT = 0x140C3EE2CC32DC77ull;
// Strategy and purchases.
inline constexpr std::uint64_t WANDER_SATURATION = 0x91778AED87EE5EB1ull;
inline constexpr std::uint64_t SUBOPTIMAL_PICK = 0x3BB6E9039537AFB6ull;
inline constexpr std::uint64_t HOLD_COMMITMENT = 0x70316B114ACB38C7ull;
inline constexpr std::uint64_t BUY_R1 = 0x103906E19A2FFF54ull;
inline constexpr std::uint64_t BUY_R2 = 0x92C0340F34DDC6CAull;
inline constexpr std::uint64_t BUY_R3 = 0x57E127BCF3689064ull;
// Steering.
inline constexpr std::uint64_t DRIFT_TARGET = 0x8DB1D9B3FF8237DEull;
inline constexpr std::uint64_t DRIFT_REFRESH = 0xE603CDE14C17B70Bull;
inline constexpr std::uint64_t STUCK_TURN = 0x14057B7EF767814Full;
inline constexpr std::uint64_t UNSTICK_SIDE = 0x1CFB5806DD27FED6ull;
// Action execution.
inline constexpr std::uint64_t JINK_SIDE = 0xFCFDE14C4CF44105ull;
inline constexpr std::uint64_t JINK_TICKS = 0xA4ABED1F005EC1D8ull;
inline constexpr std::uint64_t STAND_CHOICE = 0x3A6E3FE1E848479Dull;
inline constexpr std::uint64_t STAND_TICKS = 0xEB12283C817345F7ull;
inline constexpr std::uint64_t STAND_CROUCH = 0x92C0340F34DDC6CAull;
inline constexpr std::uint64_t MOVE_TICKS = 0xC73AB61CEA714FDBull;
inline constexpr std::uint64_t MOVE_SIDE = 0x54072C57EC9A5819ull;
inline constexpr std::uint64_t COUNTER_STAND_TICKS = 0xE0D3A292EEC36057ull;
inline constexpr std::uint64_t COUNTER_STAND_CROUCH = 0x6DA018CDF0EC6895ull;
inline constexpr std::uint64_t HOLD_CROUCH = 0xFA6C8F08F31570D3ull;
inline constexpr std::uint64_t HOLD_SCAN = 0x24C398FC692680E4ull;
inline constexpr std::uint64_t WANDER_TIMER = 0x7E4328BC0F7DFB8Aull;
inline constexpr std::uint64_t WANDER_YAW = 0x14057B7EF767814Full;

// The roll of x (a tick, tick + seed, or the seed) for decision k.
float roll(std::uint64_t x, std::uint64_t k);

}  // namespace client::bot_roll
