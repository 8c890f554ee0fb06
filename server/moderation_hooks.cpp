// The moderation, vote, admin-console and statistics-recording services are
// not built yet. Their operations exist under their names so that callers
// are written once; until then each does nothing and answers "none".
#include "server/game_server.hpp"

namespace server {

void GameServer::handle_admin_command(PlayerId, std::string_view) {}
void GameServer::process_player_report(PlayerId, PlayerId, game::protocol::messages::ReportReason, bool) {}
void GameServer::process_kick_vote(PlayerId, PlayerId, bool) {}
void GameServer::reevaluate_kick_votes() {}
std::vector<std::uint32_t> GameServer::compute_map_vote_counts() const {
    if (!map_vote) return {};
    std::vector<std::uint32_t> counts(map_vote->maps.size(), 0);
    for (const auto& [player, picks] : map_vote->picks)
        for (std::uint8_t index : picks)
            if (index < counts.size()) ++counts[index];
    return counts;
}
void GameServer::apply_end_of_match_autobans() {}

}  // namespace server
