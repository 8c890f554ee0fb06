#pragma once
// The records the moderation, vote, admin-console and statistics-recording
// services keep inside the server. They start empty; the services fill them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/clock.hpp"
#include "foundation/sync/channel.hpp"
#include "game/player_id.hpp"
#include "server/admin_console.hpp"
#include "server/chat_moderation.hpp"
#include "server/stats_recorder.hpp"
#include "server/voting.hpp"

namespace server {


// The running end-of-match map vote: each player's approval picks.
struct MapVoteState {
    // The offered maps' names, in the order offered.
    std::vector<std::string> options;
    // Every option each player approves; any number of them.
    std::map<game::PlayerId, std::set<std::uint8_t>> picks;
    float seconds_left = 20.0f;
};

// Kick-vote marks, report counters and chat strike windows.
struct ModerationLedgers {
    // Monotonic stamps of counted chat lines per player, oldest first.
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> slur_strikes;
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> link_strikes;
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> chat_message_times;
    // Reports filed and kick-vote marks made per player in this match.
    std::unordered_map<game::PlayerId, std::uint32_t> report_counts;
    std::unordered_map<game::PlayerId, std::uint32_t> kick_vote_mark_counts;
    // Target to the players marking it; marks outlive matches and maps.
    std::map<game::PlayerId, std::set<game::PlayerId>> kick_votes;
};

}  // namespace server
