#pragma once
// Held movement binds, their latch between local ticks, and the debug panel
// selection.
#include <cstdint>

namespace client {

// The seven held movement actions, in bind order.
enum class HeldBind : std::uint8_t { Forward, Backward, Left, Right, Jump, Crouch, Walk };

// Movement binds pressed since the last local tick.
struct PlayerInputPressLatch {
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    bool jump = false;
    bool crouch = false;
    bool walk = false;
};

enum class DebugOverlay : std::uint8_t { None, Net, Combat, Perf, Player, Server, Input };

}  // namespace client
