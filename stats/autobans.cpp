// End-of-match automatic bans (repeat abandoning, statistical aim checks),
// review flags, and the moderation overview.
#include <algorithm>
#include <vector>

#include "foundation/log/log.hpp"
#include "stats/db_statements.hpp"
#include "stats/suspicion_metrics.hpp"

namespace stats {

namespace {

// Seconds: 604,800 / 86,400 is 7 days. The ban reason prints its 7 separately, so the two have to
// change together.
constexpr std::int64_t kAbandonWindow = 604800;
constexpr std::int64_t kAbandonBan = 3;
// Both minimums must be met before a rage verdict bans anyone. Below them it only leaves a flag.
constexpr std::int64_t kEnforcePlayers = 200;
constexpr std::int64_t kEnforceRows = 5000;
// Counted in player rows, not matches: with fewer than 30 there is no baseline, and the
// statistical checks are skipped.
constexpr std::size_t kHistoryMinimum = 30;
// Used twice: as the threshold a metric must reach in the rage check, and as the cap on what one
// metric can add to the closet score. Changing it moves both, and the verdict text spells out its
// own 6.
constexpr double kRageZ = 6.0;
constexpr std::size_t kRageHits = 3;
// Seconds that must pass before the same kind of flag is written again for a player, here one
// hour. The closet flag waits a day.
constexpr std::int64_t kRageShadowRepeat = 3600;
constexpr std::size_t kClosetMinimumRows = 10;
constexpr double kClosetFlagScore = 12.0;
constexpr std::int64_t kClosetRepeat = 86400;
constexpr std::int64_t kReportCountWindow = 7 * 24 * 3600;
// Seconds: 14 days, for flags and for choosing whom to list. Report counts use the shorter 7-day
// window above.
constexpr std::int64_t kSuspicionWindow = 1209600;

// Shared by three queries so that their columns cannot drift apart. The order is a contract with
// read_metric_row, which reads by index: a column added or moved here must be added or moved there
// too. It is a macro because adjacent string literals join only when the text is a literal.
#define TARVEX_METRIC_COLUMNS                                                                              \
    "SELECT mp.user_id, mp.kills, mp.preaim_deg_sum, mp.preaim_samples, mp.ttd_offangle_ms_sum, "          \
    "mp.ttd_offangle_samples, mp.wallaim_ticks, mp.occluded_ticks, mp.kills_while_blind, mp.hits_head, "   \
    "mp.hits_body, mp.hits_limb, mp.fast_stop_shots, mp.shots_set FROM match_players mp "                  \
    "JOIN matches m ON m.id = mp.match_id "

// The newest 5000 rows with a result form the population that players are compared with. The
// latest match is part of it.
constexpr const char* kHistoryRows = TARVEX_METRIC_COLUMNS
    "WHERE m.mode = ?1 AND mp.won IS NOT NULL ORDER BY mp.match_id DESC LIMIT 5000";
// Has no condition on won, so players of the latest match are checked even where that column is
// null.
constexpr const char* kLatestMatchRows = TARVEX_METRIC_COLUMNS "WHERE mp.match_id = ?1";
// Here ?1 is the user and ?2 the mode, so callers must bind them in that order.
constexpr const char* kPlayerRecentRows = TARVEX_METRIC_COLUMNS
    "WHERE mp.user_id = ?1 AND m.mode = ?2 AND mp.won IS NOT NULL ORDER BY mp.match_id DESC LIMIT 20";

#undef TARVEX_METRIC_COLUMNS

// Indices 0 to 13 follow the column list of the queries above. It reads the row the statement
// currently stands on, so it must run after a step that returned a row.
MetricRow read_metric_row(const sql::Statement& s) {
    return MetricRow{.user_id = s.column_int64(0),
                     .kills = column_u32(s, 1),
                     .preaim_deg_sum = s.column_double(2),
                     .preaim_samples = column_u32(s, 3),
                     .ttd_offangle_ms_sum = s.column_double(4),
                     .ttd_offangle_samples = column_u32(s, 5),
                     .wallaim_ticks = column_u32(s, 6),
                     .occluded_ticks = column_u32(s, 7),
                     .kills_while_blind = column_u32(s, 8),
                     .hits_head = column_u32(s, 9),
                     .hits_body = column_u32(s, 10),
                     .hits_limb = column_u32(s, 11),
                     .fast_stop_shots = column_u32(s, 12),
                     .shots_set = column_u32(s, 13)};
}

// Fits the user id, name and counts into their columns; a longer value is
// written whole.
std::string suspicion_line(std::int64_t user, std::string_view name, std::int64_t cheat, std::int64_t toxic,
                           std::string_view flags) {
    return fmt::format("{:<5} {:<16} {:<7} {:<7} {}\n", user, name, cheat, toxic, flags);
}

}  // namespace

template <class... A>
Result<std::vector<MetricRow>> StatsDb::load_metric_rows(const char* sql, const A&... values) {
    // The values are bound in the order of the numbered parameters. An error at any stage gives up
    // the rows read so far, so a caller gets the complete result or a failure, never part of one.
    auto s = conn_.cached(sql);
    if (!s) return failed("stats: metric query prepare failed", s.error());
    if (auto b = s->bind_all(values...); !b) return failed("stats: metric query failed", b.error());
    std::vector<MetricRow> rows;
    for (;;) {
        auto row = s->step();
        if (!row) return failed("stats: metric row failed", row.error());
        // A step has three outcomes: an error, true for a row, and false for the end.
        if (!*row) break;
        rows.push_back(read_metric_row(*s));
    }
    return rows;
}

Result<AutoBan> StatsDb::banned_entry(std::int64_t user, std::string reason, bool repeat_abandon) {
    auto s = bound("SELECT client_id, name FROM users WHERE id = ?1", "stats: user lookup failed", user);
    if (!s) return std::unexpected(std::move(s.error()));
    auto row = s->step();
    if (!row) return failed("stats: user lookup failed", row.error());
    // A missing user is an error here, not an empty entry, since the callers reach this point only
    // after banning that id.
    if (!*row) return failed("stats: user lookup failed", "no users row with that id");
    return AutoBan{.client_id = s->column_text(0),
                   .name = s->column_text(1),
                   .reason = std::move(reason),
                   .repeat_abandon = repeat_abandon};
}

Result<void> StatsDb::ban_repeat_abandoners(std::int64_t latest_match, std::int64_t t, std::vector<AutoBan>& bans) {
    // Only players who abandoned the latest match are looked at. The ids are copied out first, so
    // that the statement's scope has ended before the loop runs queries and bans of its own.
    std::vector<std::int64_t> abandoners;
    {
        auto s = conn_.cached("SELECT DISTINCT user_id FROM match_players WHERE match_id = ?1 AND abandoned = 1");
        if (!s) return failed("stats: abandoner query prepare failed", s.error());
        if (auto b = s->bind_all(latest_match); !b) return failed("stats: abandoner query failed", b.error());
        for (;;) {
            auto row = s->step();
            if (!row) return failed("stats: abandoner row failed", row.error());
            if (!*row) break;
            abandoners.push_back(s->column_int64(0));
        }
    }
    for (std::int64_t user : abandoners) {
        // Counts abandons in all modes, because the query does not filter by mode, unlike the
        // statistical checks. A match whose ended_at is null does not count.
        auto n = select_int("SELECT count(*) FROM match_players mp JOIN matches m ON m.id = mp.match_id "
                            "WHERE mp.user_id = ?1 AND mp.abandoned = 1 AND m.ended_at >= ?2",
                            "stats: abandon count query failed", user, t - kAbandonWindow);
        if (!n) return std::unexpected(std::move(n.error()));
        const std::int64_t count = n->value_or(0);
        // Two abandons in the window pass, the third bans.
        if (count < kAbandonBan) continue;
        const std::string reason = fmt::format("repeat abandon: {} abandons in {} days", count, 7);
        auto banned = ban_unless_banned(user, reason);
        if (!banned) return std::unexpected(std::move(banned.error()));
        // No new ban was made, so the player is not reported to the caller again.
        if (!*banned) continue;
        auto entry = banned_entry(user, reason, true);
        if (!entry) return std::unexpected(std::move(entry.error()));
        bans.push_back(std::move(*entry));
    }
    return {};
}

Result<std::vector<AutoBan>> StatsDb::check_autobans(std::string_view mode) {
    // Taken once, so that all windows of this run are measured from the same moment.
    const std::int64_t t = now();
    std::vector<AutoBan> bans;
    auto latest = select_int("SELECT max(id) FROM matches WHERE mode = ?1", "stats: abandoner query failed", mode);
    if (!latest) return std::unexpected(std::move(latest.error()));
    // No match of the mode yet: nothing to check.
    if (!*latest || **latest == 0) return bans;
    const std::int64_t latest_match = **latest;
    // Runs before the statistical part, so that these bans are returned even when the history is
    // too short to go on.
    if (auto a = ban_repeat_abandoners(latest_match, t, bans); !a) return std::unexpected(std::move(a.error()));

    bool enforce = false;
    {
        auto s = bound("SELECT count(DISTINCT mp.user_id), count(*) FROM match_players mp "
                       "JOIN matches m ON m.id = mp.match_id WHERE m.mode = ?1 AND mp.won IS NOT NULL",
                       "stats: population query failed", mode);
        if (!s) return std::unexpected(std::move(s.error()));
        auto row = s->step();
        if (!row) return failed("stats: population query failed", row.error());
        // The row is tested before its columns are read. With 199 players and 10,000 rows this
        // stays false, since both minimums count.
        enforce = *row && s->column_int64(0) >= kEnforcePlayers && s->column_int64(1) >= kEnforceRows;
    }

    auto history = load_metric_rows(kHistoryRows, mode);
    if (!history) return std::unexpected(std::move(history.error()));
    if (history->size() < kHistoryMinimum) return bans;

    // Shared by all the metric calculations below, so the warning at the end gives one total for
    // the run.
    std::size_t non_finite = 0;
    std::array<std::vector<double>, kMetricCount> samples;
    for (const MetricRow& row : *history) {
        const SuspicionMetrics m = suspicion_metrics(row, &non_finite);
        for (std::size_t i = 0; i < kMetricCount; ++i) {
            // A row may lack some metrics, so the sample lists can differ in length. Leaving
            // absent values out keeps them from pulling the median down as zeros would.
            if (m[i]) samples[i].push_back(*m[i]);
        }
    }
    std::array<MetricBaseline, kMetricCount> baselines;
    // Median and scale are used rather than mean and deviation because a few extreme players
    // hardly move them. A baseline that is not valid is skipped wherever a score is divided by its
    // scale.
    for (std::size_t i = 0; i < kMetricCount; ++i) baselines[i] = median_mad(samples[i]);

    auto players = load_metric_rows(kLatestMatchRows, latest_match);
    if (!players) return std::unexpected(std::move(players.error()));
    for (const MetricRow& row : *players) {
        // Rage check on this match alone.
        const SuspicionMetrics m = suspicion_metrics(row, &non_finite);
        std::vector<double> zs;
        for (std::size_t i = 0; i < kMetricCount; ++i) {
            // With a median of 2 and a scale of 0.5, a value of 5 scores (5 - 2) / 0.5 = 6 and
            // just counts as a hit. Only high values count; a score of -6 does not.
            if (m[i] && baselines[i].valid) zs.push_back((*m[i] - baselines[i].median) / baselines[i].scale);
        }
        const auto hits = std::size_t(std::count_if(zs.begin(), zs.end(), [](double z) { return z >= kRageZ; }));
        // One or two extreme metrics can come from luck in a single match, so three are required.
        if (hits >= kRageHits) {
            const std::string verdict =
                fmt::format("rage verdict: {} metrics at robust-z \u2265 6 (zs: {})", hits, format_z_list(zs));
            // Stays false both when bans are not enforced and when no new ban was made. In either
            // case the verdict is recorded as a flag instead.
            bool banned_now = false;
            if (enforce) {
                // The stored reason carries the prefix, while the entry returned to the caller has
                // the bare verdict.
                auto banned = ban_unless_banned(row.user_id, "anticheat: " + verdict);
                if (!banned) return std::unexpected(std::move(banned.error()));
                banned_now = *banned;
            }
            if (banned_now) {
                auto entry = banned_entry(row.user_id, verdict, false);
                if (!entry) return std::unexpected(std::move(entry.error()));
                bans.push_back(std::move(*entry));
            } else if (auto f = flag_unless_recent(row.user_id, "rage_shadow", verdict, t - kRageShadowRepeat); !f) {
                return std::unexpected(std::move(f.error()));
            }
        }

        // Closet score over the player's recent matches of the mode.
        auto recent = load_metric_rows(kPlayerRecentRows, row.user_id, mode);
        if (!recent) return std::unexpected(std::move(recent.error()));
        // The query returns at most 20 rows, so the score always rests on 10 to 20 matches.
        if (recent->size() < kClosetMinimumRows) continue;
        // The counters are added up first and the metrics worked out once from the totals, rather
        // than averaged match by match.
        const SuspicionMetrics totals = suspicion_metrics(sum_metric_rows(*recent), &non_finite);
        double score = 0.0;
        for (std::size_t i = 0; i < kMetricCount; ++i) {
            if (!totals[i] || !baselines[i].valid) continue;
            const double z = (*totals[i] - baselines[i].median) / baselines[i].scale;
            // Each score is held between 0 and 6 before weighting. Being below the median earns no
            // credit, and one extreme metric cannot decide alone through sheer size: at a weight
            // of 1, a score of 9 adds 6 and a score of -2 adds nothing.
            score += kClosetWeights[i] * std::min(std::max(z, 0.0), kRageZ);
        }
        // This check only flags, it never bans, whether or not enforcement is on.
        if (score >= kClosetFlagScore) {
            if (auto f = flag_unless_recent(row.user_id, "closet",
                                            fmt::format("closet score {:.1f} over last {} matches", score,
                                                        recent->size()),
                                            t - kClosetRepeat);
                !f) {
                return std::unexpected(std::move(f.error()));
            }
        }
    }
    // Logged once at the end instead of per value, so a bad batch of rows does not flood the log.
    if (non_finite > 0) {
        quarn::log::warn("stats", "stats: {} metric values were not finite and counted as absent", non_finite);
    }
    return bans;
}

Result<std::string> StatsDb::suspicion() {
    const std::int64_t t = now();
    // Reporters are counted once each: five cheat reports from one player make 1. Retracted
    // reports are left out of the counts but not out of the choice of users, so someone can be
    // listed with zeros. The flag summary reads like "closet:2 rage_shadow:1".
    auto s = conn_.cached(
        "SELECT u.id, u.name, "
        "(SELECT count(DISTINCT r.reporter_user_id) FROM reports r WHERE r.target_user_id = u.id "
        "AND r.reason = 'cheat' AND r.retracted_ts IS NULL AND r.ts >= ?2) AS cheat, "
        "(SELECT count(DISTINCT r.reporter_user_id) FROM reports r WHERE r.target_user_id = u.id "
        "AND r.reason = 'toxic' AND r.retracted_ts IS NULL AND r.ts >= ?2) AS toxic, "
        "(SELECT group_concat(kind || ':' || n, ' ') FROM (SELECT f.kind AS kind, count(*) AS n FROM flags f "
        "WHERE f.user_id = u.id AND f.ts >= ?1 GROUP BY f.kind)) AS flag_summary "
        "FROM users u WHERE u.id IN (SELECT target_user_id FROM reports WHERE ts >= ?1 "
        "UNION SELECT user_id FROM flags WHERE ts >= ?1) "
        "ORDER BY cheat DESC, toxic DESC, u.id LIMIT 25");
    if (!s) return failed("stats: suspicion prepare failed", s.error());
    // The order follows the parameter numbers, not their place in the text: ?1 is the 14-day limit
    // and ?2 the 7-day one, although ?2 appears first.
    if (auto b = s->bind_all(t - kSuspicionWindow, t - kReportCountWindow); !b) {
        return failed("stats: suspicion query failed", b.error());
    }
    // The spacing matches the widths in suspicion_line, and the 7d and 14d labels are plain text.
    // Changing a width or a window means changing this line as well.
    std::string text = "user  name             cheat7d toxic7d flags(kind:count, 14d)\n";
    bool any = false;
    for (;;) {
        auto row = s->step();
        if (!row) return failed("stats: suspicion row failed", row.error());
        if (!*row) break;
        any = true;
        text += suspicion_line(s->column_int64(0), s->column_text(1), s->column_int64(2), s->column_int64(3),
                               s->column_text(4));
    }
    // Keeps the heading from standing alone, so that an empty result is not mistaken for a failed
    // one.
    if (!any) text += "(no reports or flags in the last 14 days)\n";
    return text;
}

}  // namespace stats
