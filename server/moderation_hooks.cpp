// The moderation, vote, admin-console and statistics-recording services are
// not built yet. Their operations exist under their names so that callers
// are written once; until then each does nothing and answers "none".
#include <filesystem>

#include "foundation/log/fatal.hpp"
#include "server/game_server.hpp"

namespace server {

std::string stats_recorder::map_display_name(std::string_view map_path) {
    const std::filesystem::path parent = std::filesystem::path(map_path).parent_path();
    if (parent.filename().empty()) {
        quarn::stop(fmt::format("map path '{}' has no parent folder \u2014 map identity is the folder name", map_path));
    }
    return parent.filename().string();
}

void spawn_stdin_admin_reader(quarn::Sender<AdminCommand>) {}

void GameServer::execute_admin_command(AdminCommand) {}
void GameServer::handle_admin_command(PlayerId, std::string_view) {}
void GameServer::process_player_report(PlayerId, PlayerId, game::protocol::messages::ReportReason, bool) {}
void GameServer::process_kick_vote(PlayerId, PlayerId, bool) {}
void GameServer::reevaluate_kick_votes() {}
void GameServer::announce_ban(std::string_view, game::protocol::messages::BanAnnounceReason, bool) {}
std::vector<std::uint32_t> GameServer::compute_map_vote_counts() const {
    if (!map_vote) return {};
    std::vector<std::uint32_t> counts(map_vote->maps.size(), 0);
    for (const auto& [player, picks] : map_vote->picks)
        for (std::uint8_t index : picks)
            if (index < counts.size()) ++counts[index];
    return counts;
}
bool chat_moderation::contains_hard_slur(std::string_view) { return false; }
bool chat_moderation::contains_link(std::string_view) { return false; }
void GameServer::forget_in_moderation(PlayerId) {}
bool GameServer::note_chat_slur_strike(PlayerId) { return false; }
bool GameServer::note_chat_link_strike(PlayerId) { return false; }
void GameServer::note_chat_message_flood(PlayerId) {}
void GameServer::stats_maybe_open_match() {}
void GameServer::stats_seed_accum(PlayerId) {}
void GameServer::stats_refresh_extras(PlayerId) {}
RoundAccum* GameServer::stats_round_accum_of(PlayerId) { return nullptr; }
AimAccum* GameServer::stats_aim_accum_of(PlayerId) { return nullptr; }
void GameServer::stats_aim_tick() {}
void GameServer::stats_note_death(PlayerId, std::optional<PlayerId>, const game::protocol::messages::KillType&,
                                  std::uint8_t) {}
void GameServer::stats_note_utility_thrown(PlayerId, std::uint8_t) {}
void GameServer::stats_on_round_end(std::optional<game::Team>) {}
void GameServer::stats_on_match_end(game::Team) {}
void GameServer::stats_note_bomb_planted(PlayerId) {}
void GameServer::stats_note_bomb_defused(PlayerId) {}
void GameServer::stats_note_smoke_cloud(game::WorldPos, std::uint32_t) {}
void GameServer::stats_abandon_open_match() {}
void GameServer::apply_end_of_match_autobans() {}

}  // namespace server
