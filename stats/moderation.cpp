// Scoreboard reports, kick votes and the moderation flags they raise.
#include <algorithm>

#include "foundation/log/log.hpp"
#include "stats/db_statements.hpp"

namespace stats {

namespace {

// Seven days: 7 * 86400 = 604800. The ban reasons and flag details below spell out "7d" by hand,
// so a new value here needs new texts there too. The bound is inclusive, because the queries test
// ts >= now minus this.
constexpr std::int64_t kThresholdWindowSecs = 604800;
// One day. A flag younger than this holds back another of the same kind for the same user.
constexpr std::int64_t kFlagRepeat = 86400;
// The thresholds are compared with >=, so the eighth distinct reporter already triggers the ban.
constexpr std::uint32_t kToxicBan = 8;
constexpr std::uint32_t kCheatFlag = 5;
// Each abuse pair needs its flag value below its ban value. With 12 and 25, a reporter with 12 to
// 24 distinct targets is flagged and one with 25 is banned.
constexpr std::uint32_t kReportAbuseFlag = 12;
constexpr std::uint32_t kReportAbuseBan = 25;
constexpr std::uint32_t kKickAbuseFlag = 8;
constexpr std::uint32_t kKickAbuseBan = 15;

// These strings are stored in reports.reason, and reporter_mask_for searches for the same two
// literals. Renaming one means changing both places and the stored rows. Whatever is not Toxic is
// stored as "cheat".
std::string_view reason_text(ReportReason reason) { return reason == ReportReason::Toxic ? "toxic" : "cheat"; }

std::uint32_t as_count(const std::optional<std::int64_t>& v) { return saturated_u32(v.value_or(0)); }

}  // namespace

// Counts people, not rows: someone with several matching reports on the target adds one. Retracted
// reports drop out at once, old ones when ts falls below since.
Result<std::uint32_t> StatsDb::active_report_count(std::int64_t target, std::string_view reason, std::int64_t since) {
    auto n = select_int("SELECT count(DISTINCT reporter_user_id) FROM reports WHERE target_user_id = ?1 "
                        "AND reason = ?2 AND ts >= ?3 AND retracted_ts IS NULL",
                        "stats: report count failed", target, reason, since);
    if (!n) return std::unexpected(std::move(n.error()));
    return as_count(*n);
}

// Bit 0 stands for "cheat" and bit 1 for "toxic", so 3 means both are active. The list order fixes
// the bits; a new reason has to go at the end or the existing bits change meaning.
Result<std::uint8_t> StatsDb::reporter_mask_for(std::int64_t reporter, std::int64_t target, std::int64_t since) {
    std::uint8_t mask = 0;
    std::uint8_t bit = 1;
    for (std::string_view reason : {"cheat", "toxic"}) {
        auto found = select_int("SELECT EXISTS (SELECT 1 FROM reports WHERE reporter_user_id = ?1 AND "
                                "target_user_id = ?2 AND reason = ?3 AND ts >= ?4 AND retracted_ts IS NULL)",
                                "stats: reporter mask query failed", reporter, target, reason, since);
        if (!found) return std::unexpected(std::move(found.error()));
        if (found->value_or(0) != 0) mask |= bit;
        bit <<= 1;
    }
    return mask;
}

Result<std::uint8_t> StatsDb::report_mask(std::string_view reporter, std::string_view target) {
    // Looks only; a missing user or a failed lookup answers 0.
    auto reporter_id = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: user lookup failed", reporter);
    auto target_id = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: user lookup failed", target);
    if (!reporter_id || !*reporter_id || !target_id || !*target_id) return std::uint8_t{0};
    // From here a failure does reach the caller: only the two user lookups turn errors into 0.
    return reporter_mask_for(**reporter_id, **target_id, now() - kThresholdWindowSecs);
}

Result<bool> StatsDb::has_recent_flag(std::int64_t user, std::string_view kind, std::int64_t since) {
    auto found = select_int("SELECT EXISTS (SELECT 1 FROM flags WHERE user_id = ?1 AND kind = ?2 AND ts >= ?3)",
                            "stats: flag lookup failed", user, kind, since);
    if (!found) return std::unexpected(std::move(found.error()));
    return found->value_or(0) != 0;
}

Result<void> StatsDb::insert_flag(std::int64_t user, std::string_view kind, std::string_view detail) {
    if (auto inserted = execute("INSERT INTO flags (user_id, kind, detail, ts) VALUES (?1, ?2, ?3, ?4)",
                                "stats: flags insert failed", user, kind, detail, now());
        !inserted) {
        return inserted;
    }
    // Logged only after the insert succeeded, so the log names no flag that the table lacks.
    quarn::log::warn("stats", "stats: FLAG user {} [{}] {}", user, kind, detail);
    return {};
}

// A suppressed flag leaves the earlier row untouched. If the count grows from 12 to 20 within a
// day, the stored detail still says 12.
Result<void> StatsDb::flag_unless_recent(std::int64_t user, std::string_view kind, std::string_view detail,
                                         std::int64_t since) {
    auto recent = has_recent_flag(user, kind, since);
    if (!recent) return std::unexpected(std::move(recent.error()));
    if (*recent) return {};
    return insert_flag(user, kind, detail);
}

// True means that this call made the ban. False means the user was banned before, which is no
// error, so the verdict fields built from it announce new bans only.
Result<bool> StatsDb::ban_unless_banned(std::int64_t user, std::string_view reason) {
    auto banned = user_has_ban(user);
    if (!banned) return std::unexpected(std::move(banned.error()));
    if (*banned) return false;
    if (auto b = ban_user(user, reason); !b) return std::unexpected(std::move(b.error()));
    return true;
}

// Order matters: the report is written or retracted first, then the counts that judge target and
// reporter are read, and the mask comes last, so the verdict reflects this request.
Result<ReportVerdict> StatsDb::report(const request::Report& r) {
    auto reporter = user_id(r.reporter);
    if (!reporter) return std::unexpected(std::move(reporter.error()));
    auto target = user_id(r.target);
    if (!target) return std::unexpected(std::move(target.error()));
    // A single clock reading serves the whole call, so the row's ts and the window bounds are
    // measured from the same instant.
    const std::int64_t t = now();
    const std::int64_t window_start = t - kThresholdWindowSecs;
    const std::string_view reason = reason_text(r.reason);
    ReportVerdict verdict;

    if (!r.active) {
        // Retracting stamps the row instead of deleting it. It leaves the target's count but still
        // counts towards the reporter's distinct targets below.
        if (auto retracted = execute("UPDATE reports SET retracted_ts = ?1 WHERE reporter_user_id = ?2 AND "
                                     "target_user_id = ?3 AND reason = ?4 AND ts >= ?5 AND retracted_ts IS NULL",
                                     "stats: report retract failed", t, *reporter, *target, reason, window_start);
            !retracted) {
            return std::unexpected(std::move(retracted.error()));
        }
    } else {
        // This also matches a report that is still active, and then only renews its ts. Reported
        // on day 0 and again on day 6, it stays in the window until day 13 and remains one row.
        if (auto reactivated = execute("UPDATE reports SET retracted_ts = NULL, ts = ?1 WHERE reporter_user_id = ?2 "
                                       "AND target_user_id = ?3 AND reason = ?4 AND ts >= ?5",
                                       "stats: report reactivate failed", t, *reporter, *target, reason, window_start);
            !reactivated) {
            return std::unexpected(std::move(reactivated.error()));
        }
        // changes() speaks of the latest write on the connection, so no other statement may come
        // between the UPDATE and this test. Zero means the window held no row to revive.
        if (conn_.changes() == 0) {
            if (auto inserted = execute("INSERT INTO reports (reporter_user_id, target_user_id, reason, ts) "
                                        "VALUES (?1, ?2, ?3, ?4)",
                                        "stats: reports insert failed", *reporter, *target, reason, t);
                !inserted) {
                return std::unexpected(std::move(inserted.error()));
            }
        }
    }

    auto count = active_report_count(*target, reason, window_start);
    if (!count) return std::unexpected(std::move(count.error()));
    verdict.distinct_reporters = *count;

    // Retracting never bans or flags anyone; it goes straight to the mask.
    if (r.active) {
        if (r.reason == ReportReason::Toxic && *count >= kToxicBan) {
            auto banned = ban_unless_banned(
                *target, fmt::format("community: sustained toxicity reports ({} distinct reporters in 7d)", *count));
            if (!banned) return std::unexpected(std::move(banned.error()));
            verdict.target_banned = *banned;
        } else if (r.reason == ReportReason::Cheating && *count >= kCheatFlag) {
            if (auto f = flag_unless_recent(*target, "cheat_reports",
                                            fmt::format("{} distinct cheat reporters in 7d", *count), t - kFlagRepeat);
                !f) {
                return std::unexpected(std::move(f.error()));
            }
        }

        // There is no filter on retracted_ts or reason. Reporting, retracting and reporting the
        // same target again still counts as one target, and so do reports for both reasons.
        auto targets = select_int("SELECT count(DISTINCT target_user_id) FROM reports WHERE reporter_user_id = ?1 "
                                  "AND ts >= ?2",
                                  "stats: reporter-abuse count failed", *reporter, window_start);
        if (!targets) return std::unexpected(std::move(targets.error()));
        const std::uint32_t distinct_targets = as_count(*targets);
        if (distinct_targets >= kReportAbuseBan) {
            auto banned = ban_unless_banned(
                *reporter,
                fmt::format("community: report abuse ({} distinct targets reported in 7d)", distinct_targets));
            if (!banned) return std::unexpected(std::move(banned.error()));
            verdict.reporter_banned = *banned;
        }
        // reporter_banned is also false when the ban already existed, so a reporter banned earlier
        // can still be flagged here, at most once per kFlagRepeat.
        if (!verdict.reporter_banned && distinct_targets >= kReportAbuseFlag) {
            if (auto f = flag_unless_recent(*reporter, "report_abuse",
                                            fmt::format("{} distinct targets reported in 7d", distinct_targets),
                                            t - kFlagRepeat);
                !f) {
                return std::unexpected(std::move(f.error()));
            }
        }
    }

    auto mask = reporter_mask_for(*reporter, *target, window_start);
    if (!mask) return std::unexpected(std::move(mask.error()));
    verdict.reporter_mask = *mask;
    return verdict;
}

Result<KickVoteVerdict> StatsDb::kick_vote(const request::KickVote& r) {
    auto voter = user_id(r.voter);
    if (!voter) return std::unexpected(std::move(voter.error()));
    auto target = user_id(r.target);
    if (!target) return std::unexpected(std::move(target.error()));
    const std::int64_t t = now();
    const std::int64_t window_start = t - kThresholdWindowSecs;

    // A repeated vote against the same target within the window is not stored and, unlike a
    // report, does not renew ts. A vote from day 0 expires after day 7 even if it was repeated on
    // day 6.
    auto existing = select_int("SELECT EXISTS (SELECT 1 FROM kick_votes WHERE voter_user_id = ?1 AND "
                               "target_user_id = ?2 AND ts >= ?3)",
                               "stats: kick-vote dedup query failed", *voter, *target, window_start);
    if (!existing) return std::unexpected(std::move(existing.error()));
    if (existing->value_or(0) == 0) {
        if (auto inserted = execute("INSERT INTO kick_votes (voter_user_id, target_user_id, ts) VALUES (?1, ?2, ?3)",
                                    "stats: kick_votes insert failed", *voter, *target, t);
            !inserted) {
            return std::unexpected(std::move(inserted.error()));
        }
    }
    // Runs after the insert, so the current vote is included: the fifteenth distinct target bans
    // the voter in the same call.
    auto targets = select_int("SELECT count(DISTINCT target_user_id) FROM kick_votes WHERE voter_user_id = ?1 "
                              "AND ts >= ?2",
                              "stats: kick-vote abuse count failed", *voter, window_start);
    if (!targets) return std::unexpected(std::move(targets.error()));
    KickVoteVerdict verdict{.distinct_targets = as_count(*targets)};
    if (verdict.distinct_targets >= kKickAbuseBan) {
        auto banned = ban_unless_banned(
            *voter,
            fmt::format("community: vote-kick abuse ({} distinct targets kick-voted in 7d)", verdict.distinct_targets));
        if (!banned) return std::unexpected(std::move(banned.error()));
        verdict.voter_banned = *banned;
    }
    // With 8 to 14 targets only this branch applies. At 15 or more it is skipped when the ban was
    // made just now.
    if (!verdict.voter_banned && verdict.distinct_targets >= kKickAbuseFlag) {
        if (auto f = flag_unless_recent(*voter, "kickvote_abuse",
                                        fmt::format("{} distinct targets kick-voted in 7d", verdict.distinct_targets),
                                        t - kFlagRepeat);
            !f) {
            return std::unexpected(std::move(f.error()));
        }
    }
    return verdict;
}

}  // namespace stats
