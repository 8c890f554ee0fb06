/*
 * Declares functions that take no input and each return a complete style by value, ready to edit,
 * encode or rasterize.
 */
#pragma once
// The built-in crosshair styles.
#include "client/settings/crosshair.hpp"

namespace client::crosshair {

CrosshairConfig preset_classic_green();
CrosshairConfig preset_tiny_cyan_dot();
CrosshairConfig preset_t_shape_white();
CrosshairConfig preset_dynamic_yellow();
CrosshairConfig preset_sniper_dot();
CrosshairConfig preset_x_only();
CrosshairConfig preset_ring_plus();

}  // namespace client::crosshair
