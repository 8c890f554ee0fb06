#pragma once
// Estimates for the statistics an older file could not record, computed once
// per historical match_players row when an upgrade adds their columns.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace stats {

// One match_players row as the backfill reads it.
struct Old {
    std::int64_t match_id = 0;
    std::int64_t user_id = 0;
    std::uint32_t kills = 0;
    std::uint32_t headshots = 0;
    double damage_dealt = 0.0;
    std::uint32_t clutch_attempts = 0;
    std::uint32_t clutch_wins = 0;
    double preaim_deg_sum = 0.0;
    std::uint32_t preaim_samples = 0;
    std::uint32_t rounds_played = 0;
    std::string weapon_stats;
};

struct NewStatEstimate {
    double crosshair_deg_sum = 0.0;
    std::uint32_t crosshair_samples = 0;
    std::uint32_t wallbang_kills = 0;
    // Element i: clutches against i + 1 opponents.
    std::array<std::uint32_t, 5> clutch_att{};
    std::array<std::uint32_t, 5> clutch_won{};
    std::string weapon_stats;
    bool operator==(const NewStatEstimate&) const = default;
};

NewStatEstimate estimate_new_stats(const Old& row);

// Spreads the row's damage over its weapons by hits and its headshot ratio
// over their kills. Text that is not a JSON object comes back unchanged;
// otherwise compact JSON with every object's keys in byte order.
std::string backfill_weapon_stats(std::string_view text, std::uint32_t headshots, std::uint32_t kills,
                                  double damage_dealt);

}  // namespace stats
