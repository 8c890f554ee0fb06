#pragma once
// What the store answers to queries. Career and weapon replies are the
// game's own career records, field for field.
#include <cstdint>
#include <expected>
#include <string>

#include "game/stats_records.hpp"

namespace stats {

// A failed request: the "stats: ..." text with the database's error.
struct StoreError {
    std::string message;
    bool operator==(const StoreError&) const = default;
};

template <class T>
using Reply = std::expected<T, StoreError>;

struct RankSummary {
    // Decayed rating, never below 0.
    float rating = 0.0f;
    // 1 is the best; 0 unranked.
    std::uint32_t rank = 0;
    std::uint32_t total = 0;
    bool operator==(const RankSummary&) const = default;
};

using CareerSummary = game::protocol::messages::CareerCard;
using WeaponAgg = game::protocol::messages::WeaponCareer;

struct MapVoteStats {
    std::string map;
    // Distinct votes that offered the map.
    std::uint32_t offered = 0;
    // Approval rows for the map over all votes.
    std::uint32_t approvals = 0;
    bool operator==(const MapVoteStats&) const = default;
};

struct ReportVerdict {
    std::uint32_t distinct_reporters = 0;
    // Bit 0 an active cheat report, bit 1 an active toxic report.
    std::uint8_t reporter_mask = 0;
    bool target_banned = false;
    bool reporter_banned = false;
    bool operator==(const ReportVerdict&) const = default;
};

struct KickVoteVerdict {
    std::uint32_t distinct_targets = 0;
    bool voter_banned = false;
    bool operator==(const KickVoteVerdict&) const = default;
};

struct AutoBan {
    std::string client_id;
    std::string name;
    std::string reason;
    bool repeat_abandon = false;
    bool operator==(const AutoBan&) const = default;
};

}  // namespace stats
