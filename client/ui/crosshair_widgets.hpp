#pragma once
// The in-game crosshair's widgets and its dynamic state.
#include <cstdint>

#include "client/hud/ui_widget.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {
class TextureAsset;
}

namespace client {

// Fire and move pulses and the spread ring, written by the match update.
struct CrosshairRuntime {
    float fire_pulse = 0.0f;
    float move_pulse = 0.0f;
    float spread_ring_radius_px = 0.0f;
    float move_t = 0.0f;
};

struct CrosshairWidgets {
    // First: the drawing code builds the record with the image alone.
    WidgetHandle image;
    // The full-screen canvas holding the image.
    WidgetHandle root;
    // Square RGBA8; only grows between rebuilds.
    quarn::ResourceHandle<quarn::TextureAsset> texture;
    // Side length of `texture` in pixels.
    std::uint32_t capacity = 0;
};

}  // namespace client
