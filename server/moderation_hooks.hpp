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

namespace server {

// The running chat vote.
struct VoteState {};

// The running end-of-match map vote: each player's approval picks.
struct MapVoteState {
    // The offered maps' names, in the order offered.
    std::vector<std::string> maps;
    std::map<game::PlayerId, std::set<std::uint8_t>> picks;
    // Seconds left.
    float timer = 20.0f;
};

// Kick-vote marks, report counters and chat strike windows.
struct ModerationLedgers {
    // Monotonic stamps of counted chat lines per player, oldest first.
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> slur_strikes;
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> link_strikes;
    std::unordered_map<game::PlayerId, std::vector<quarn::Instant>> chat_message_times;
};

}  // namespace server
