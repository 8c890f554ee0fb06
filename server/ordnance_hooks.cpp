// What combat asks of grenades and the bomb. The ordnance area fills the
// cook and bomb drops, the plant and defuse cancels and the detonation;
// until then they change nothing. The shootable utility items are the
// grenades lying on the ground.
#include "engine/scene/graph/graph.hpp"
#include "server/game_server.hpp"

namespace server {

void GameServer::drop_live_cook_grenade_if_any(PlayerId) {}
void GameServer::drop_all_cooks_on_kill_zone_death(PlayerId) {}
void GameServer::drop_bomb_on_death_if_carrying(PlayerId) {}
void GameServer::cancel_bomb_actions_of(PlayerId) {}
void GameServer::detonate_utilities(std::vector<std::pair<UtilityRef, PlayerId>>) {}
void GameServer::clear_round_ordnance() {}

std::vector<std::pair<UtilityRef, glm::vec3>> GameServer::utility_candidates() const {
    std::vector<std::pair<UtilityRef, glm::vec3>> out;
    for (const ServerDroppedWeapon& w : ordnance.dropped_weapons) {
        const auto kind = w.weapon.type();
        if (kind < game::weapon::WeaponType::Flashbang || kind > game::weapon::WeaponType::HE) continue;
        if (!scene.graph.is_valid_handle(w.body)) continue;
        out.emplace_back(UtilityRef{UtilityRef::Where::OnGround, w.id},
                         glm::vec3(scene.graph.global_transform_no_scale(w.body)[3]));
    }
    return out;
}

}  // namespace server
