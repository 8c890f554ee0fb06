#pragma once
// The player's current place every frame, and the developer wireframe of the
// map's area boxes.
#include <array>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/scene/mesh/triangle_buffer.hpp"
#include "engine/scene/mesh/vertex.hpp"
#include "foundation/math/bounding_box.hpp"
#include "foundation/math/color.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "game/scene_loader.hpp"

namespace quarn {
class Graph;
class Node;
}  // namespace quarn

namespace client::game_struct {
class Game;
}

namespace client::game_areas {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

inline constexpr float CALLOUT_LIFT = 0.9f;
inline constexpr float BEAM_THICKNESS = 0.02f;

// The square beam of one edge: four corners around `a`, then four around `b`.
std::array<glm::vec3, 8> beam_corners(glm::vec3 a, glm::vec3 b);
// One box as 12 beams: 96 vertices, 144 triangles, world positions.
void append_box_wireframe(const quarn::BoundingBox& box, std::vector<quarn::StaticVertex>& vertices,
                          std::vector<quarn::TriangleDefinition>& triangles);
// A mesh node "AreaWireframe" under the root, flat in `colour`.
NodeHandle build_area_wireframe(quarn::Graph& graph, const quarn::BoundingBox& box, quarn::Color colour);

// The map load's share: the old overlay removed and switched off, no current
// place, the new map's areas.
void take_map_areas(game_struct::Game& game, quarn::Graph& graph,
                    std::span<const game::scene_loader::AreaCallout> callouts);

// Once a frame: the current callout 0.9 m above the feet, then the overlay
// built once when wanted or torn down when not.
void update_area_callout_and_overlay(game_struct::Game& game, quarn::Graph& graph);

}  // namespace client::game_areas
