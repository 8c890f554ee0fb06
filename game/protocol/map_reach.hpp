#pragma once
// How far from its origin a position in a server message may lie.
namespace game::protocol::messages {

struct ServerMessage;

// No map reaches farther from its origin on any axis, in metres; a position
// beyond it can only be a broken or hostile server's.
inline constexpr float MAP_REACH_M = 100'000.0f;

// False when any position in the message lies beyond MAP_REACH_M on an axis.
bool positions_within_reach(const ServerMessage& message);

}  // namespace game::protocol::messages
