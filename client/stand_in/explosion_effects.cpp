// Until the effect presentation exists: no puff texture, and an empty mesh
// stands for a grenade.
#include "client/core/game_struct.hpp"
#include "client/presentation/game_grenade.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/scene.hpp"

namespace client::game_grenade {
quarn::ResourceHandle<quarn::TextureAsset> make_smoke_puff_texture() { return {}; }
quarn::PoolHandle<quarn::Node> create_grenade_visual_mesh(quarn::Scene& scene, game::weapon::WeaponType,
                                                          glm::vec3 position) {
    return quarn::MeshBuilder(quarn::BaseBuilder().with_local_transform(
                                  quarn::TransformBuilder().with_local_position(position).build()))
        .build(scene.graph);
}
}  // namespace client::game_grenade
