/*
 * Each preset function calls base with its colour, overwrites the few fields in which its style
 * differs and returns the finished configuration by value. Nothing is cached or shared, so a
 * caller may edit what it gets. A value changed in base changes in each preset that does not set
 * that field itself.
 */
#include "client/ui/crosshair_presets.hpp"

namespace client::crosshair {

namespace {

// Every preset shares the outline, spread ring and these sizes; each differs
// from it in a few fields.
CrosshairConfig base(Rgba8 color) {
    CrosshairConfig c;
    c.color = color;
    c.outline = true;
    c.outline_thickness = 1.0f;
    c.plus = true;
    c.x = false;
    c.dot = true;
    c.ring = false;
    c.hide_top_arm = false;
    c.arm_length = 5.0f;
    c.arm_thickness = 2.0f;
    c.gap = 3.0f;
    c.dot_size = 2.0f;
    c.ring_radius = 16.0f;
    c.ring_thickness = 1.5f;
    c.dynamic = DynamicMode::Static;
    c.expand_max = 10.0f;
    c.expand_decay = 0.25f;
    c.spread_ring = true;
    c.spread_ring_color = {255, 255, 255, 255};
    c.spread_ring_thickness = 2.0f;
    c.spread_ring_fade_in = 0.0f;
    c.center_fade_on_move = 0.0f;
    return c;
}

}  // namespace

CrosshairConfig preset_classic_green() { return base({0, 240, 255, 255}); }

CrosshairConfig preset_tiny_cyan_dot() {
    CrosshairConfig c = base({0, 255, 255, 230});
    // The dot stays on from base, so with the arms off it is the whole centre mark.
    c.plus = false;
    return c;
}

CrosshairConfig preset_t_shape_white() {
    CrosshairConfig c = base({255, 255, 255, 230});
    c.hide_top_arm = true;
    return c;
}

CrosshairConfig preset_dynamic_yellow() {
    CrosshairConfig c = base({255, 230, 0, 230});
    c.arm_length = 7.0f;
    c.gap = 4.0f;
    // rasterize adds expansion × expand_max to the gap: at an expansion of 0.5 the arms start 4 +
    // 0.5 × 12 = 10 pixels out.
    c.dynamic = DynamicMode::ExpandAll;
    c.expand_max = 12.0f;
    c.expand_decay = 0.3f;
    return c;
}

CrosshairConfig preset_sniper_dot() {
    CrosshairConfig c = base({255, 50, 50, 240});
    c.plus = false;
    c.ring = true;
    c.dot_size = 1.5f;
    c.ring_radius = 18.0f;
    c.ring_thickness = 1.0f;
    return c;
}

CrosshairConfig preset_x_only() {
    CrosshairConfig c = base({0, 255, 0, 230});
    c.plus = false;
    c.x = true;
    c.arm_length = 6.0f;
    return c;
}

CrosshairConfig preset_ring_plus() {
    CrosshairConfig c = base({180, 220, 255, 230});
    c.ring = true;
    c.arm_length = 4.0f;
    c.arm_thickness = 1.5f;
    // The arms run from 6 to 6 + 4 = 10 pixels, so they end on the ring's centre line; change gap,
    // arm_length and ring_radius together.
    c.gap = 6.0f;
    c.ring_radius = 10.0f;
    c.ring_thickness = 1.0f;
    return c;
}

}  // namespace client::crosshair
