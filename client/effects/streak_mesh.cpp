/*
 * Builds one streak as a mesh node: a unit cylinder that the node's transform stretches, turns and
 * places, with its own material and optional glow. The node is added to the graph and its handle
 * returned, and the caller has to remove it when the streak ends.
 */
#include "client/effects/streak_mesh.hpp"

#include <glm/geometric.hpp>

#include "client/effects/effect_rotation.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"

namespace client::game_combat {

quarn::PoolHandle<quarn::Node> create_streak_mesh(quarn::Graph& graph, glm::vec3 position, glm::vec3 direction,
                                                  quarn::Color colour, glm::vec3 scale, std::string_view name,
                                                  std::optional<StreakEmission> emission) {
    // Radius 0.5 and height 1 make the shape one unit across and one long, so the scale reads
    // directly as width and length: (0.02, 3, 0.02) is 0.02 wide and 3 long.
    auto surface = quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cylinder(12, 0.5f, 1.0f, glm::mat4(1.0f)));
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    // Texture and strength are set together; without an emission the material keeps the shader's
    // own defaults for both.
    if (emission) {
        (void)material.bind_texture("emissionTexture", std::move(emission->second));
        (void)material.set_property("properties", "emissionStrength", quarn::MaterialValue(emission->first));
    }
    // A direction of almost no length can't define a rotation, so the streak then lies along +x.
    const glm::vec3 along = glm::length(direction) > 1e-6f ? direction : glm::vec3(1, 0, 0);
    const quarn::Transform at = quarn::TransformBuilder()
                                    .with_local_position(position)
                                    .with_local_rotation(effects::arc_onto({0, 1, 0}, along, effects::HALF_TURN_X))
                                    .with_local_scale(scale)
                                    .build();
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(std::move(surface), quarn::MaterialResource::new_embedded(std::move(material)));
    const auto handle = quarn::MeshBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(at))
                            .with_surfaces(std::move(surfaces))
                            .build(graph);
    // The path is set on the finished node, as the builder chain doesn't carry it. The cast holds
    // because MeshBuilder has just made the node.
    graph[handle].cast<quarn::Mesh>()->set_render_path(quarn::RenderPath::Deferred);
    return handle;
}

}  // namespace client::game_combat
