// Map sessions, match records and map votes.
#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "stats/db_statements.hpp"

namespace stats {

namespace {

std::string_view close_text(SessionEndReason reason) {
    return reason == SessionEndReason::Quit ? "quit" : "map_change";
}

// Whole seconds of the duration, toward zero; negative or NaN give 0.
std::int64_t whole_seconds(float duration) {
    if (!(duration > 0.0f)) return 0;
    if (double(duration) >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(duration);
}

// Column order of the schema text; bound by name, so a migrated file whose
// added columns sit at the end takes the same statement.
constexpr const char* kInsertMatchPlayer =
    "INSERT INTO match_players (match_id, user_id, name, team, won, rounds_played, rounds_won, kills, deaths, "
    "assists, headshots, damage_dealt, utility_damage, shots_fired, shots_hit, flash_assists, enemies_flashed, "
    "team_flashes, plants, defuses, opening_kills, first_deaths, trade_kills, trade_deaths, bait_kills, "
    "weighted_kills, clutch_attempts, clutch_wins, clutch_1v1_att, clutch_1v2_att, clutch_1v3_att, "
    "clutch_1v4_att, clutch_1v5_att, clutch_1v1_won, clutch_1v2_won, clutch_1v3_won, clutch_1v4_won, "
    "clutch_1v5_won, kast_rounds, multi_2k, multi_3k, multi_4k, multi_5k, score, duration_secs, skill_rating, "
    "preaim_deg_sum, preaim_samples, crosshair_deg_sum, crosshair_samples, wallbang_kills, ttd_ms_sum, "
    "ttd_ms_sumsq, ttd_samples, ttd_offangle_ms_sum, ttd_offangle_ms_sumsq, ttd_offangle_samples, ttk_ms_sum, "
    "ttk_samples, flick_deg_sum, flick_deg_sumsq, flick_samples, big_flick_kills, shots_set, fast_stop_shots, "
    "shots_spray, hits_spray, occluded_ticks, wallaim_ticks, exposures, quick_repeeks, hits_head, hits_body, "
    "hits_limb, kills_while_blind, deaths_while_blind, silent_aim_shots, kills_through_smoke, strafe_flips, "
    "perfect_strafe_flips, bhop_jumps, perfect_bhop_jumps, yaw_move_frames, yaw_repeat_frames, peak_speed, "
    "speedy_ticks, flashes_thrown, smokes_thrown, molotovs_thrown, hes_thrown, weapon_stats, abandoned, "
    "awp_kills, deagle_kills, smg_kills, shotgun_kills, kill_isolation_sum, kill_isolation_kills) VALUES ("
    ":match_id, :user_id, :name, :team, :won, :rounds_played, :rounds_won, :kills, :deaths, :assists, "
    ":headshots, :damage_dealt, :utility_damage, :shots_fired, :shots_hit, :flash_assists, :enemies_flashed, "
    ":team_flashes, :plants, :defuses, :opening_kills, :first_deaths, :trade_kills, :trade_deaths, :bait_kills, "
    ":weighted_kills, :clutch_attempts, :clutch_wins, :clutch_1v1_att, :clutch_1v2_att, :clutch_1v3_att, "
    ":clutch_1v4_att, :clutch_1v5_att, :clutch_1v1_won, :clutch_1v2_won, :clutch_1v3_won, :clutch_1v4_won, "
    ":clutch_1v5_won, :kast_rounds, :multi_2k, :multi_3k, :multi_4k, :multi_5k, :score, :duration_secs, "
    ":skill_rating, :preaim_deg_sum, :preaim_samples, :crosshair_deg_sum, :crosshair_samples, :wallbang_kills, "
    ":ttd_ms_sum, :ttd_ms_sumsq, :ttd_samples, :ttd_offangle_ms_sum, :ttd_offangle_ms_sumsq, "
    ":ttd_offangle_samples, :ttk_ms_sum, :ttk_samples, :flick_deg_sum, :flick_deg_sumsq, :flick_samples, "
    ":big_flick_kills, :shots_set, :fast_stop_shots, :shots_spray, :hits_spray, :occluded_ticks, "
    ":wallaim_ticks, :exposures, :quick_repeeks, :hits_head, :hits_body, :hits_limb, :kills_while_blind, "
    ":deaths_while_blind, :silent_aim_shots, :kills_through_smoke, :strafe_flips, :perfect_strafe_flips, "
    ":bhop_jumps, :perfect_bhop_jumps, :yaw_move_frames, :yaw_repeat_frames, :peak_speed, :speedy_ticks, "
    ":flashes_thrown, :smokes_thrown, :molotovs_thrown, :hes_thrown, :weapon_stats, :abandoned, :awp_kills, "
    ":deagle_kills, :smg_kills, :shotgun_kills, :kill_isolation_sum, :kill_isolation_kills)";

// Binds every field of a row to the parameter of its name.
struct RowBinder {
    sql::Statement& statement;
    const std::string& client_id;
    sql::DbResult result{};
    std::string parameter{};

    int index_of(std::string_view name) {
        parameter.clear();
        parameter.push_back(':');
        parameter.append(name);
        const int index = statement.parameter_index(parameter.c_str());
        if (index == 0) quarn::invariant_failed("match_players insert has no parameter {}", parameter);
        return index;
    }

    template <class T>
    void field(std::string_view name, const T& value) {
        if (!result || name == "client_id") return;
        const int index = index_of(name);
        if constexpr (std::is_same_v<T, std::optional<bool>>) {
            result = value ? statement.bind(index, std::int64_t{*value}) : statement.bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            result = statement.bind(index, std::int64_t{value});
        } else if constexpr (std::is_floating_point_v<T>) {
            // SQLite would store a NaN as NULL and refuse the row.
            double v = double(value);
            if (!std::isfinite(v)) {
                quarn::log::warn("stats", "stats: match row of {}: {} is {}, stored as 0", client_id, name, v);
                v = 0.0;
            }
            result = statement.bind(index, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
            result = statement.bind(index, std::string_view(value));
        } else {
            result = statement.bind(index, std::int64_t{value});
        }
    }
};

}  // namespace

Result<void> StatsDb::close_session(std::int64_t session_id, SessionEndReason reason) {
    return execute("UPDATE map_sessions SET left_at = ?1, close_reason = ?2 WHERE id = ?3",
                   "stats: map_sessions close failed", now(), close_text(reason), session_id);
}

Result<void> StatsDb::on_session_start(const stats_event::SessionStart& e) {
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
    open_sessions_[e.client_id] = conn_.last_insert_rowid();
    return {};
}

Result<void> StatsDb::on_session_end(const stats_event::SessionEnd& e) {
    auto open = open_sessions_.extract(e.client_id);
    if (!open) return {};
    return close_session(open.mapped(), e.reason);
}

Result<void> StatsDb::on_match_record(stats_event::MatchRecord& e) {
    const std::int64_t ended_at = now();
    if (auto begun = conn_.exec("BEGIN DEFERRED"); !begun) return failed("stats: begin tx failed", begun.error());
    if (auto written = insert_match(e, ended_at); !written) {
        rollback_if_open();
        return written;
    }
    if (auto committed = conn_.exec("COMMIT"); !committed) {
        rollback_if_open();
        return failed("stats: commit failed", committed.error());
    }
    quarn::log::info("stats", "stats: recorded match on {} ({} player lines, {}-{})", e.map, e.rows.size(),
                     e.red_score, e.blue_score);
    return {};
}

Result<void> StatsDb::insert_match(stats_event::MatchRecord& e, std::int64_t now) {
    const std::int64_t started_at = now - whole_seconds(e.duration_secs);
    if (auto inserted = execute("INSERT INTO matches (map_name, mode, started_at, ended_at, red_score, blue_score, "
                                "winner) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                "stats: matches insert failed", e.map, e.mode, started_at, now, e.red_score,
                                e.blue_score, e.winner);
        !inserted) {
        return inserted;
    }
    const std::int64_t match_id = conn_.last_insert_rowid();

    for (std::size_t i = 0; i < e.rows.size(); ++i) {
        MatchPlayerRow& row = e.rows[i];
        if (auto user = execute("INSERT INTO users (client_id, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
                                "ON CONFLICT(client_id) DO NOTHING",
                                "stats: users insert failed", row.client_id, row.name, now);
            !user) {
            return user;
        }
        auto uid = select_int("SELECT id FROM users WHERE client_id = ?1", "stats: user id lookup failed",
                              row.client_id);
        if (!uid) return std::unexpected(std::move(uid.error()));
        if (!*uid) return failed("stats: user id lookup failed", "no users row for the client id");

        auto insert = conn_.cached(kInsertMatchPlayer);
        if (!insert) return failed("stats: match_players insert failed", insert.error());
        RowBinder binder{*insert, row.client_id};
        binder.result = insert->bind(binder.index_of("match_id"), match_id);
        if (binder.result) binder.result = insert->bind(binder.index_of("user_id"), **uid);
        row.describe(binder);
        if (!binder.result) return failed("stats: match_players insert failed", binder.result.error());
        if (auto ran = insert->run(); !ran) return failed("stats: match_players insert failed", ran.error());

        if (options_.match_row_written) options_.match_row_written(i + 1);
    }
    return {};
}

Result<void> StatsDb::on_vote_opened(const stats_event::VoteOpened& e) {
    if (auto inserted = execute("INSERT INTO map_votes (ts) VALUES (?1)", "stats: map_votes insert failed", now());
        !inserted) {
        return inserted;
    }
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
    return execute("DELETE FROM map_vote_casts WHERE vote_id = ?1 AND user_id = ?2 AND picked = ?3",
                   "stats: map_vote_casts delete failed", *open_vote_, *uid, e.map);
}

Result<void> StatsDb::on_vote_finalized(const stats_event::VoteFinalized& e) {
    const auto vote_id = std::exchange(open_vote_, std::nullopt);
    if (!vote_id) {
        return std::unexpected(
            StoreError{"stats: VoteFinalized with no open vote — server sent events out of order"});
    }
    return execute("UPDATE map_votes SET winner = ?1, total_votes = ?2 WHERE id = ?3",
                   "stats: map_votes finalize failed", e.winner, e.total, *vote_id);
}

}  // namespace stats
