#include "stats/match_player_insert.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace stats {

namespace {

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
    "sniper_kills, big_pistol_kills, smg_kills, shotgun_kills, kill_isolation_sum, kill_isolation_kills) VALUES ("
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
    ":flashes_thrown, :smokes_thrown, :molotovs_thrown, :hes_thrown, :weapon_stats, :abandoned, :sniper_kills, "
    ":big_pistol_kills, :smg_kills, :shotgun_kills, :kill_isolation_sum, :kill_isolation_kills)";

// Binds every field of a row to the parameter of its name.
struct RowBinder {
    sql::Statement& statement;
    const std::string& client_id;
    sql::DbResult result{};

    // Parameters are numbered in the order of the insert text, which is the
    // order of the description; each is checked against its name.
    int next = 0;

    int index_of(std::string_view name) {
        const int index = ++next;
        const std::string_view actual = statement.parameter_name(index);
        if (actual.size() != name.size() + 1 || actual.substr(1) != name) {
            quarn::invariant_failed("match_players insert parameter {} is {}, expected :{}", index, actual, name);
        }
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

sql::DbResult insert_match_player(sql::Connection& conn, std::int64_t match_id, std::int64_t user_id,
                                  MatchPlayerRow& row) {
    auto insert = conn.cached(kInsertMatchPlayer);
    if (!insert) return std::unexpected(std::move(insert.error()));
    RowBinder binder{*insert, row.client_id};
    binder.result = insert->bind(binder.index_of("match_id"), match_id);
    if (binder.result) binder.result = insert->bind(binder.index_of("user_id"), user_id);
    row.describe(binder);
    if (!binder.result) return binder.result;
    return insert->run();
}

}  // namespace stats
