/*
 * Fills a store file with invented players and matches that depend only on the spec and its seed.
 * One generator is passed through every helper, so the order and number of draws are part of the
 * result: an added draw changes everything after it. generate_population first lets StatsDb
 * prepare the schema, then writes users, matches and player rows over its own connection, with
 * plausible_row inventing each row. Player i has the same index in the id, skill and user id
 * vectors, which ties the rows to their users.
 */
#include "stats/population.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "stats/bot_id.hpp"
#include "stats/db_statements.hpp"
#include "stats/match_player_insert.hpp"

namespace stats {

namespace {

constexpr std::string_view kWeaponIds[] = {"1", "2", "5", "7", "9"};
constexpr const char* kMapNames[] = {"harbor", "dock", "quarry", "mill"};

// Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53. The result
// lies in [0, 1) and never reaches 1.
double uniform(std::mt19937_64& rng) { return double(rng() >> 11) * 0x1.0p-53; }

// Box-Muller on the generator's own bits: the same numbers on every library.
double normal(std::mt19937_64& rng, double mean, double deviation) {
    // uniform can return 0, whose logarithm is minus infinity. The floor keeps the result finite,
    // at about 37 deviations from the mean at most.
    const double u1 = std::max(uniform(rng), 1e-300);
    // Drawn in a statement of its own, because C++ leaves the order of two draws inside one
    // expression open.
    const double u2 = uniform(rng);
    return mean + deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// Negative values are cut to 0 before the cast; converting a negative double to an unsigned type
// is undefined.
std::uint32_t count_around(std::mt19937_64& rng, double mean, double deviation) {
    return std::uint32_t(std::max(0.0, std::round(normal(rng, mean, deviation))));
}

// Gives 0 to n - 1, so callers pass n + 1 when n itself may occur. For n = 0 it returns 0 without
// drawing.
std::uint32_t below(std::mt19937_64& rng, std::uint32_t n) { return n == 0 ? 0 : std::uint32_t(rng() % n); }

}  // namespace

// Both numbers are drawn even for a bot, which uses only the first. Changing the bot share
// therefore alters ids but leaves all other draws as they were.
std::string population_client_id(std::mt19937_64& rng, bool bot) {
    const std::uint64_t a = rng();
    const std::uint64_t b = rng();
    return bot ? fmt::format("{}{:016x}", BOT_CLIENT_ID_PREFIX, a) : fmt::format("{:016x}{:016x}", a, b);
}

// Later fields build on earlier ones, so the assignments can't be reordered freely. skill must not
// be 0, since it is a divisor. team and won are placeholders that generate_population overwrites.
MatchPlayerRow plausible_row(std::mt19937_64& rng, const std::string& client_id, double skill, bool outlier) {
    MatchPlayerRow r;
    r.client_id = client_id;
    // Takes the last eight characters. The min keeps the start from wrapping below zero for a
    // shorter id, where substr would throw.
    r.name = "p-" + client_id.substr(client_id.size() - std::min<std::size_t>(client_id.size(), 8));
    r.team = "red";
    r.won = false;
    r.rounds_played = 16 + below(rng, 10);
    r.rounds_won = below(rng, r.rounds_played + 1);
    r.kills = count_around(rng, 15.0 * skill, 4.0);
    r.deaths = count_around(rng, 15.0 / skill, 4.0);
    r.assists = count_around(rng, 4.0, 2.0);
    // Headshots are a subset of kills, hence the min; the sniper, pistol and kast counters below
    // are capped in the same way.
    r.headshots = std::min(r.kills, count_around(rng, r.kills * 0.4, 2.0));
    r.damage_dealt = std::max(0.0, normal(rng, 80.0 * skill * r.rounds_played, 200.0));
    r.utility_damage = std::max(0.0, normal(rng, 60.0, 30.0));
    r.shots_fired = 150 + below(rng, 250);
    r.shots_hit = std::uint32_t(r.shots_fired * std::clamp(normal(rng, 0.22 * skill, 0.05), 0.02, 0.9));
    r.flash_assists = below(rng, 4);
    r.enemies_flashed = below(rng, 10);
    r.opening_kills = below(rng, 5);
    r.first_deaths = below(rng, 5);
    r.trade_kills = below(rng, 5);
    r.trade_deaths = below(rng, 5);
    r.sniper_kills = std::min(r.kills, below(rng, 4));
    // Sniper and big pistol kills share the same kills: with 3 kills and 2 by sniper, at most 1 is
    // left here.
    r.big_pistol_kills = std::min(r.kills - r.sniper_kills, below(rng, 3));
    r.kast_rounds = std::min(r.rounds_played, count_around(rng, r.rounds_played * 0.7, 2.0));
    r.clutch_1v1_att = below(rng, 3);
    r.clutch_1v1_won = below(rng, r.clutch_1v1_att + 1);
    // Only 1v1 clutches are generated, so the totals equal the 1v1 counters.
    r.clutch_attempts = r.clutch_1v1_att;
    r.clutch_wins = r.clutch_1v1_won;
    r.duration_secs = 1500.0f + float(below(rng, 900));
    r.skill_rating = float(std::clamp(normal(rng, skill, 0.2), 0.05, 3.0));
    r.score = float(r.kills * 2 + r.assists);
    r.kill_isolation_kills = r.kills;
    r.kill_isolation_sum = r.kills * std::max(0.0, normal(rng, 0.5, 0.1));

    // Aim telemetry: sums and sample counts, as the server keeps them.
    r.preaim_samples = 10 + below(rng, 30);
    // The sum is the sample count times one drawn average, so dividing them gives the average
    // back: at skill 1.5 it centres on 4 degrees. The other sum and sample pairs work alike.
    r.preaim_deg_sum = r.preaim_samples * std::max(0.2, normal(rng, 6.0 / skill, 1.0));
    r.crosshair_samples = 100 + below(rng, 200);
    r.crosshair_deg_sum = r.crosshair_samples * std::max(0.5, normal(rng, 8.0, 2.0));
    r.ttd_samples = r.kills;
    r.ttd_ms_sum = r.ttd_samples * std::max(50.0, normal(rng, 400.0, 80.0));
    r.ttd_offangle_samples = 4 + below(rng, 12);
    r.ttd_offangle_ms_sum = r.ttd_offangle_samples * std::max(80.0, normal(rng, 600.0 / skill, 90.0));
    r.flick_samples = 5 + below(rng, 20);
    r.flick_deg_sum = r.flick_samples * std::max(1.0, normal(rng, 20.0, 5.0));
    r.occluded_ticks = 300 + below(rng, 2000);
    r.wallaim_ticks = std::uint32_t(r.occluded_ticks * std::clamp(normal(rng, 0.05, 0.015), 0.0, 1.0));
    r.kills_while_blind = r.kills >= 10 ? below(rng, 2) : 0;
    r.hits_head = count_around(rng, 10.0 * skill, 3.0);
    r.hits_body = count_around(rng, 35.0, 6.0);
    r.hits_limb = count_around(rng, 12.0, 3.0);
    r.shots_set = 30 + below(rng, 60);
    r.fast_stop_shots = std::uint32_t(r.shots_set * std::clamp(normal(rng, 0.3, 0.06), 0.0, 1.0));
    r.shots_spray = r.shots_fired / 2;
    r.hits_spray = r.shots_hit / 3;

    // Overwrites without drawing, so the flag does not shift the random stream. The values lie
    // beyond the limits above: 0.05 degrees against a floor of 0.2, and 60 ms against 80.
    if (outlier) {
        r.preaim_deg_sum = r.preaim_samples * 0.05;
        r.ttd_offangle_ms_sum = r.ttd_offangle_samples * 60.0;
        // Multiplying first matters in integers: 301 * 3 / 5 is 180, while 3 / 5 alone would be 0.
        r.wallaim_ticks = r.occluded_ticks * 3 / 5;
        r.hits_head = r.hits_body + r.hits_limb + 40;
        r.fast_stop_shots = r.shots_set;
    }

    // Per-weapon counters that add up to the row's own.
    std::string weapons = "{";
    // Each weapon takes a random part of what is left and the last one takes the rest. Of 18
    // kills, three weapons might get 7, 4 and 7.
    std::uint32_t kills_left = r.kills, shots_left = r.shots_fired, hits_left = r.shots_hit, hs_left = r.headshots;
    double damage_left = r.damage_dealt;
    const std::size_t used = 1 + below(rng, 3);
    for (std::size_t w = 0; w < used; ++w) {
        const bool last = w + 1 == used;
        const std::uint32_t k = last ? kills_left : below(rng, kills_left + 1);
        const std::uint32_t f = last ? shots_left : below(rng, shots_left + 1);
        const std::uint32_t h = last ? hits_left : std::min(f, below(rng, hits_left + 1));
        const std::uint32_t hs = last ? hs_left : std::min(k, hs_left);
        // Cut to tenths because the text prints one decimal, so what is subtracted is also what is
        // printed.
        const double d = last ? damage_left : std::floor(damage_left * uniform(rng) * 10.0) / 10.0;
        kills_left -= k, shots_left -= f, hits_left -= h, hs_left -= hs, damage_left -= d;
        weapons += fmt::format("{}\"{}\":{{\"f\":{},\"h\":{},\"k\":{},\"d\":{:.1f},\"hs\":{}}}", w ? "," : "",
                               kWeaponIds[(w * 2 + below(rng, 2)) % std::size(kWeaponIds)], f, h, k,
                               std::max(0.0, d), hs);
    }
    r.weapon_stats = weapons + "}";
    return r;
}

Result<Population> generate_population(const std::filesystem::path& path, const PopulationSpec& spec) {
    {
        // Creates the file and its schema, or brings an older one up to date.
        auto opened = StatsDb::open(path);
        if (!opened) return std::unexpected(std::move(opened.error()));
    }
    // The StatsDb handle went out of scope above, so the rows are written over this connection
    // alone.
    auto conn = sql::Connection::open(path);
    if (!conn) return failed("stats: population open failed", conn.error());
    // A large page cache: the per-user index takes rows in scattered order.
    if (auto ok = conn->exec("PRAGMA busy_timeout = 5000; PRAGMA cache_size = -262144"); !ok) {
        return failed("stats: population open failed", ok.error());
    }

    std::mt19937_64 rng(spec.seed);
    Population out;
    std::vector<double> skill;
    std::vector<std::int64_t> user_ids;
    // Widened to 64 bits because players * bot_percent can exceed 32 bits. 250 players at 10
    // percent give 25 bots.
    const std::uint32_t bots = std::uint32_t(std::uint64_t{spec.players} * spec.bot_percent / 100);
    const std::uint32_t first_outlier = spec.players - std::min(spec.outliers, spec.players);
    // The seats of a match are distinct players, so asking for more than exist would keep the seat
    // loop running forever.
    const std::uint32_t per_match = std::min(spec.players_per_match, spec.players);

    auto step = [&](const char* sql, auto... values) -> Result<void> {
        auto s = conn->cached(sql);
        if (!s) return failed("stats: population write failed", s.error());
        if (auto b = s->bind_all(values...); !b) return failed("stats: population write failed", b.error());
        if (auto r = s->run(); !r) return failed("stats: population write failed", r.error());
        return {};
    };
    auto begin = [&] { return conn->exec("BEGIN"); };
    auto commit = [&] { return conn->exec("COMMIT"); };

    if (auto b = begin(); !b) return failed("stats: population write failed", b.error());
    const std::int64_t first_ended = spec.last_ended_at - spec.span_secs;
    for (std::uint32_t i = 0; i < spec.players; ++i) {
        // Bots come first among the ordinary players, outliers last.
        out.client_ids.push_back(population_client_id(rng, i < bots && i < first_outlier));
        skill.push_back(std::clamp(normal(rng, 1.0, 0.25), 0.5, 1.5));
        if (auto w = step("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3)",
                          out.client_ids.back(), fmt::format("player{}", i), first_ended);
            !w) {
            return std::unexpected(w.error());
        }
        // Must be read before the next insert on this connection, which replaces the value.
        user_ids.push_back(conn->last_insert_rowid());
    }

    std::vector<std::uint32_t> seats;
    for (std::uint64_t m = 0; m < spec.matches; ++m) {
        // Dividing by matches - 1 puts the first match at first_ended and the last at
        // last_ended_at. A single match is handled apart, as the divisor would be 0.
        const std::int64_t ended =
            spec.matches <= 1 ? spec.last_ended_at
                              : first_ended + std::int64_t(double(spec.span_secs) * double(m) / double(spec.matches - 1));
        const bool casual = below(rng, 100) < spec.casual_percent;
        const bool red_wins = below(rng, 2) == 0;
        // The argument list holds only one draw. A second one would make the numbers depend on the
        // compiler's evaluation order.
        if (auto w = step("INSERT INTO matches (map_name, mode, started_at, ended_at, red_score, blue_score, winner) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                          kMapNames[below(rng, std::uint32_t(std::size(kMapNames)))], casual ? "casual" : "comp",
                          ended - 1800, ended, red_wins ? 13 : 9, red_wins ? 9 : 13, red_wins ? "red" : "blue");
            !w) {
            return std::unexpected(w.error());
        }
        const std::int64_t match_id = conn->last_insert_rowid();

        seats.clear();
        while (seats.size() < per_match) {
            const std::uint32_t p = below(rng, spec.players);
            if (std::find(seats.begin(), seats.end(), p) == seats.end()) seats.push_back(p);
        }
        const bool abandoned = below(rng, 100) < spec.abandon_percent;
        for (std::size_t s = 0; s < seats.size(); ++s) {
            const std::uint32_t p = seats[s];
            MatchPlayerRow row = plausible_row(rng, out.client_ids[p], skill[p], p >= first_outlier);
            row.team = s % 2 == 0 ? "red" : "blue";
            row.won = (row.team == "red") == red_wins;
            if (abandoned) {
                // Seat 0 is the abandoner and gets a loss; an empty won leaves the others unrated.
                row.abandoned = s == 0;
                row.won = s == 0 ? std::optional<bool>(false) : std::nullopt;
            }
            if (auto w = insert_match_player(*conn, match_id, user_ids[p], row); !w) {
                return failed("stats: population write failed", w.error());
            }
            ++out.rows;
            // Tests whether won has a value, not whether it is true, so losses count as rated.
            if (row.won) ++out.rated_rows;
        }
        // The zero test comes first and guards the modulo. A new transaction begins at once, so
        // the final commit has one to close even when it is empty.
        if (spec.matches_per_transaction != 0 && (m + 1) % spec.matches_per_transaction == 0) {
            if (auto c = commit(); !c) return failed("stats: population write failed", c.error());
            if (auto b = begin(); !b) return failed("stats: population write failed", b.error());
        }
    }
    if (auto c = commit(); !c) return failed("stats: population write failed", c.error());
    return out;
}

}  // namespace stats
