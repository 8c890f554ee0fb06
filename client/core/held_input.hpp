#pragma once
// Held movement binds, their latch between local ticks (with the two fire
// buttons), and the debug panel selection.
#include <cstdint>

namespace client {

// The seven held movement actions, in bind order.
enum class HeldBind : std::uint8_t { Forward, Backward, Left, Right, Jump, Crouch, Walk };

// Movement binds and fire buttons pressed since the last local tick: a
// press released within one event batch still reaches a tick.
struct PlayerInputPressLatch {
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    bool jump = false;
    bool crouch = false;
    bool walk = false;
    bool fire = false;
    bool secondary_fire = false;
};

enum class DebugOverlay : std::uint8_t { None, Net, Combat, Perf, Player, Server, Input };

}  // namespace client
