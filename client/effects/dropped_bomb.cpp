/*
 * Keeps a yellow box and an amber light in the scene in step with the bomb's state. bomb_pose
 * decides where the bomb lies, if anywhere; update_dropped_bomb creates, moves or removes the box
 * from that, and update_bomb_beacon does the same for the light while the bomb is planted. Both
 * handles live in Game, and an empty one means the node has yet to be built.
 */
#include "client/effects/dropped_bomb.hpp"

#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"

namespace client::game_bomb {
namespace {

constexpr glm::vec3 BOX_SIZE{0.32f, 0.14f, 0.2f};
constexpr quarn::Color BOX_COLOUR{250, 230, 70, 255};
constexpr float BEACON_LIFT = 0.15f;

// The negated comparison also catches NaN, for which any comparison is false. A quaternion of
// length 2 is divided back to unit length.
glm::quat normalised(const glm::quat& q) {
    const float length = glm::length(q);
    // A zero or broken rotation from the wire shows the box unturned.
    if (!(length > 1e-6f) || !std::isfinite(length)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    return q / length;
}

quarn::PoolHandle<quarn::Node> build_box(quarn::Graph& graph, const BombPose& pose) {
    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(BOX_COLOUR));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(
        quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::scale(glm::mat4(1.0f), BOX_SIZE))),
        quarn::MaterialResource::new_embedded(std::move(asset)));
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name("dropped_bomb").with_local_transform(
                                  quarn::TransformBuilder()
                                      .with_local_position(pose.position)
                                      .with_local_rotation(pose.rotation)
                                      .build()))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

// Clearing the handle lets the next plant build a new light, and the phase restarts from zero with
// it.
void remove_beacon(game_struct::Game& game, quarn::Graph& graph) {
    effects::remove_if_live(graph, game.bomb_beacon_light);
    game.bomb_beacon_light = {};
    game.bomb_beacon_phase = 0.0f;
}

}  // namespace

std::optional<BombPose> bomb_pose(const game_struct::Game& game) {
    // Planted wins over a dropped pose that may still be stored, and the box then stands unturned.
    if (game.bomb_state.planted) return BombPose{glm::vec3(game.bomb_state.position), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};
    if (!game.dropped_bomb_pose) return std::nullopt;
    // The constructor takes w first, so q[3] leads: stored (0, 0.707, 0, 0.707) is a quarter turn
    // about Y.
    const auto& [p, q] = *game.dropped_bomb_pose;
    // Stored (x, y, z, w).
    return BombPose{glm::vec3(p[0], p[1], p[2]), normalised(glm::quat(q[3], q[0], q[1], q[2]))};
}

quarn::PoolHandle<quarn::Node> create_bomb_beacon_light(quarn::Graph& graph, glm::vec3 position) {
    return quarn::PointLightBuilder(
               quarn::BaseLightBuilder(quarn::BaseBuilder().with_name("bomb_beacon").with_local_transform(
                                           quarn::TransformBuilder().with_local_position(position).build()))
                   .with_color(quarn::Color{255, 190, 60, 255})
                   .with_intensity(0.5f)
                   .with_scatter(glm::vec3(0.03f)))
        .with_radius(10.0f)
        .with_shadow_bias(0.025f)
        .build(graph);
}

void update_dropped_bomb(game_struct::Game& game, quarn::Graph& graph) {
    const std::optional<BombPose> pose = bomb_pose(game);
    if (!pose) {
        effects::remove_if_live(graph, game.dropped_bomb_mesh);
        game.dropped_bomb_mesh = {};
        // No pose implies no planted bomb, so the light goes together with the box.
        remove_beacon(game, graph);
        return;
    }
    // A new box is built at the current pose, so it needs no write until the next update.
    if (game.dropped_bomb_mesh.is_none()) {
        game.dropped_bomb_mesh = build_box(graph, *pose);
        return;
    }
    effects::write_position(graph, game.dropped_bomb_mesh, pose->position);
    effects::write_rotation(graph, game.dropped_bomb_mesh, pose->rotation);
}

void update_bomb_beacon(game_struct::Game& game, quarn::Graph& graph) {
    // A bomb that is dropped but not planted has a box and no light.
    if (!game.bomb_state.planted) {
        remove_beacon(game, graph);
        return;
    }
    // The lift of 0.15 is slightly more than the box's height of 0.14, which keeps the light from
    // sitting inside it.
    const glm::vec3 at = glm::vec3(game.bomb_state.position) + glm::vec3(0.0f, BEACON_LIFT, 0.0f);
    if (game.bomb_beacon_light.is_some())
        effects::write_position(graph, game.bomb_beacon_light, at);
    else
        game.bomb_beacon_light = create_bomb_beacon_light(graph, at);
}

}  // namespace client::game_bomb
