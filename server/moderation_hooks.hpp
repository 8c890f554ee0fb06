#pragma once
// The records the moderation, vote, admin-console and statistics-recording
// services keep inside the server. They start empty; the services fill them.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sync/channel.hpp"
#include "game/player_id.hpp"

namespace server {

// One parsed admin-console command.
struct AdminCommand {};

// Starts the standard-input reader that sends each parsed command; the
// console itself is not built yet, so nothing is read and nothing is sent.
void spawn_stdin_admin_reader(quarn::Sender<AdminCommand> sender);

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

// Per-round and aim counters of one player while a match is recorded.
struct RoundAccum {};
struct AimAccum {};

namespace chat_moderation {
bool contains_hard_slur(std::string_view line);
bool contains_link(std::string_view line);
}  // namespace chat_moderation

namespace stats_recorder {
// The map's identity in the statistics: its file's parent folder name.
std::string map_display_name(std::string_view map_path);
}  // namespace stats_recorder

// The per-match statistics accumulator.
struct StatsRecorder {
    bool match_open = false;
};

// Kick-vote marks, report counters and chat strike windows.
struct ModerationLedgers {};

}  // namespace server
