#pragma once
// The HUD scale: every HUD length and font size is a constant times it.

namespace client::ui::hud {

// clamp(setting, 0.5, 2) x screen height / 1080.
float hud_scale(float hud_scale_setting, float screen_height);

}  // namespace client::ui::hud
