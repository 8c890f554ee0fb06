#pragma once
// A player's statistics counters for one match and one round, kept by the
// server's statistics recorder, and the match skill rating computed from them.
#include <cstdint>
#include <unordered_map>

#include "game/game_mode.hpp"

namespace game::stats {

// Per weapon kind tag.
using WeaponCounts = std::unordered_map<std::uint8_t, std::uint32_t>;
using WeaponAmounts = std::unordered_map<std::uint8_t, float>;

// One player's counters for the current match; all zero when created.
struct PlayerMatchStats {
    WeaponCounts weapon_shots;
    WeaponCounts weapon_hits;
    WeaponCounts weapon_kills;
    WeaponAmounts weapon_damage;
    WeaponCounts weapon_headshots;
    // The stored counters, one member per column of that kind.
#define MATCH_PLAYER_COUNTER(type, row_type, name) type name{};
#include "game/match_player_fields.def"
    // Match time credited to the player, set when the stored rows are built.
    float duration_secs = 0.0f;
    // The scoreboard totals at the last round end; the next round takes the
    // growth since then.
    std::uint32_t seen_kills = 0;
    std::uint32_t seen_deaths = 0;
    std::uint32_t seen_assists = 0;
    std::uint32_t seen_flash_assists = 0;

    bool operator==(const PlayerMatchStats&) const = default;
};

// One player's current round, folded into the match counters at its end.
struct PlayerRoundStats {
    WeaponCounts weapon_shots;
    WeaponCounts weapon_hits;
    WeaponCounts weapon_kills;
    WeaponAmounts weapon_damage;
    WeaponCounts weapon_headshots;
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    std::uint32_t assists = 0;
    std::uint32_t flash_assists = 0;
    std::uint32_t headshots = 0;
    std::uint32_t trade_kills = 0;
    std::uint32_t bait_kills = 0;
    // Opponents left when the player became the last alive; 0 for none.
    std::uint32_t clutch_vs = 0;
    float damage = 0.0f;
    float utility_damage = 0.0f;
    float weighted_kills = 0.0f;
    bool first_death = false;
    bool survived = false;
    bool traded = false;
    bool clutch_won = false;
    bool planted = false;
    bool defused = false;
    bool opening_kill = false;

    bool operator==(const PlayerRoundStats&) const = default;
};

// The rating of one player's match, in single precision with one set of
// weights per mode; 0 when no round was played. Not clamped: it can be
// negative.
float skill_rating(const PlayerMatchStats& stats, GameMode mode);

}  // namespace game::stats
