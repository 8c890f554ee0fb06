// The ground frame of a bomb zone or spawn area: four thin bars along the
// box's horizontal edges, sharing one flat-coloured material, laid on the
// map's surface under the box.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "client/game_bomb/sky_labels.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "game/scene_util.hpp"

namespace client::game_bomb {

namespace {

constexpr float BAR_HEIGHT = 0.06f;
constexpr float BAR_WIDTH = 0.16f;
constexpr float LIFT = 0.03f;
// A flat box (a spawn area at its lowest spawn) is looked at from a
// player's waist; the ground is looked for down to a little below it.
constexpr float PROBE_ABOVE_BOTTOM = 1.0f;
constexpr float PROBE_BELOW_BOTTOM = 0.5f;
constexpr float PROBE_INSET = 0.1f;
constexpr float PROBE_SPACING = 1.0f;

}  // namespace

std::optional<float> ground_under_zone(const quarn::Graph& graph, glm::vec3 min, glm::vec3 max,
                                       std::optional<quarn::PoolHandle<quarn::Collider>> invisible) {
    const float top = std::max(max.y, min.y + PROBE_ABOVE_BOTTOM);
    const float reach = top - min.y + PROBE_BELOW_BOTTOM;
    std::optional<float> ground;
    const auto probe = [&](float x, float z) {
        const auto hit = game::scene_util::raycast_scene_first_solid(
            graph, game::WorldPos(x, top, z), game::WorldVec(0, -1, 0), reach, game::scene_util::kSceneRayFilter,
            invisible);
        if (hit) ground = std::min(ground.value_or(top), top - hit->distance);
    };
    // Along the edges, where the bars lie: the lowest floor wins, so a deck
    // or a crate inside the zone does not lift the frame off the ground.
    const float x0 = min.x + PROBE_INSET, x1 = std::max(max.x - PROBE_INSET, x0);
    const float z0 = min.z + PROBE_INSET, z1 = std::max(max.z - PROBE_INSET, z0);
    const int nx = std::max(1, int(std::ceil((x1 - x0) / PROBE_SPACING)));
    const int nz = std::max(1, int(std::ceil((z1 - z0) / PROBE_SPACING)));
    for (int i = 0; i <= nx; ++i) {
        const float x = x0 + (x1 - x0) * float(i) / float(nx);
        probe(x, z0);
        probe(x, z1);
    }
    for (int i = 1; i < nz; ++i) {
        const float z = z0 + (z1 - z0) * float(i) / float(nz);
        probe(x0, z);
        probe(x1, z);
    }
    probe((min.x + max.x) / 2, (min.z + max.z) / 2);
    return ground;
}

NodeHandle create_plant_zone_outline(quarn::Graph& graph, glm::vec3 min, glm::vec3 max, float ground,
                                     quarn::Color colour) {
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
    const glm::vec3 centre{(min.x + max.x) / 2, ground + LIFT, (min.z + max.z) / 2};
    const quarn::Transform at = quarn::TransformBuilder().with_local_position(centre).build();
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name("plant_zone_outline").with_local_transform(at))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

}  // namespace client::game_bomb
