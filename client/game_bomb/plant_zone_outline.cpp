// The ground frame of a bomb zone or spawn area: four thin bars along the
// box's horizontal edges, sharing one flat-coloured material.
#include <glm/gtc/matrix_transform.hpp>

#include "client/game_bomb/sky_labels.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace client::game_bomb {

namespace {

constexpr float BAR_HEIGHT = 0.06f;
constexpr float BAR_WIDTH = 0.16f;
constexpr float LIFT = 0.03f;

}  // namespace

NodeHandle create_plant_zone_outline(quarn::Graph& graph, glm::vec3 min, glm::vec3 max, quarn::Color colour) {
    const float w = max.x - min.x, d = max.z - min.z;
    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    const auto material = quarn::MaterialResource::new_embedded(std::move(asset));
    const struct {
        glm::vec3 size;
        glm::vec3 offset;
    } bars[] = {{{w, BAR_HEIGHT, BAR_WIDTH}, {0, 0, d / 2}},
                {{w, BAR_HEIGHT, BAR_WIDTH}, {0, 0, -d / 2}},
                {{BAR_WIDTH, BAR_HEIGHT, d}, {w / 2, 0, 0}},
                {{BAR_WIDTH, BAR_HEIGHT, d}, {-w / 2, 0, 0}}};
    std::vector<quarn::Surface> surfaces;
    for (const auto& bar : bars) {
        const glm::mat4 place = glm::scale(glm::translate(glm::mat4(1.0f), bar.offset), bar.size);
        surfaces.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(place)), material);
    }
    const glm::vec3 centre{(min.x + max.x) / 2, max.y + LIFT, (min.z + max.z) / 2};
    const quarn::Transform at = quarn::TransformBuilder().with_local_position(centre).build();
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name("plant_zone_outline").with_local_transform(at))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

}  // namespace client::game_bomb
