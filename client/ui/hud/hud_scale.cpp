#include "client/ui/hud/hud_scale.hpp"

#include <algorithm>

namespace client::ui::hud {

float hud_scale(float hud_scale_setting, float screen_height) {
    // NaN takes the floor rather than spreading into every position.
    const float setting = hud_scale_setting >= 0.5f ? std::min(hud_scale_setting, 2.0f) : 0.5f;
    return setting * (screen_height / 1080.0f);
}

}  // namespace client::ui::hud
