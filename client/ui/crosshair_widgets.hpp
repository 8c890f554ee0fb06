#pragma once
// The in-game crosshair's widgets and its dynamic state.
#include "client/hud/ui_widget.hpp"

namespace client {

// Fire and move pulses and the spread ring, written by the match update.
struct CrosshairRuntime {
    float fire_pulse = 0.0f;
    float move_pulse = 0.0f;
    float spread_ring_radius_px = 0.0f;
    float move_t = 0.0f;
};

struct CrosshairWidgets {
    WidgetHandle image;
};

}  // namespace client
