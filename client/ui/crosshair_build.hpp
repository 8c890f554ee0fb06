#pragma once
// Builds the in-game crosshair's widgets for one style, centred on the screen.
#include <glm/vec2.hpp>

#include "client/settings/crosshair.hpp"
#include "client/ui/crosshair_widgets.hpp"

namespace quarn {
class UiContext;
}

namespace client::crosshair {

// A full-screen canvas holding one image of the style as the runtime shapes it now.
CrosshairWidgets build(quarn::UiContext& ui, const CrosshairConfig& config, glm::vec2 center,
                       const CrosshairRuntime& runtime, glm::vec2 screen_size, bool visible);

}  // namespace client::crosshair
