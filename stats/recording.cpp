// Map sessions, match records and map votes.
#include <cmath>

#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "stats/db_statements.hpp"
#include "stats/match_player_insert.hpp"

namespace stats {

namespace {

// Every reason other than Quit is stored as "map_change".
std::string_view close_text(SessionEndReason reason) {
    return reason == SessionEndReason::Quit ? "quit" : "map_change";
}

// Whole seconds of the duration, toward zero; negative or NaN give 0.
std::int64_t whole_seconds(float duration) {
    // Written as a negated test so that NaN lands here too: every comparison with NaN is false.
    if (!(duration > 0.0f)) return 0;
    // As a double this literal rounds to 2^63, the first value an int64 cannot hold; casting it or
    // infinity would be undefined, so both give the maximum.
    if (double(duration) >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(duration);
}

}  // namespace

Result<void> StatsDb::close_session(std::int64_t session_id, SessionEndReason reason) {
    return execute("UPDATE map_sessions SET left_at = ?1, close_reason = ?2 WHERE id = ?3",
                   "stats: map_sessions close failed", now(), close_text(reason), session_id);
}

Result<void> StatsDb::on_session_start(const stats_event::SessionStart& e) {
    // A client that starts again without an end has its earlier session closed as quit first, so
    // open_sessions_ holds at most one row id per client. extract takes the entry out before the
    // UPDATE runs, so it is gone even when the close fails.
    if (auto open = open_sessions_.extract(e.client_id)) {
        if (auto closed = close_session(open.mapped(), SessionEndReason::Quit); !closed) return closed;
    }
    auto uid = user_id(e.client_id);
    if (!uid) return std::unexpected(std::move(uid.error()));
    if (auto inserted = execute("INSERT INTO map_sessions (user_id, map_name, joined_at) VALUES (?1, ?2, ?3)",
                                "stats: map_sessions insert failed", *uid, e.map, now());
        !inserted) {
        return inserted;
    }
    // Read right after the insert, since a later insert on the connection would replace the id.
    open_sessions_[e.client_id] = conn_.last_insert_rowid();
    return {};
}

Result<void> StatsDb::on_session_end(const stats_event::SessionEnd& e) {
    auto open = open_sessions_.extract(e.client_id);
    // An end for a client with no open session counts as success and writes nothing.
    if (!open) return {};
    return close_session(open.mapped(), e.reason);
}

// Writes the match and its player rows in one transaction, then feeds the rank index of the mode.
// An error on any row undoes the whole match.
Result<void> StatsDb::on_match_record(stats_event::MatchRecord& e) {
    // The clock is read once, so the match row, new users and the rank index carry the same time.
    const std::int64_t ended_at = now();
    if (auto begun = conn_.exec("BEGIN DEFERRED"); !begun) return failed("stats: begin tx failed", begun.error());
    std::int64_t match_id = 0;
    std::vector<RatedRow> rated;
    if (auto written = insert_match(e, ended_at, match_id, rated); !written) {
        rollback_if_open();
        return written;
    }
    if (auto committed = conn_.exec("COMMIT"); !committed) {
        rollback_if_open();
        return failed("stats: commit failed", committed.error());
    }
    // Only after the commit, so a match that was rolled back never counts towards a rank. A mode
    // with no index in memory is passed over.
    if (auto index = rank_indexes_.find(e.mode); index != rank_indexes_.end()) {
        for (const RatedRow& r : rated) index->second.add(r.user_id, r.bot_like, match_id, ended_at, r.rating);
    }
    quarn::log::info("stats", "stats: recorded match on {} ({} player lines, {}-{})", e.map, e.rows.size(),
                     e.red_score, e.blue_score);
    return {};
}

// Needs the caller's open transaction, as it returns on the first error with earlier rows already
// written. match_id and rated are complete only on success.
Result<void> StatsDb::insert_match(stats_event::MatchRecord& e, std::int64_t now, std::int64_t& match_id,
                                   std::vector<RatedRow>& rated) {
    // With now 1000 and a duration of 90.7 the match started at 910; a negative or NaN duration
    // makes start and end equal.
    const std::int64_t started_at = now - whole_seconds(e.duration_secs);
    if (auto inserted = execute("INSERT INTO matches (map_name, mode, started_at, ended_at, red_score, blue_score, "
                                "winner) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                "stats: matches insert failed", e.map, e.mode, started_at, now, e.red_score,
                                e.blue_score, e.winner);
        !inserted) {
        return inserted;
    }
    // Must be taken before the loop, whose inserts change the last row id.
    match_id = conn_.last_insert_rowid();

    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        MatchPlayerRow& row = e.rows[i];
        // A known client keeps its stored name and times; a new one gets now as both first_seen
        // and last_seen.
        if (auto user = execute("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
                                "ON CONFLICT(client_id) DO NOTHING",
                                "stats: users insert failed", row.client_id, row.name, now);
            !user) {
            return user;
        }
        // Looked up by client id because an insert skipped on conflict leaves last_insert_rowid at
        // some earlier row.
        auto uid = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: user id lookup failed",
                              row.client_id);
        if (!uid) return std::unexpected(std::move(uid.error()));
        if (!*uid) return failed("stats: user id lookup failed", "no users row for the client id");

