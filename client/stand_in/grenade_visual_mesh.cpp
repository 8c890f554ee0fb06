// Until the grenade visuals exist: an empty mesh stands for a grenade.
#include "client/presentation/game_grenade.hpp"
#include "engine/scene/mesh/mesh.hpp"

namespace client::game_grenade {

quarn::PoolHandle<quarn::Node> create_grenade_visual_mesh(quarn::Graph& graph, std::uint8_t, glm::vec3 position) {
    return quarn::MeshBuilder(quarn::BaseBuilder().with_local_transform(
                                  quarn::TransformBuilder().with_local_position(position).build()))
        .build(graph);
}

}  // namespace client::game_grenade
