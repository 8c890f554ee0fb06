// Rank, career and weapon-career queries over the rated rows of one mode.
#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <unordered_map>
#include <optional>

#include "foundation/log/log.hpp"
#include "stats/bot_id.hpp"
#include "stats/db_statements.hpp"
#include "stats/weapon_stats_reader.hpp"

namespace stats {

namespace {


// The latest 50 rated rows of each user in the mode, numbered. Both the
// asker's rating and the population's come from this one aggregate, so a
// player never ranks above itself by a rounding difference.
#define TARVEX_RATED_WINDOW(user_filter)                                                                  \
    "WITH windowed AS (SELECT mp.user_id AS user_id, mp.skill_rating AS skill_rating, m.ended_at AS ended_at, " \
    "ROW_NUMBER() OVER (PARTITION BY mp.user_id ORDER BY mp.match_id DESC) AS rn "                          \
    "FROM match_players mp JOIN matches m ON m.id = mp.match_id "                                           \
    "WHERE mp.won IS NOT NULL AND m.mode = :mode AND " user_filter "), "                                    \
    "per_user AS (SELECT user_id, count(*) AS n, avg(skill_rating) AS mean, max(ended_at) AS last "          \
    "FROM windowed WHERE rn <= 50 GROUP BY user_id) "

// The filter leaves one user, so the result is one row, or none when the client is unknown or has
// no rated match in the mode.
constexpr const char* kOwnRating = TARVEX_RATED_WINDOW("mp.user_id = (SELECT id FROM users WHERE client_id = :client)")
    "SELECT n, mean, last FROM per_user";

// After 30 idle days (2592000 s) a mean loses 5.0 per day, down to 0: a mean of 1.0 with 8640 s
// beyond that gives 1.0 - 0.1 * 5.0 = 0.5. The asker's value comes from decayed_rating, so both
// have to follow the same rule. The strict r > :asker keeps ties, and the asker itself, from
// counting as above.
constexpr const char* kRankStatement = TARVEX_RATED_WINDOW(
    "(:with_bots = 1 OR mp.user_id NOT IN (SELECT id FROM users WHERE client_id LIKE :bot_pattern))")
    ", ranked AS (SELECT max(0.0, mean - (max(0, :now - last - 2592000) / 86400.0) * 5.0) AS r "
    "FROM per_user WHERE n >= :minimum) "
    "SELECT count(*), coalesce(sum(r > :asker), 0) FROM ranked";

#undef TARVEX_RATED_WINDOW

// career() reads these columns by position, so a column added, removed or moved here needs the
// same change there. sum() over no rows is NULL, hence the coalesce, while total() gives 0.0. With
// no GROUP BY there is one row even for an unknown player.
constexpr const char* kCareerStatement =
    "SELECT count(*), coalesce(sum(won), 0), coalesce(total(duration_secs), 0), coalesce(sum(rounds_played), 0), "
    "coalesce(sum(kills), 0), coalesce(sum(deaths), 0), coalesce(sum(headshots), 0), total(damage_dealt), "
    "coalesce(sum(shots_fired), 0), coalesce(sum(shots_hit), 0), coalesce(sum(hits_head), 0), "
    "coalesce(sum(hits_body), 0), coalesce(sum(hits_limb), 0), coalesce(sum(shots_spray), 0), "
    "coalesce(sum(hits_spray), 0), total(preaim_deg_sum), coalesce(sum(preaim_samples), 0), total(ttd_ms_sum), "
    "coalesce(sum(ttd_samples), 0), total(ttd_offangle_ms_sum), coalesce(sum(ttd_offangle_samples), 0), "
    "total(flick_deg_sum), coalesce(sum(flick_samples), 0), coalesce(sum(kast_rounds), 0), "
    "coalesce(sum(opening_kills), 0), coalesce(sum(first_deaths), 0), coalesce(sum(clutch_wins), 0), "
    "coalesce(sum(clutch_attempts), 0), coalesce(sum(trade_kills), 0), coalesce(sum(trade_deaths), 0), "
    "total(utility_damage), coalesce(sum(flash_assists), 0), coalesce(sum(sniper_kills), 0), "
    "total(kill_isolation_sum), coalesce(sum(kill_isolation_kills), 0), coalesce(sum(big_pistol_kills), 0), "
    "coalesce(sum(smg_kills), 0), coalesce(sum(shotgun_kills), 0), coalesce(sum(bait_kills), 0), "
    "total(crosshair_deg_sum), coalesce(sum(crosshair_samples), 0), coalesce(sum(clutch_1v1_att), 0), "
    "coalesce(sum(clutch_1v2_att), 0), coalesce(sum(clutch_1v3_att), 0), coalesce(sum(clutch_1v4_att), 0), "
    "coalesce(sum(clutch_1v5_att), 0), coalesce(sum(clutch_1v1_won), 0), coalesce(sum(clutch_1v2_won), 0), "
    "coalesce(sum(clutch_1v3_won), 0), coalesce(sum(clutch_1v4_won), 0), coalesce(sum(clutch_1v5_won), 0) "
    "FROM match_players mp JOIN matches m ON m.id = mp.match_id "
    "WHERE mp.user_id = (SELECT id FROM users WHERE client_id = ?1) AND m.mode = ?2 AND mp.won IS NOT NULL";

// Returns one text per rated match; career_weapons adds them up in C++.
constexpr const char* kCareerWeaponsStatement =
    "SELECT mp.weapon_stats FROM match_players mp JOIN matches m ON m.id = mp.match_id "
    "WHERE mp.user_id = (SELECT id FROM users WHERE client_id = ?1) AND m.mode = ?2 AND mp.won IS NOT NULL";

// Values by row id: a vector indexed by id when the ids are dense, as
// AUTOINCREMENT keys are, else a hash map.
template <class T>
class DenseIdMap {
public:
    // Rows with the same id are allowed in both forms, and the last one wins.
    explicit DenseIdMap(std::vector<std::pair<std::int64_t, T>> rows) {
        std::int64_t low = 0, high = -1;
        for (const auto& [id, v] : rows) {
            // high starts below low to mean that nothing was seen yet, and the first id sets both.
            // With no rows they stay that way and the empty map is used.
            if (high < low) low = high = id;
            low = std::min(low, id);
            high = std::max(high, id);
        }
        // Accepts gaps as long as the spread stays below four slots per row plus 1024. For 100
        // rows the limit is 1424: ids 1 to 1400 get a vector, ids 1 to 2000 a map. Subtracting as
        // unsigned keeps ids far apart from overflowing.
        const bool dense = high >= low && std::uint64_t(high) - std::uint64_t(low) < 4 * rows.size() + 1024;
        if (dense) {
            base_ = low;
            slots_.resize(std::size_t(high - low + 1));
            for (auto& [id, v] : rows) slots_[std::size_t(id - low)] = std::move(v);
        } else {
            for (auto& [id, v] : rows) sparse_.insert_or_assign(id, std::move(v));
        }
    }
    const T* find(std::int64_t id) const {
        // A dense map has at least one slot, so an empty vector means that the hash map holds the
        // values.
        if (!slots_.empty()) {
            // The test against base_ comes first; without it a smaller id would wrap to a huge
            // distance.
            if (id < base_ || std::uint64_t(id) - std::uint64_t(base_) >= slots_.size()) return nullptr;
            const auto& slot = slots_[std::size_t(id - base_)];
            // An empty slot is a gap in the ids and answers like an id out of range. The pointer
            // leads into the map and lasts only as long as it does.
            return slot ? &*slot : nullptr;
        }
        const auto found = sparse_.find(id);
        return found == sparse_.end() ? nullptr : &found->second;
    }

private:
    std::int64_t base_ = 0;
    std::vector<std::optional<T>> slots_;
    std::unordered_map<std::int64_t, T> sparse_;
};

// A player without samples gets 0 instead of a NaN or an infinity.
float ratio(double numerator, double denominator) {
    return denominator == 0.0 ? 0.0f : float(numerator / denominator);
}

// The name includes its colon, as SQLite counts the prefix as part of a parameter's name. The
// overloads differ only in value type; a bool would fit both the integer and the double one
// equally well, so callers convert it first.
Result<void> bind_named(sql::Statement& s, const char* name, std::int64_t v, std::string_view failure) {
    if (auto b = s.bind(s.parameter_index(name), v); !b) return failed(failure, b.error());
    return {};
}
Result<void> bind_named(sql::Statement& s, const char* name, double v, std::string_view failure) {
    if (auto b = s.bind(s.parameter_index(name), v); !b) return failed(failure, b.error());
    return {};
}
Result<void> bind_named(sql::Statement& s, const char* name, std::string_view v, std::string_view failure) {
    if (auto b = s.bind(s.parameter_index(name), v); !b) return failed(failure, b.error());
    return {};
}

}  // namespace

// Builds everything in local variables and touches rank_indexes_ only after all three scans
// succeeded, so an error leaves the stored indexes as they were. Every requested mode gets an
// entry, even one without matches; rank_index relies on that.
Result<void> StatsDb::load_rank_indexes(std::span<const std::string_view> modes) {
    constexpr std::string_view failure = "stats: rank query failed";
    // Runs a statement to its end and hands each row to take, which reads the columns of the
    // current row only.
    auto each_row = [&](const char* sql, auto&& take) -> Result<void> {
        auto s = conn_.prepare(sql);
        if (!s) return failed(failure, s.error());
        for (;;) {
            auto row = s->step();
            if (!row) return failed(failure, row.error());
            if (!*row) return {};
            take(*s);
        }
    };
    // Three plain scans instead of one join: the matches of the modes and
    // the bot-like users into memory, then match_players once in table
    // order, each row going to its match's mode. Match ids are dense in
    // practice, so their lookup is a vector indexed by id; sparse ids fall
    // back to a map.
    struct Match {
        std::int64_t ended_at = 0;
        // A listed match has the position of its mode in modes, which also indexes built and
        // batches. The -1 is only the default and is never used as an index.
        std::int32_t mode = -1;
    };
    std::vector<std::pair<std::int64_t, Match>> listed;
    if (auto r = each_row("SELECT id, mode, ended_at FROM matches",
                          [&](const sql::Statement& s) {
                              const std::string mode = s.column_text(1);
                              const auto at = std::find(modes.begin(), modes.end(), mode);
                              // Matches of other modes are left out here, and their player rows
                              // are dropped later because find returns null.
                              if (at == modes.end()) return;
                              listed.emplace_back(s.column_int64(0),
                                                  Match{s.column_int64(2), std::int32_t(at - modes.begin())});
                          });
        !r) {
        return r;
    }
    DenseIdMap<Match> matches(std::move(listed));
    // Bot-like players are marked after the scan, so the rows need no
    // lookup of their user.
    std::vector<std::int64_t> bots;
    if (auto r = each_row("SELECT id, client_id FROM users",
                          [&](const sql::Statement& s) {
                              if (bot_like(s.column_text(1))) bots.push_back(s.column_int64(0));
                          });
        !r) {
        return r;
    }

    // Rows go to their mode's index in batches, which it works through with
    // its memory reads overlapped.
    constexpr std::size_t kBatch = 4096;
    std::vector<RankIndex> built(modes.size());
    std::vector<std::vector<RankIndex::Row>> batches(modes.size());
    for (auto& b : batches) b.reserve(kBatch);
    // Uses the same condition for a rated row as the SQL statements above, so that both ways of
    // ranking look at the same rows.
    if (auto r = each_row("SELECT match_id, user_id, skill_rating FROM match_players WHERE won IS NOT NULL",
                          [&](const sql::Statement& s) {
                              const std::int64_t match_id = s.column_int64(0);
                              const Match* match = matches.find(match_id);
                              if (!match) return;
                              auto& batch = batches[std::size_t(match->mode)];
                              batch.push_back(RankIndex::Row{s.column_int64(1), match_id, match->ended_at,
                                                             float(s.column_double(2))});
                              // Flushing at exactly kBatch keeps the vector within its reserved
                              // memory; clear() retains that memory for the next batch.
                              if (batch.size() == kBatch) {
                                  built[std::size_t(match->mode)].add_unsettled(batch);
                                  batch.clear();
                              }
                          });
        !r) {
        return r;
    }
    for (std::size_t m = 0; m < modes.size(); ++m) {
        // Adds what the last flush left over: of 10000 rows in a mode, two batches of 4096 are
        // already in and 1808 follow here. settle() is called once, after all rows and bot marks
        // are in.
        built[m].add_unsettled(batches[m]);
        for (const std::int64_t id : bots) built[m].mark_bot_like(id);
        built[m].settle();
        rank_indexes_.insert_or_assign(std::string(modes[m]), std::move(built[m]));
    }
    return {};
}

// SQLite changes data_version when another connection commits to the file, not for writes made
// through this one. So this drops the indexes after foreign writes, and this connection's own
// writes do not trigger it.
Result<void> StatsDb::sync_rank_data_version() {
    auto version = select_int("PRAGMA data_version", "stats: rank query failed");
    if (!version) return std::unexpected(std::move(version.error()));
    if (version->value_or(0) != rank_data_version_) {
        rank_indexes_.clear();
        rank_data_version_ = version->value_or(0);
    }
    return {};
}

// Returns nothing because a failure here is not fatal: it is logged, and rank_index tries again on
// the first query.
void StatsDb::build_rank_indexes(const std::filesystem::path& path) {
    constexpr std::array<std::string_view, 2> kModes{"comp", "casual"};
    quarn::log::info("stats", "stats: building the rating windows of {} ...", path.string());
    const auto start = std::chrono::steady_clock::now();
    // The version is recorded before the rows are read. In the other order the first rank query
    // would find a new version and throw the finished indexes away.
    Result<void> built = sync_rank_data_version();
    if (built) built = load_rank_indexes(kModes);
    if (!built) {
        rank_indexes_.clear();
        quarn::log::error("stats", "{} (the rating windows are built on the first rank query)", built.error().message);
        return;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // operator[] would create a missing entry, but both modes were just loaded.
    quarn::log::info("stats", "stats: rating windows ready ({} comp and {} casual players) in {:.1f} s",
                     rank_indexes_["comp"].players(), rank_indexes_["casual"].players(), took.count());
}

// The pointer leads into rank_indexes_, so use it at once: the next call may clear the map when
// the data version has changed.
Result<RankIndex*> StatsDb::rank_index(std::string_view mode) {
    if (auto synced = sync_rank_data_version(); !synced) return std::unexpected(std::move(synced.error()));
    if (auto found = rank_indexes_.find(std::string(mode)); found != rank_indexes_.end()) return &found->second;
    const std::array<std::string_view, 1> one{mode};
    if (auto loaded = load_rank_indexes(one); !loaded) return std::unexpected(std::move(loaded.error()));
    // The lookup can't miss, as load_rank_indexes stores an entry for each mode it was given.
    return &rank_indexes_.find(std::string(mode))->second;
}

// Answers from the index in memory; the only table it reads itself is users, for the id.
// rank_by_statement is the counterpart in SQL.
Result<RankSummary> StatsDb::rank(std::string_view client_id, std::string_view mode) {
    const std::int64_t t = now();
    auto index = rank_index(mode);
    if (!index) return std::unexpected(std::move(index.error()));
    auto uid = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: rating query failed", client_id);
    if (!uid) return std::unexpected(std::move(uid.error()));
    const RankIndex::Own own = *uid ? (*index)->own(**uid) : RankIndex::Own{};
    // A player without rated rows is treated as active right now, so no idle time is counted.
    const double rating = decayed_rating(own.mean, own.found ? own.last : t, t);
    // Bots need one rated match, others five, and the same minimum applies to the players compared
    // against. The last argument of standing() says whether the asker is a bot.
    const std::int64_t minimum = is_bot_client_id(client_id) ? 1 : 5;
    const auto standing = (*index)->standing(rating, t, minimum, is_bot_client_id(client_id));
    // Rank 0 means unranked: with 4 rated matches a normal player still gets a rating and the
    // total, but no place. With 3 players above, the rank is 4.
    return RankSummary{
        .rating = float(rating), .rank = own.rated >= minimum ? standing.above + 1 : 0, .total = standing.total};
}

// Works out the standing with SQL on every call and neither reads nor fills rank_indexes_. Rating,
// minimum and the meaning of rank 0 have to stay in step with rank().
Result<RankSummary> StatsDb::rank_by_statement(std::string_view client_id, std::string_view mode) {
    const std::int64_t t = now();
    constexpr std::string_view own_failure = "stats: rating query failed";
    // These values stand when the first statement returns no row: no rated matches, a rating of
    // 1.0 and no idle time.
    std::int64_t n = 0;
    double mean = 1.0;
    std::int64_t last = t;
    {
        auto own = conn_.cached(kOwnRating);
        if (!own) return failed(own_failure, own.error());
        if (auto b = bind_named(*own, ":mode", mode, own_failure); !b) return std::unexpected(b.error());
        if (auto b = bind_named(*own, ":client", client_id, own_failure); !b) {
            return std::unexpected(b.error());
        }
        auto row = own->step();
        if (!row) return failed(own_failure, row.error());
        if (*row) {
            n = own->column_int64(0);
            mean = own->column_double(1);
            last = own->column_int64(2);
        }
    }
    const double rating = decayed_rating(mean, last, t);
    const bool bot = is_bot_client_id(client_id);
    const std::string bot_pattern = bot_client_id_pattern();
    const std::int64_t minimum = bot ? 1 : 5;

    constexpr std::string_view failure = "stats: rank query failed";
    auto statement = conn_.cached(kRankStatement);
    if (!statement) return failed(failure, statement.error());
    // All six binds run before the loop looks at the first result, and the first failure in list
    // order is returned.
    for (auto bound : {bind_named(*statement, ":mode", mode, failure),
                       bind_named(*statement, ":with_bots", std::int64_t{bot}, failure),
                       bind_named(*statement, ":bot_pattern", std::string_view(bot_pattern), failure),
                       bind_named(*statement, ":now", t, failure), bind_named(*statement, ":minimum", minimum, failure),
                       bind_named(*statement, ":asker", rating, failure)}) {
        if (!bound) return std::unexpected(bound.error());
    }
    auto row = statement->step();
    if (!row) return failed(failure, row.error());
    // An aggregate without GROUP BY yields one row even for an empty population, so a missing row
    // is treated as an error.
    if (!*row) return failed(failure, "no row");
    const auto total = column_u32(*statement, 0);
    const auto above = column_u32(*statement, 1);
    return RankSummary{.rating = float(rating), .rank = n >= minimum ? above + 1 : 0, .total = total};
}

Result<CareerSummary> StatsDb::career(const request::Career& r) {
    constexpr std::string_view failure = "stats: career query failed";
    auto s = bound(kCareerStatement, failure, r.client_id, r.mode);
    if (!s) return std::unexpected(std::move(s.error()));
    auto row = s->step();
    if (!row) return failed(failure, row.error());
    if (!*row) return failed(failure, "no row");

    // Columns in statement order: counts as 32-bit totals, REAL sums as doubles.
    int c = 0;
    // Each call reads the next column, so the calls below must follow kCareerStatement exactly.
    // Initialisers in one declaration run from left to right; passed as function arguments, the
    // calls would have no fixed order.
    auto u = [&] { return column_u32(*s, c++); };
    auto d = [&] { return s->column_double(c++); };
    const std::uint32_t matches = u(), wins = u();
    const double duration = d();
    const std::uint32_t rounds = u(), kills = u(), deaths = u(), headshots = u();
    const double damage = d();
    const std::uint32_t fired = u(), hit = u(), head = u(), body = u(), limb = u(), spray_shots = u(),
                        spray_hits = u();
    const double preaim = d();
    const std::uint32_t preaim_n = u();
    const double ttd = d();
    const std::uint32_t ttd_n = u();
    const double offangle = d();
    const std::uint32_t offangle_n = u();
    const double flick = d();
    const std::uint32_t flick_n = u(), kast = u(), opening_kills = u(), first_deaths = u(), clutch_wins = u(),
                        clutch_attempts = u(), trade_kills = u(), trade_deaths = u();
    const double utility = d();
    const std::uint32_t flash_assists = u(), sniper = u();
    const double isolation = d();
    const std::uint32_t isolation_n = u(), big_pistol = u(), smg = u(), shotgun = u(), bait = u();
    const double crosshair = d();
    const std::uint32_t crosshair_n = u();

    CareerSummary out;
    // The statement ends with five attempt columns and then five won columns, 1v1 to 1v5. Each
    // loop has to use up exactly its five, or the won values shift.
    for (auto& v : out.clutch_att_by) v = u();
    for (auto& v : out.clutch_won_by) v = u();
    // Counts only hits with a recorded body region, so head_acc is a share of these and not of
    // shots_hit.
    const std::uint32_t hit_total = add_saturating(add_saturating(head, body), limb);
    out.matches = matches;
    out.wins = wins;
    out.hours = float(duration) / 3600.0f;
    out.preaim_deg = ratio(preaim, preaim_n);
    out.crosshair_deg = ratio(crosshair, crosshair_n);
    // The reaction time comes from the off-angle pair, while ttd_ms uses the plain ttd pair.
    out.reaction_ms = ratio(offangle, offangle_n);
    out.ttd_ms = ratio(ttd, ttd_n);
    out.flick_deg = ratio(flick, flick_n);
    out.accuracy = ratio(hit, fired);
    out.spray_acc = ratio(spray_hits, spray_shots);
    out.head_acc = ratio(head, hit_total);
    out.hs_pct = ratio(headshots, kills);
    out.adr = ratio(damage, rounds);
    out.kast = ratio(kast, rounds);
    // Deaths count as at least 1, so 12 kills without a death give 12 and not the 0 that ratio
    // returns for a zero denominator.
    out.kd = matches == 0 ? 0.0f : ratio(kills, std::max<std::uint32_t>(deaths, 1));
    out.opening_kills = opening_kills;
    out.opening_deaths = first_deaths;
    out.clutch_wins = clutch_wins;
    out.clutch_attempts = clutch_attempts;
    out.sniper_share = ratio(sniper, kills);
    out.utility_damage_pr = ratio(utility, rounds);
    out.flash_assists_pr = ratio(flash_assists, rounds);
    out.trade_kills_pr = ratio(trade_kills, rounds);
    out.trade_deaths_pr = ratio(trade_deaths, rounds);
    out.kill_isolation = ratio(isolation, isolation_n);
    out.big_pistol_share = ratio(big_pistol, kills);
    out.smg_share = ratio(smg, kills);
    out.shotgun_share = ratio(shotgun, kills);
    out.bait_share = ratio(bait, kills);
    return out;
}

// Adds up the weapon texts of all rated matches in one pass. A player without such matches gets an
// empty list, not an error.
Result<std::vector<WeaponAgg>> StatsDb::career_weapons(std::string_view client_id, std::string_view mode) {
    auto s = conn_.cached(kCareerWeaponsStatement);
    if (!s) return failed("stats: career_weapons prepare failed", s.error());
    if (auto b = s->bind_all(client_id, mode); !b) return failed("stats: career_weapons query failed", b.error());
    WeaponTotals totals;
    for (;;) {
        auto row = s->step();
        if (!row) return failed("stats: career_weapons row read failed", row.error());
        if (!*row) break;
        // A value that is not text, NULL included, ends the whole query, whereas text that fails
        // to parse costs only its own row.
        if (s->column_type(0) != sql::ColumnType::Text) {
            return failed("stats: career_weapons row read failed", "weapon_stats is not text");
        }
        // One damaged row is skipped; the player's other matches still count.
        if (auto added = add_weapon_stats(s->column_text(0), totals); !added) {
            quarn::log::warn("stats", "{} (row skipped)", added.error());
        }
    }
    std::vector<WeaponAgg> list;
    list.reserve(totals.size());
    for (auto& [id, agg] : totals) list.push_back(agg);
    // Most kills first. The stable sort leaves weapons with equal kills in the order in which
    // totals lists them.
    std::stable_sort(list.begin(), list.end(), [](const WeaponAgg& a, const WeaponAgg& b) { return a.kills > b.kills; });
    return list;
}

}  // namespace stats
