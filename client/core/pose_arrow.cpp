/*
 * Builds a pose arrow as one mesh node of two surfaces, a cylinder and a cone, and adds it to the
 * given graph. The shaft length is settled first, because the cone is shifted by that same amount.
 * Each surface gets its colour through a material made for it alone, and the caller receives the
 * new node's handle.
 */
#include "client/core/pose_arrow.hpp"

#include <algorithm>
#include <vector>

#include <glm/ext/matrix_transform.hpp>

#include "engine/core/built_in_resources.hpp"
#include "engine/scene/base.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"

namespace client::game_init {

namespace {

constexpr unsigned SIDES = 12;
constexpr float HEAD_LENGTH = 0.18f;
constexpr float MIN_SHAFT = 0.05f;

// Every piece its own geometry and material, so no two arrows share one.
quarn::Surface coloured_surface(quarn::SurfaceData geometry, quarn::Color colour) {
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    return quarn::SurfaceBuilder(quarn::SurfaceResource::new_embedded(std::move(geometry)))
        .with_material(quarn::MaterialResource::new_embedded(std::move(material)))
        .build();
}

}  // namespace

quarn::PoolHandle<quarn::Node> spawn_pose_arrow(quarn::Graph& graph, quarn::Color colour, float length, float radius) {
    // A length of 1.0 gives a shaft of 0.82 and 1.0 overall; a length of 0.1 falls to the 0.05
    // minimum, so that arrow is 0.23 long, more than asked.
    const float shaft = std::max(length - HEAD_LENGTH, MIN_SHAFT);
    std::vector<quarn::Surface> surfaces;
    surfaces.push_back(coloured_surface(quarn::SurfaceData::make_cylinder(SIDES, radius, shaft, glm::mat4(1.0f)), colour));
    // Shifted by the shaft's length so that the cone starts where the cylinder ends.
    surfaces.push_back(coloured_surface(
        quarn::SurfaceData::make_cone(SIDES, 2.2f * radius, HEAD_LENGTH,
                                      glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, shaft, 0.0f))),
        colour));
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name("PoseArrow"))
        .with_surfaces(std::move(surfaces))
        .with_render_path(quarn::RenderPath::Deferred)
        .build(graph);
}

}  // namespace client::game_init
