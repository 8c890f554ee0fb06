#pragma once
// The two-site map's builder and what tells one of its maps from another:
// ground finishes, building and lane names, mid cover, sun and lamps.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

namespace datagen {

// Visual finishes of the map's meshes. The collision surface comes from the
// node name, not from here.
enum class Look {
    Concrete, Dirt, Sand, Tile, Wood, Metal, Steel, Carpet, Grass, Mud, Foliage, Cardboard,
    Glass, Sky, BombTarget, MarkerRed, MarkerBlue, Volume, Hidden, ShadowCaster, Swaying, Puddle,
};

// A building's name in node names ("warehouse") and in its callout ("Warehouse").
struct BuildingName {
    std::string node;
    std::string callout;
};

struct MapLayout {
    Look base_floor = Look::Concrete;
    Look mid_floor = Look::Tile;
    Look long_west = Look::Dirt;
    Look long_east = Look::Grass;
    Look short_west = Look::Sand;
    Look short_centre = Look::Mud;
    Look short_east = Look::Sand;
    Look block_ground = Look::Concrete;
    BuildingName west_building{"warehouse", "Warehouse"};
    BuildingName east_building{"depot", "Depot"};
    std::string long_callout = "Long";
    std::string short_callout = "Short";
    // A second container on top of the mid one.
    bool stacked_mid_container = false;
    // Where the sunlight travels.
    glm::vec3 sun_direction{0.45f, -0.8f, 0.4f};
    glm::vec3 sun_color{1.0f, 0.93f, 0.85f};
    glm::vec3 lamp_color{1.0f, 0.85f, 0.6f};
};

std::vector<std::uint8_t> build_two_site_map_glb(const MapLayout& layout);

}  // namespace datagen