        if (auto inserted = insert_match_player(conn_, match_id, **uid, row); !inserted) {
            return failed("stats: match_players insert failed", inserted.error());
        }
                // As stored: a non-finite rating is written as 0.
        if (row.won) {
            // Kept finite because one NaN would make the mean of the player's whole window NaN,
            // which decayed_rating turns into 0.
            rated.push_back(
                RatedRow{**uid, bot_like(row.client_id), std::isfinite(row.skill_rating) ? row.skill_rating : 0.0f});
        }

        // Runs inside the open transaction, with the count of rows written so far, starting at 1.
        if (options_.match_row_written) options_.match_row_written(i + 1);
    }
    return {};
}

Result<void> StatsDb::on_vote_opened(const stats_event::VoteOpened& e) {
    if (auto inserted = execute("INSERT INTO map_votes (ts) VALUES (?1)", "stats: map_votes insert failed", now());
        !inserted) {
        return inserted;
    }
    // Saved before the option inserts move the last row id.
    const std::int64_t vote_id = conn_.last_insert_rowid();
    for (const auto& map : e.options) {
        if (auto option = execute("INSERT INTO map_vote_options (vote_id, map_name) VALUES (?1, ?2)",
                                  "stats: map_vote_options insert failed", vote_id, map);
            !option) {
            // The vote row stands; later casts still find it.
            open_vote_ = vote_id;
            return option;
        }
    }
    open_vote_ = vote_id;
    return {};
}

Result<void> StatsDb::on_vote_cast(const stats_event::VoteCast& e) {
    if (!open_vote_) {
        return std::unexpected(StoreError{"stats: VoteCast with no open vote — server sent events out of order"});
    }
    auto uid = user_id(e.client_id);
    if (!uid) return std::unexpected(std::move(uid.error()));
    if (e.approve) {
        return execute("INSERT INTO map_vote_casts (vote_id, user_id, picked) VALUES (?1, ?2, ?3) "
                       "ON CONFLICT DO NOTHING",
                       "stats: map_vote_casts insert failed", *open_vote_, *uid, e.map);
    }
    // Removes the approval of this map alone; the player's picks of other maps in the same vote
    // stay.
    return execute("DELETE FROM map_vote_casts WHERE vote_id = ?1 AND user_id = ?2 AND picked = ?3",
                   "stats: map_vote_casts delete failed", *open_vote_, *uid, e.map);
}

Result<void> StatsDb::on_vote_finalized(const stats_event::VoteFinalized& e) {
    // The vote is closed before the UPDATE, so even if that fails, later casts are refused until
    // another vote opens.
    const auto vote_id = std::exchange(open_vote_, std::nullopt);
    if (!vote_id) {
        return std::unexpected(
            StoreError{"stats: VoteFinalized with no open vote — server sent events out of order"});
    }
    return execute("UPDATE map_votes SET winner = ?1, total_votes = ?2 WHERE id = ?3",
                   "stats: map_votes finalize failed", e.winner, e.total, *vote_id);
}

}  // namespace stats
