// A player leaving: asked, kicked or fallen silent. The leaver is stashed
// under its client id, so that the same person comes back to the same team
// with the same counters; only a half-open admission that never answered
// keeps nothing, so that a flood of them cannot push real leavers out.
#include <algorithm>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_DISCONNECTION = "server::clients";
// A practice lobby never reaches the map vote that empties the stash.
constexpr std::size_t STASH_CAPACITY = 64;

namespace msg = game::protocol::messages;

}  // namespace

void GameServer::stash_leaver(PlayerId player, const std::string& client_id) {
    const auto* p = game_state.get_player(player);
    if (!p) return;
    StashedPlayer stashed;
    if (auto sp = server_players.find(player); sp != server_players.end()) stashed.inventory = sp->second.inventory;
    if (auto bought = round_purchases.find(player); bought != round_purchases.end()) {
        stashed.round_purchases = bought->second;
    }
    stashed.money = p->money;
    stashed.team_flashes = p->team_flashes;
    stashed.enemies_flashed = p->enemies_flashed;
    stashed.score = p->score;
    stashed.team = p->team;
    stashed.kills = p->kills;
    stashed.deaths = p->deaths;
    stashed.assists = p->assists;
    stashed.flash_assists = p->flash_assists;
    stashed.left_at = clock_->now();
    const auto kept = [&](const auto& ledger) {
        const auto it = ledger.find(player);
        return it == ledger.end() ? decltype(it->second){} : it->second;
    };
    stashed.slur_strikes = kept(moderation.slur_strikes);
    stashed.link_strikes = kept(moderation.link_strikes);
    stashed.chat_message_times = kept(moderation.chat_message_times);
    stashed.report_count = kept(moderation.report_counts);
    stashed.kick_vote_mark_count = kept(moderation.kick_vote_mark_counts);

    // Entries taken back by admission leave their ids behind here.
    std::erase_if(stash_order, [&](const std::string& id) { return id == client_id || !stash.contains(id); });
    while (stash_order.size() >= STASH_CAPACITY) {
        stash.erase(stash_order.front());
        stash_order.pop_front();
    }
    stash.insert_or_assign(client_id, std::move(stashed));
    stash_order.push_back(client_id);
}

void GameServer::reset_stashed_economy(std::optional<std::uint32_t> money, bool new_loadout) {
    for (auto& [id, s] : stash) {
        if (new_loadout) s.inventory = initial_loadout();
        if (money) s.money = *money;
        s.inventory.money = s.money;
        s.round_purchases.clear();
    }
}

void GameServer::reset_stashed_match_counters() {
    for (auto& [id, s] : stash) {
        s.score = 0.0f;
        s.kills = 0;
        s.deaths = 0;
        s.assists = 0;
        s.flash_assists = 0;
        s.team_flashes = 0;
        s.enemies_flashed = 0;
    }
}

void GameServer::remove_departed_player(PlayerId player, msg::LeaveReason reason, bool keep_for_return) {
    apply_disconnect_kill_and_drop_carried(player);
    if (auto c = clients.find(player); c != clients.end()) {
        // An observer has nothing to come back to; kept, its Spectator seat
        // would hold the same person off both teams on every later join.
        if (keep_for_return && server_players.contains(player)) stash_leaver(player, c->second.client_id);
        stats_refresh_extras(player);
        stats.event(stats::stats_event::SessionEnd{c->second.client_id, stats::SessionEndReason::Quit});
        stats_note_left(player);
        reliable_windows.erase(c->second.addr);
        clients.erase(c);
    }
    game_state.remove_player(player);
    server_players.erase(player);
    match.ready_set.erase(player);
    match.short_start_consents.erase(player);
    rate_tokens.erase(player);
    // A leaver's votes go with it: back under a new id it could vote again.
    if (chat_vote) {
        chat_vote->yes_voters.erase(player);
        chat_vote->no_voters.erase(player);
    }
    const bool picked = map_vote && map_vote->picks.erase(player) > 0;
    forget_in_moderation(player);
    reset_player_round_state(player);
    purge_attacker_from_ledgers(player);
    broadcast_message_with_reliability(ServerMessage::PlayerLeft{player, reason});
    if (picked) broadcast_message_with_reliability(ServerMessage::MapVoteCounts{compute_map_vote_counts()});
    on_roster_changed();
}

void GameServer::process_player_disconnection_and_cleanup(const SocketAddr& addr) {
    reliable_windows.erase(addr);
    pending_admissions.erase(addr);
    const auto player = get_player_id_by_addr(clients, addr);
    if (!player) return;
    if (const auto* p = game_state.get_player(*player)) {
        quarn::log::info(LOG_DISCONNECTION, "Player {} ({}) disconnected", p->name, *player);
    }
    remove_departed_player(*player, msg::LeaveReason::Disconnected, true);
    reevaluate_kick_votes();
}

}  // namespace server
