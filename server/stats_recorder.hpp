#pragma once
// The statistics of the match being played, kept in memory on the server
// thread and turned into one stored match record when the match ends.
// Everything per player is keyed by client id: a player who reconnects gets
// a new PlayerId but keeps what it earned.
#include <glm/vec3.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "game/match_stats.hpp"
#include "game/player_id.hpp"
#include "game/team.hpp"

namespace server {

namespace aim_telemetry {
// One view sample of a player, radians.
struct PoseSample {
    std::uint64_t tick = 0;
    float yaw = 0.0f;
    float pitch = 0.0f;
    // Horizontal speed, metres per second.
    float speed = 0.0f;
};
}  // namespace aim_telemetry

struct RecentKill {
    game::PlayerId killer;
    game::PlayerId victim;
    game::Team victim_team = game::Team::Spectator;
    std::uint64_t tick = 0;
};

struct SmokeCloud {
    glm::vec3 center{0.0f};
    // The last tick at which the cloud stands.
    std::uint64_t until_tick = 0;
};

// One attacker's view of one target since the target last came into sight.
struct EngageState {
    std::uint64_t exposed_tick = 0;
    std::uint64_t first_damage_tick = 0;
    // Angle between the attacker's view and the target when it came into sight.
    float offangle_deg = 0.0f;
    bool visible = false;
    bool damaged = false;
    // The tick the target last went out of sight, for quick re-peeks.
    std::optional<std::uint64_t> hidden_tick{};
    // The view's angle to the hidden target at the last sample: where the
    // attacker held its aim before the target showed.
    std::optional<float> hidden_off_deg{};
};

struct SprayState {
    std::uint64_t last_shot_tick = 0;
    std::uint32_t shots = 0;
};

// Input patterns of one player in the current round.
struct InputWatch {
    std::uint32_t strafe_flips = 0;
    std::uint32_t perfect_strafe_flips = 0;
    std::uint32_t bhop_jumps = 0;
    std::uint32_t perfect_bhop_jumps = 0;
    std::uint32_t yaw_move_frames = 0;
    std::uint32_t yaw_repeat_frames = 0;
    // What the counters compare with: -1 left, 1 right, 0 neither; the last
    // strafe held and that of the previous frame.
    int last_strafe = 0;
    int previous_frame_strafe = 0;
    bool last_jump = false;
    bool last_grounded = true;
    std::optional<float> last_yaw;
    float last_yaw_step = 0.0f;
};

struct RoundAccum {
    // The last tick a teammate died within 10 m of this player.
    std::optional<std::uint64_t> near_death_tick;
    game::stats::WeaponCounts weapon_fired;
    game::stats::WeaponCounts weapon_hits;
    game::stats::WeaponCounts weapon_kills;
    game::stats::WeaponAmounts weapon_damage;
    game::stats::WeaponCounts weapon_headshots;
    float damage = 0.0f;
    float utility_damage = 0.0f;
    std::uint32_t headshots = 0;
    std::uint32_t trade_kills = 0;
    float weighted_kills = 0.0f;
    // N of the 1-versus-N situation entered this round, 0 for none.
    std::uint32_t clutch_vs = 0;
    std::uint32_t bait_kills = 0;
    bool planted = false;
    bool defused = false;
    bool opening_kill = false;
    bool first_death = false;
    bool traded = false;
};

// Aim telemetry and extra counters; each field becomes the stored column of
// the same name.
struct AimAccum {
#define MATCH_PLAYER_AIM(type, name) type name{};
#include "game/match_player_fields.def"
};

struct MatchAccum {
    RoundAccum round;
    std::string name;
    std::optional<quarn::Instant> left_at;
    game::stats::PlayerMatchStats stats;
    AimAccum aim;
    float score = 0.0f;
    std::uint32_t team_flashes = 0;
    std::uint32_t enemies_flashed = 0;
    bool connected = true;
    // Came back after 120 s or more away; holds for the rest of the match.
    bool abandoned = false;
    game::Team team = game::Team::Spectator;
};

struct StatsRecorder {
    std::vector<RecentKill> recent_kills;
    std::vector<SmokeCloud> smoke_clouds;
    quarn::Instant started_at{};
    std::map<std::pair<game::PlayerId, game::PlayerId>, EngageState> engagements;
    std::unordered_map<game::PlayerId, std::deque<aim_telemetry::PoseSample>> pose_history;
    std::unordered_map<game::PlayerId, SprayState> spray;
    std::unordered_map<game::PlayerId, InputWatch> input_watch;
    std::unordered_map<std::string, MatchAccum> accums;
    bool match_open = false;
    bool match_voided = false;
    bool opening_done = false;
};

namespace stats_recorder {
// A player away this long has abandoned the match.
inline constexpr std::chrono::seconds ABANDON_AFTER{120};

// The map's identity in the statistics: its file's parent folder name.
std::string map_display_name(std::string_view map_path);

// The per-weapon counters as stored: {"id":{"f":..,"h":..,"k":..,"d":..,"hs":..}}
// with ids in ascending numeric order.
std::string weapon_stats_text(const game::stats::PlayerMatchStats& stats);
}  // namespace stats_recorder

}  // namespace server
