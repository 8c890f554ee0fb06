// Until the crosshair presets exist: each gives the default style.
#include "client/ui/crosshair_presets.hpp"

namespace client::crosshair {

CrosshairConfig preset_classic_green() { return {}; }
CrosshairConfig preset_tiny_cyan_dot() { return {}; }
CrosshairConfig preset_t_shape_white() { return {}; }
CrosshairConfig preset_dynamic_yellow() { return {}; }
CrosshairConfig preset_awper_dot() { return {}; }
CrosshairConfig preset_x_only() { return {}; }
CrosshairConfig preset_ring_plus() { return {}; }

}  // namespace client::crosshair
