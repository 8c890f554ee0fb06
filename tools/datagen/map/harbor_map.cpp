/*
 * Fills a MapLayout with the harbour's finishes, names and light, then hands it to
 * build_two_site_map_glb, which makes the geometry.
 */
#include "tools/datagen/map/harbor_map.hpp"

#include "tools/datagen/map/map_layout.hpp"

namespace datagen {

std::vector<std::uint8_t> build_harbor_map_glb() {
    MapLayout layout;
    layout.base_floor = Look::Concrete;
    layout.mid_floor = Look::Steel;
    layout.long_west = Look::Wood;
    layout.long_east = Look::Wood;
    layout.short_west = Look::Concrete;
    layout.short_centre = Look::Metal;
    layout.short_east = Look::Concrete;
    layout.block_ground = Look::Dirt;
    layout.west_building = {"boathouse", "Boathouse"};
    layout.east_building = {"customs", "Customs"};
    layout.long_callout = "Pier";
    layout.short_callout = "Quay";
    layout.stacked_mid_container = true;
    // The light travels mainly towards +x; 0.45 down against a vector length of about 0.95 puts
    // the sun some 28 degrees above the horizon.
    layout.sun_direction = {0.8f, -0.45f, -0.25f};
    layout.sun_color = {1.0f, 0.78f, 0.6f};
    layout.lamp_color = {0.85f, 0.9f, 1.0f};
    return build_two_site_map_glb(layout);
}

}  // namespace datagen
