/*
 * Turns a crosshair style and its momentary runtime state into a texture and two widgets.
 * Expansion and spread ring are worked out first, since both the texture's side length and the
 * rasterizer depend on them.
 */
#include "client/ui/crosshair_build.hpp"

#include <cmath>

#include "client/ui/crosshair_raster.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::crosshair {

CrosshairWidgets build(quarn::UiContext& ui, const CrosshairConfig& config, glm::vec2 center,
                       const CrosshairRuntime& runtime, glm::vec2 screen_size, bool visible) {
    const float e = expansion(config, runtime.fire_pulse, runtime.move_pulse);
    const std::optional<SpreadRing> ring = spread_ring(config, runtime.spread_ring_radius_px, runtime.move_t);
    const float alpha = center_alpha(config, runtime.move_t);
    const std::uint32_t size = side_length(config, e, ring);
    CrosshairWidgets w;
    w.texture = make_texture(rasterize(config, e, ring, alpha, size), size);
    w.capacity = size;
    const float s = float(size);
    w.root = ui.add(quarn::WidgetLayout{{0.0f, 0.0f}, screen_size.x, screen_size.y, visible}, quarn::CanvasWidget{});
    // Rounding keeps the image on whole pixels: with a centre of 960 and a side of 33, the left
    // edge of 943.5 becomes 944.
    w.image = ui.add(quarn::WidgetLayout{{std::round(center.x - s * 0.5f), std::round(center.y - s * 0.5f)}, s, s, true},
                     quarn::ImageWidget{w.texture}, w.root);
    return w;
}

}  // namespace client::crosshair
