#pragma once
// The player's career as last seen from official ranked servers, kept in
// stats.json so the career dashboard needs no server. Callers apply the
// ranked rule; this file owns the record, its file and the two recordings.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/util/record_field.hpp"
#include "game/stats_records.hpp"

namespace client {

// Totals of the recorded matches on one map.
struct MapStat {
    static constexpr std::string_view TYPE_NAME = "MapStat";

    // The map's display name, from the folder holding the map file.
    std::string map;
    std::uint32_t matches = 0;
    // Matches the player's team won.
    std::uint32_t wins = 0;
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    // Sums of the per-match headshot percentage, damage per round and rating.
    float hs_sum = 0.0f;
    float adr_sum = 0.0f;
    float rating_sum = 0.0f;

    template <class V>
    void describe(V& v) {
        v.field("map", map);
        v.field("matches", matches);
        v.field("wins", wins);
        v.field("kills", kills);
        v.field("deaths", deaths);
        v.field("hs_sum", hs_sum);
        v.field("adr_sum", adr_sum);
        v.field("rating_sum", rating_sum);
    }
    bool operator==(const MapStat&) const = default;
};

struct RatingPoint {
    static constexpr std::string_view TYPE_NAME = "RatingPoint";

    float match_rating = 0.0f;
    float career_rating = 0.0f;
    // Unix seconds of the recording.
    std::uint64_t ts_unix = 0;

    template <class V>
    void describe(V& v) {
        v.field("match_rating", match_rating);
        v.field("career_rating", career_rating);
        v.field("ts_unix", ts_unix, Field::Defaulted);
    }
    bool operator==(const RatingPoint&) const = default;
};

inline constexpr std::size_t RATING_HISTORY_CAP = 200;

struct LocalStats {
    static constexpr std::string_view TYPE_NAME = "LocalStats";

    std::string player_name;
    game::protocol::messages::PlayerRanks ranks;
    game::protocol::messages::CareerCard career;
    std::optional<game::protocol::messages::MatchStatLine> last_match;
    std::vector<game::protocol::messages::WeaponCareer> weapons;
    // One row per map, in order of first appearance.
    std::vector<MapStat> maps;
    // Oldest first, at most RATING_HISTORY_CAP.
    std::vector<RatingPoint> rating_history;
    // Unix seconds of the last recording.
    std::uint64_t updated_unix = 0;

    template <class V>
    void describe(V& v) {
        v.field("player_name", player_name, Field::Defaulted);
        v.field("ranks", ranks, Field::Defaulted);
        v.field("career", career, Field::Defaulted);
        v.field("last_match", last_match, Field::Defaulted);
        v.field("weapons", weapons, Field::Defaulted);
        v.field("maps", maps, Field::Defaulted);
        v.field("rating_history", rating_history, Field::Defaulted);
        v.field("updated_unix", updated_unix, Field::Defaulted);
    }

    // Never fails: a missing or unusable file gives the empty record.
    static LocalStats load(const std::filesystem::path& path = "stats.json");
    // Writes the whole record; failures are logged, never returned.
    void save(const std::filesystem::path& path = "stats.json") const;

    bool operator==(const LocalStats&) const = default;
};

// The file's JSON form. The reader refuses duplicate keys, missing required
// nested keys and wrong types with an error text.
std::expected<LocalStats, std::string> parse_local_stats(std::string_view text);
std::string write_local_stats(const LocalStats& s);
std::string debug_string(const LocalStats& s);

// The name the maps rows use: the display name of the folder holding the map
// file; none without a folder or when its name is not UTF-8.
std::optional<std::string> map_display_name(const std::filesystem::path& map_file);

// A server accepted the connection: the ranks and career it sent.
void record_connect_snapshot(LocalStats& stats, std::string_view player_name,
                             const game::protocol::messages::PlayerRanks& ranks,
                             const game::protocol::messages::CareerCard& career, std::uint64_t now_unix);

// What the end of one match leaves for the career record.
struct MatchEnd {
    std::string_view player_name;
    const game::protocol::messages::PlayerRanks& ranks;
    const game::protocol::messages::CareerCard& career;
    // Kept only when non-empty.
    std::span<const game::protocol::messages::WeaponCareer> weapons;
    std::span<const game::protocol::messages::MatchStatLine> scoreboard;
    std::optional<std::filesystem::path> map_file;
    game::Team local_team = game::Team::Spectator;
    game::Team winner = game::Team::Spectator;
    std::uint64_t now_unix = 0;
};

// Records the match when a scoreboard row carries the player's name; false
// (and nothing changed) when none does.
bool record_match_end(LocalStats& stats, const MatchEnd& match);

}  // namespace client
