// Minimal stand-ins until match flow lands.
#include <algorithm>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {

void GameServer::add_money_to_player_and_broadcast(PlayerId player, std::uint32_t amount,
                                                   game::protocol::messages::MoneyReason reason) {
    if (auto* p = game_state.get_player(player)) {
        const std::uint32_t old = p->money;
        // The sum is taken in 64 bits so that a large amount cannot wrap before the cap: 15500
        // plus 1000 gives 16500, stored as 16000.
        const std::uint32_t now = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{old} + amount, 16000));
        p->money = now;
        quarn::log::info("server::match_flow", "Player {} awarded ${} for {} (now ${})", player, amount,
                         game::protocol::messages::name(reason), now);
        // The delta is the real change rather than the amount asked for, 500 in the case above.
        broadcast_money_update(player, now, static_cast<std::int32_t>(now) - static_cast<std::int32_t>(old), reason);
    }
    mirror_player_money_from_authoritative(player);
}

// The copy in server_players sits inside the inventory that broadcast_inventory_update sends, so
// it has to be refreshed after a change to the authoritative money.
void GameServer::mirror_player_money_from_authoritative(PlayerId player) {
    const auto* p = game_state.get_player(player);
    const auto sp = server_players.find(player);
    if (p && sp != server_players.end()) sp->second.inventory.money = p->money;
}

void GameServer::mirror_player_health_from_authoritative(PlayerId player) {
    const auto* p = game_state.get_player(player);
    const auto sp = server_players.find(player);
    // Both records must exist; otherwise the mirrored health and life flag stay as they were.
    if (!p || sp == server_players.end()) return;
    sp->second.state.health = game::health::Hp{p->health};
    sp->second.state.is_alive = p->is_alive;
}

}  // namespace server
