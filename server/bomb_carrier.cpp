// Who attacks this round and which of its players carries the bomb: the
// loser of the last round attacks, and the bomb passes round by round
// through the attacking team in id order.
#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_BOMB_CARRIER = "server::ordnance";

using game::Team;

Team opposite(Team team) {
    switch (team) {
        case Team::Red: return Team::Blue;
        case Team::Blue: return Team::Red;
        case Team::Spectator: break;
    }
    return Team::Spectator;
}

}  // namespace

void GameServer::assign_round_bomb_carrier() {
    const Team attackers = match.round_number >= 2 && match.last_round_loser
                               ? *match.last_round_loser
                               : opposite(match.rules.first_round_defender);
    match.round_attacker = attackers;
    ordnance.bomb_carrier_team = attackers;

    // The table is ordered by id.
    std::vector<PlayerId> candidates;
    for (const auto& [id, p] : game_state.players)
        if (p.team == attackers) candidates.push_back(id);
    std::optional<PlayerId> carrier;
    // Never a second bomb: a loose one goes to whoever picks it up.
    const bool loose = ordnance.dropped_bomb.has_value();
    if (!candidates.empty() && !loose) {
        const std::uint32_t turn = match.round_number == 0 ? 0 : match.round_number - 1;
        carrier = candidates[turn % candidates.size()];
    }
    ordnance.bomb_carrier = carrier;

    for (auto& [id, sp] : server_players) {
        if (id == carrier || sp.inventory.count_of_type(game::weapon::WeaponType::Bomb) == 0) continue;
        sp.inventory.remove_bomb();
        broadcast_inventory_update(id);
    }
    if (carrier) {
        quarn::log::info(LOG_BOMB_CARRIER, "Round {} bomb carrier: player {} on {}", match.round_number, *carrier,
                         game::player::name(attackers));
        if (auto sp = server_players.find(*carrier); sp != server_players.end()) {
            sp->second.inventory.give_bomb();
            broadcast_inventory_update(*carrier);
        }
    } else if (loose) {
        quarn::log::info(LOG_BOMB_CARRIER, "Round {} bomb carrier: NONE \u2014 the bomb lies loose", match.round_number);
    } else {
        quarn::log::info(LOG_BOMB_CARRIER, "Round {} bomb carrier: NONE \u2014 team {} has no players", match.round_number,
                         game::player::name(attackers));
    }
    broadcast_bomb_carrier_update();
}

void GameServer::broadcast_bomb_carrier_update() {
    broadcast_message_with_reliability(
        ServerMessage::BombCarrierUpdate{ordnance.bomb_carrier, ordnance.bomb_carrier_team});
}

void GameServer::broadcast_bomb_state_reliable() {
    broadcast_message_with_reliability(ServerMessage::BombStateUpdate{game::Tick{game_state.tick}, ordnance.bomb});
}

}  // namespace server
