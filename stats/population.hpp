#pragma once
// A seeded population of players and recorded matches written straight into
// a store file: the tests' history at small size, and statsgen's at large.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stats/match_player_row.hpp"
#include "stats/stats_db.hpp"

namespace stats {

struct PopulationSpec {
    std::uint64_t seed = 1;
    std::uint32_t players = 250;
    // Share of players with bot client ids.
    std::uint32_t bot_percent = 10;
    std::uint64_t matches = 600;
    std::uint32_t players_per_match = 10;
    std::uint32_t casual_percent = 30;
    // Matches with one abandoner: that row is a loss, every other row unrated.
    std::uint32_t abandon_percent = 3;
    // Players whose every match carries extreme aim metrics.
    std::uint32_t outliers = 0;
    // ended_at of the last match; the matches spread evenly over the span
    // before it, in match id order.
    std::int64_t last_ended_at = 1'700'000'000;
    std::int64_t span_secs = 30 * 86400;
    // 0 writes everything in one transaction.
    std::uint64_t matches_per_transaction = 0;
};

struct Population {
    // Index i is player i; outliers are the last `outliers` players.
    std::vector<std::string> client_ids;
    std::uint64_t rated_rows = 0;
    std::uint64_t rows = 0;
};

// A player's row of one match with plausible counters for its skill (about
// 0.5 to 1.5); an outlier's aim metrics sit far above any normal player's.
MatchPlayerRow plausible_row(std::mt19937_64& rng, const std::string& client_id, double skill, bool outlier);

// The client id of player i: bots carry the bot prefix.
std::string population_client_id(std::mt19937_64& rng, bool bot);

// Creates or upgrades the store file, then appends the population.
Result<Population> generate_population(const std::filesystem::path& path, const PopulationSpec& spec);

}  // namespace stats
