/*
 * Tracks which named area the player stands in and draws the area boxes as thin solid beams.
 * take_map_areas resets this state for a new map, and update_area_callout_and_overlay then works
 * from it each frame. The handle list in Game doubles as the record of whether an overlay exists:
 * empty means nothing is built. Building goes from a box to its corners, its twelve edges, one
 * beam per edge, and finally a single mesh node per area.
 */
#include "client/presentation/area_overlay.hpp"

#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/presentation/area_callouts.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::game_areas {
namespace {

constexpr std::string_view LOG_AREA_OVERLAY = "client::game_areas";
constexpr float HALF = BEAM_THICKNESS / 2.0f;
constexpr float TINY = 1e-6f;

// Pairs of box_corners indices: four edges around the min-z face, four around the max-z face, then
// four joining them. Renumbering the corners would break this table.
constexpr std::array<std::array<int, 2>, 12> EDGES{{
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
}};
// Indices into the eight points of beam_corners: two triangles for each of the four long sides,
// then two for the square at each end.
constexpr std::array<std::array<std::uint32_t, 3>, 12> BEAM_TRIANGLES{{
    {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6},
    {3, 0, 4}, {3, 4, 7}, {0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6},
}};

// Returns v at a length of HALF. The fallback avoids dividing by a length near zero, which would
// put NaN or huge values into the mesh.
glm::vec3 scaled_or(glm::vec3 v, glm::vec3 fallback) {
    const float length = glm::length(v);
    return length > TINY ? v / length * HALF : fallback;
}

// Corner numbering: 0 min, 1..3 around the min-z face, 4..7 the same at max z.
std::array<glm::vec3, 8> box_corners(const quarn::BoundingBox& b) {
    return {glm::vec3(b.min.x, b.min.y, b.min.z), glm::vec3(b.max.x, b.min.y, b.min.z),
            glm::vec3(b.max.x, b.max.y, b.min.z), glm::vec3(b.min.x, b.max.y, b.min.z),
            glm::vec3(b.min.x, b.min.y, b.max.z), glm::vec3(b.max.x, b.min.y, b.max.z),
            glm::vec3(b.max.x, b.max.y, b.max.z), glm::vec3(b.min.x, b.max.y, b.max.z)};
}

std::size_t remove_overlay(quarn::Graph& graph, std::vector<NodeHandle>& handles) {
    std::size_t removed = 0;
    // The list is emptied before the nodes go, so no handle is left to be used twice. Handles
    // whose node has already left the graph are skipped.
    for (const NodeHandle h : std::exchange(handles, {}))
        if (graph.is_valid_handle(h)) graph.remove_node(h), ++removed;
    return removed;
}

}  // namespace

std::array<glm::vec3, 8> beam_corners(glm::vec3 a, glm::vec3 b) {
    const glm::vec3 d = b - a;
    const float length = glm::length(d);
    const glm::vec3 u = length > TINY ? d / length : glm::vec3(0.0f);
    // The reference axis must not run nearly parallel to the beam, or the cross product shrinks
    // towards zero. An edge along x has |u.x| = 1 and therefore takes the y axis.
    const glm::vec3 reference = std::abs(u.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    // For an edge from the origin to (1,0,0), s1 is (0,0,0.01) and s2 is (0,-0.01,0), so the first
    // corner is (0,-0.01,0.01) and the beam is 0.02 wide. A zero-length edge makes both cross
    // products zero; the fallbacks then give a flat square around the point instead of NaN.
    const glm::vec3 s1 = scaled_or(glm::cross(u, reference), glm::vec3(HALF, 0, 0));
    const glm::vec3 s2 = scaled_or(glm::cross(u, s1), glm::vec3(0, HALF, 0));
    return {a + s1 + s2, a + s1 - s2, a - s1 - s2, a - s1 + s2, b + s1 + s2, b + s1 - s2, b - s1 - s2, b - s1 + s2};
}

void append_box_wireframe(const quarn::BoundingBox& box, std::vector<quarn::StaticVertex>& vertices,
                          std::vector<quarn::TriangleDefinition>& triangles) {
    const std::array<glm::vec3, 8> corners = box_corners(box);
    for (const auto& [from, to] : EDGES) {
        // Beam indices are local, so they are shifted by the vertices already present, including
        // any the caller passed in. For the second beam of an empty buffer, first is 8 and
        // triangle {0,1,5} becomes {8,9,13}.
        const auto first = std::uint32_t(vertices.size());
        for (const glm::vec3 p : beam_corners(corners[from], corners[to])) {
            quarn::StaticVertex v;
            v.position = p;
            vertices.push_back(v);
        }
        for (const auto& t : BEAM_TRIANGLES)
            triangles.push_back(quarn::TriangleDefinition{{first + t[0], first + t[1], first + t[2]}});
    }
}

NodeHandle build_area_wireframe(quarn::Graph& graph, const quarn::BoundingBox& box, quarn::Color colour) {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(EDGES.size() * 8);
    triangles.reserve(EDGES.size() * BEAM_TRIANGLES.size());
    append_box_wireframe(box, vertices, triangles);
    // The vertices are copied as raw bytes, so StaticVertex has to match static_vertex_layout
    // exactly in field order, offsets and size.
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("area wireframe vertex buffer: {}", buffer.error().text());
    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData(
                              std::move(*buffer), quarn::TriangleBuffer(std::move(triangles)))),
                          quarn::MaterialResource::new_embedded(std::move(asset)));
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name("AreaWireframe"))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

void take_map_areas(game_struct::Game& game, quarn::Graph& graph,
                    std::span<const game::scene_loader::AreaCallout> callouts) {
    // Must come before the areas are replaced: leftover handles would make the next update believe
    // the overlay is already built and keep the old map's boxes.
    remove_overlay(graph, game.area_overlay_handles);
    game.area_overlay_visible = false;
    game.current_area.reset();
    game.areas = areas::from_loader(callouts);
}

void update_area_callout_and_overlay(game_struct::Game& game, quarn::Graph& graph) {
    const glm::vec3 feet = game.player.state.position;
    // With feet at y = 0 the tested point is y = 0.9, so a box that begins slightly above the
    // floor still counts.
    game.current_area = areas::resolve_callout(feet + glm::vec3(0.0f, CALLOUT_LIFT, 0.0f), game.areas);
    if (!game.area_overlay_visible) {
        if (!game.area_overlay_handles.empty()) {
            remove_overlay(graph, game.area_overlay_handles);
            quarn::log::info(LOG_AREA_OVERLAY, "Area overlay torn down");
        }
        return;
    }
    // An existing overlay is left as it is, so a changed area_color takes effect only at the next
    // build. A map without areas builds nothing and logs nothing.
    if (!game.area_overlay_handles.empty() || game.areas.empty()) return;
    const auto& c = game.settings.area_color;
    const quarn::Color colour = quarn::Color::rgba(c[0], c[1], c[2], c[3]);
    for (const areas::Area& area : game.areas)
        game.area_overlay_handles.push_back(build_area_wireframe(graph, area.aabb, colour));
    quarn::log::info(LOG_AREA_OVERLAY, "Area overlay built: {} wireframe(s) at color [{},{},{},{}]",
                     game.area_overlay_handles.size(), c[0], c[1], c[2], c[3]);
}

}  // namespace client::game_areas
