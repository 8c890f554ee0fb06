// Strike windows of relayed chat, the chat ban, and the two steps every ban
// and kick ends with: the announcement (which voids a live competitive
// match) and the immediate kick.
#include <chrono>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;

constexpr std::string_view LOG_CHAT_BANS = "server::chat_moderation";
constexpr std::chrono::seconds SLUR_WINDOW{60};
constexpr std::chrono::seconds LINK_WINDOW{60};
constexpr std::chrono::seconds FLOOD_WINDOW{15};
constexpr std::size_t SLUR_BAN_AT = 4;
constexpr std::size_t LINK_BAN_AT = 8;
constexpr std::size_t FLOOD_BAN_AT = 25;
constexpr float MATCH_VOID_DELAY_SECS = 5.0f;

// Adds a stamp for now to the player's window and returns how many stamps
// the window holds. Ages compare in whole seconds; a stamp from the future
// stays.
std::size_t count_in_window(std::unordered_map<PlayerId, std::vector<quarn::Instant>>& windows, PlayerId player,
                            quarn::Instant now, std::chrono::seconds length) {
    std::vector<quarn::Instant>& stamps = windows[player];
    std::erase_if(stamps, [&](quarn::Instant stamp) {
        return stamp <= now && std::chrono::duration_cast<std::chrono::seconds>(now - stamp) >= length;
    });
    stamps.push_back(now);
    return stamps.size();
}

}  // namespace

std::string GameServer::name_in_table(PlayerId player) const {
    const auto* p = game_state.get_player(player);
    return p ? p->name : std::string();
}

bool GameServer::note_chat_slur_strike(PlayerId player) {
    const std::size_t n = count_in_window(moderation.slur_strikes, player, clock_->now(), SLUR_WINDOW);
    if (n >= SLUR_BAN_AT) {
        return finalize_chat_ban(player, msg::BanAnnounceReason::ToxicChat,
                                 fmt::format("hard-slur spam ({} messages within {}s)", n, SLUR_WINDOW.count()));
    }
    quarn::log::warn(LOG_CHAT_BANS, "[MODERATION] hard-slur strike {}/{} from {} ({})", n, SLUR_BAN_AT,
                     name_in_table(player), player.value);
    return false;
}

bool GameServer::note_chat_link_strike(PlayerId player) {
    const std::size_t n = count_in_window(moderation.link_strikes, player, clock_->now(), LINK_WINDOW);
    if (n >= LINK_BAN_AT) {
        return finalize_chat_ban(player, msg::BanAnnounceReason::ChatSpam,
                                 fmt::format("link spam ({} link messages within {}s)", n, LINK_WINDOW.count()));
    }
    quarn::log::warn(LOG_CHAT_BANS, "[MODERATION] link-spam strike {}/{} from {} ({})", n, LINK_BAN_AT,
                     name_in_table(player), player.value);
    return false;
}

void GameServer::note_chat_message_flood(PlayerId player) {
    const std::size_t n = count_in_window(moderation.chat_message_times, player, clock_->now(), FLOOD_WINDOW);
    if (n >= FLOOD_BAN_AT) {
        finalize_chat_ban(player, msg::BanAnnounceReason::ChatSpam,
                          fmt::format("chat flood ({} messages within {}s)", n, FLOOD_WINDOW.count()));
    }
}

bool GameServer::finalize_chat_ban(PlayerId player, msg::BanAnnounceReason reason, std::string detail) {
    const std::string name = name_in_table(player);
    const auto client = clients.find(player);
    if (client == clients.end()) return false;
    const std::string client_id = client->second.client_id;
    const std::string mac = client->second.mac;
    // The log names the player by its public id: client ids are logins.
    quarn::log::warn(LOG_CHAT_BANS, "[MODERATION] banned {} ({}) \u2014 {}", name, public_client_id(client_id),
                     detail);
    stats.event(stats::stats_event::Ban{client_id, mac, name, std::move(detail)});
    send_server_chat_to_all("[MODERATION] banned " + name);
    announce_ban(name, reason, true);
    kick_player_now(player);
    return true;
}

void GameServer::announce_ban(std::string_view name, msg::BanAnnounceReason reason, bool banned) {
    bool voids_match = false;
    if (stats_recorder.match_open && match.rules.mode == game::GameMode::Comp) {
        stats_recorder.match_voided = true;
        voids_match = true;
        if (!pending_match_void)
            pending_match_void = PendingMatchVoid{std::string(name), reason, MATCH_VOID_DELAY_SECS};
    }
    broadcast_message_with_reliability(ServerMessage::BanAnnounce{std::string(name), reason, banned, voids_match});
}

void GameServer::kick_player_now(PlayerId player) {
    const auto client = clients.find(player);
    if (client == clients.end()) return;
    const SocketAddr addr = client->second.addr;
    // One datagram, not resent: the player is gone before any resend.
    outbox.send_message(ServerMessage(ServerMessage::PlayerLeft{player, msg::LeaveReason::Kicked}), addr);
    process_player_disconnection_and_cleanup(addr);
}

void GameServer::forget_in_moderation(PlayerId player) {
    moderation.slur_strikes.erase(player);
    moderation.link_strikes.erase(player);
    moderation.chat_message_times.erase(player);
    moderation.kick_vote_mark_counts.erase(player);
    moderation.kick_votes.erase(player);
    // Sets emptied here stay for the next re-evaluation, which drops them
    // with a zero tally that clients would otherwise never see.
    for (auto& [target, voters] : moderation.kick_votes) voters.erase(player);
}

}  // namespace server
