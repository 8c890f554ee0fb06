#pragma once
// The material passes over a loaded map: sky domes, foliage, shadow
// blockers, the map-wide shader and the sun values every material takes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/material/material.hpp"
#include "foundation/pool/pool_handle.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::map_materials {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

// Forward, no shadows; unless custom-shaded, a plain standard material
// with only the diffuse texture and colour.
void convert_sky_domes(quarn::Graph& graph, std::span<const NodeHandle> domes);

// Each distinct material of the foliage-sway shader under `root`, once.
std::vector<quarn::MaterialResource> collect_foliage_materials(const quarn::Graph& graph, NodeHandle root);

// Every mesh named with "shadow_blocker_" (case respected) casts shadows
// through one shared material of `blocker`; returns how many.
std::size_t configure_shadow_blockers(quarn::Graph& graph, NodeHandle root, const quarn::ShaderResource& blocker);

// The 1x1 metallic-roughness pixel standing for the two factors.
std::array<std::uint8_t, 4> metallic_roughness_pixel(float metallic, float roughness);

struct Conversion {
    std::size_t meshes = 0;
    // Each converted material once.
    std::vector<quarn::MaterialResource> materials;
};

// The listed meshes drawn with `map_default`, one converted material per
// distinct old material. Meshes that carry a custom shader keep it.
Conversion convert_to_map_default(quarn::Graph& graph, std::span<const NodeHandle> meshes,
                                  const quarn::ShaderResource& map_default, glm::vec3 sun_direction,
                                  glm::vec3 sun_color);

struct SunPush {
    std::size_t directions = 0;
    std::size_t colors = 0;
};

// "sunDirection" and "sunColor" into every material of every mesh of the
// graph that declares them, each material once.
SunPush push_sun(quarn::Graph& graph, glm::vec3 direction, glm::vec3 color);

}  // namespace client::map_materials
