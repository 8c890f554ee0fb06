#pragma once
// Grenade presentation; here the sphere shells of the blast indicators.
#include <cstdint>
#include <vector>

#include "engine/scene/mesh/triangle_buffer.hpp"
#include "foundation/resource/resource_handle.hpp"
#include "engine/scene/mesh/vertex.hpp"
#include "foundation/pool/pool_handle.hpp"

#include <glm/vec3.hpp>

namespace quarn {
class TextureAsset;
class Graph;
class Node;
}

namespace client::game_grenade {

// The procedural puff texture of smoke particle materials.
quarn::ResourceHandle<quarn::TextureAsset> make_smoke_puff_texture();

// The placeholder mesh of a grenade kind (its wire tag) at a world position.
quarn::PoolHandle<quarn::Node> create_grenade_visual_mesh(quarn::Graph& graph, std::uint8_t grenade_type,
                                                          glm::vec3 position);

// Appends one UV-sphere shell of `rings` x `segments` quads (vertices
// (rings + 1) x (segments + 1), `vertices_per_ring` = segments + 1) at
// `radius`. An inward shell has inward normals and the opposite winding.
void make_double_shell_sphere(std::uint32_t rings, std::uint32_t segments, std::uint32_t vertices_per_ring,
                              float radius, bool inward, std::vector<quarn::StaticVertex>& vertices,
                              std::vector<quarn::TriangleDefinition>& triangles);

}  // namespace client::game_grenade
