#pragma once
// The surface tag of map geometry: which footstep and impact bank a
// collision mesh uses. Authors write it into the node name as a
// "material_<tag>" prefix; a mesh without one is concrete.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace game::surface_material {

// The order is fixed: the map loader builds one collider per tag in this
// order and sorts wallbang groups by it.
enum class SurfaceMaterial : std::uint8_t {
    Concrete,
    Dirt,
    Wood,
    Glass,
    Metal,
    Steel,
    Tile,
    Carpet,
    Sand,
    Mud,
    Grass,
    Foliage,
    Cardboard,
};

inline constexpr std::size_t kSurfaceMaterialCount = 13;

// The lower-case word authors write ("concrete", ..., "cardboard").
std::string_view tag_name(SurfaceMaterial tag);

// All tags in their order.
const std::array<SurfaceMaterial, kSurfaceMaterialCount>& all_tags();

// The tag of a node name as stored in the map file: the lower-cased name
// must begin with "material_" followed by a tag word that ends at the next
// "_" or "." (or the end). Anything else has no tag.
std::optional<SurfaceMaterial> tag_from_node_name(std::string_view name);

}  // namespace game::surface_material

namespace game {
using surface_material::SurfaceMaterial;
}  // namespace game
