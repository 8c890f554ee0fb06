// Until the effect presentation exists: no scorch patch, no blast shell, no
// puff texture, and a smoke volume of one empty node at its centre.
#include "client/core/game_struct.hpp"
#include "client/presentation/game_grenade.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"

namespace client::game_grenade {
quarn::ResourceHandle<quarn::TextureAsset> make_smoke_puff_texture() { return {}; }
}  // namespace client::game_grenade

namespace client::game_struct {

void Game::spawn_char_patch_below(quarn::Scene&, glm::vec3, float, quarn::Color) {}
void Game::spawn_blast_radius_indicator_curved(quarn::Scene&, glm::vec3, float, float, glm::vec3, std::string_view,
                                               BlastCurve) {}
SmokeVolume Game::build_smoke_volume(quarn::Scene& scene, glm::vec3 centre, float, quarn::Color, quarn::Color,
                                     std::uint32_t) {
    return SmokeVolume{{quarn::PivotBuilder(quarn::BaseBuilder().with_local_transform(
                                                quarn::TransformBuilder().with_local_position(centre).build()))
                            .build(scene.graph)},
                       {},
                       {}};
}

}  // namespace client::game_struct
