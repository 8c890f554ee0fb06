#pragma once
// One player's statistics for one recorded match. Every field but client_id
// fills the match_players column and the named insert parameter of the same
// name; the description below is in insert order.
#include <cstdint>
#include <optional>
#include <string>

namespace stats {

struct MatchPlayerRow {
    // Selects (and if need be creates) the user; not stored in the row.
    std::string client_id;
    std::string name;
    // "red", "blue" or "spectator".
    std::string team;
    // Empty when the row is not a result (stored NULL, ignored by ratings).
    std::optional<bool> won;
    std::uint32_t rounds_played = 0;
    std::uint32_t rounds_won = 0;
    std::uint32_t kills = 0;
    std::uint32_t deaths = 0;
    std::uint32_t assists = 0;
    std::uint32_t headshots = 0;
    double damage_dealt = 0.0;
    double utility_damage = 0.0;
    std::uint32_t shots_fired = 0;
    std::uint32_t shots_hit = 0;
    std::uint32_t flash_assists = 0;
    std::uint32_t enemies_flashed = 0;
    std::uint32_t team_flashes = 0;
    std::uint32_t plants = 0;
    std::uint32_t defuses = 0;
    std::uint32_t opening_kills = 0;
    std::uint32_t first_deaths = 0;
    std::uint32_t trade_kills = 0;
    std::uint32_t trade_deaths = 0;
    std::uint32_t bait_kills = 0;
    float weighted_kills = 0.0f;
    std::uint32_t clutch_attempts = 0;
    std::uint32_t clutch_wins = 0;
    std::uint32_t clutch_1v1_att = 0;
    std::uint32_t clutch_1v2_att = 0;
    std::uint32_t clutch_1v3_att = 0;
    std::uint32_t clutch_1v4_att = 0;
    std::uint32_t clutch_1v5_att = 0;
    std::uint32_t clutch_1v1_won = 0;
    std::uint32_t clutch_1v2_won = 0;
    std::uint32_t clutch_1v3_won = 0;
    std::uint32_t clutch_1v4_won = 0;
    std::uint32_t clutch_1v5_won = 0;
    std::uint32_t kast_rounds = 0;
    std::uint32_t multi_2k = 0;
    std::uint32_t multi_3k = 0;
    std::uint32_t multi_4k = 0;
    std::uint32_t multi_5k = 0;
    float score = 0.0f;
    // The same in every row of a match.
    float duration_secs = 0.0f;
    float skill_rating = 0.0f;
    double preaim_deg_sum = 0.0;
    std::uint32_t preaim_samples = 0;
    double crosshair_deg_sum = 0.0;
    std::uint32_t crosshair_samples = 0;
    std::uint32_t wallbang_kills = 0;
    double ttd_ms_sum = 0.0;
    double ttd_ms_sumsq = 0.0;
    std::uint32_t ttd_samples = 0;
    double ttd_offangle_ms_sum = 0.0;
    double ttd_offangle_ms_sumsq = 0.0;
    std::uint32_t ttd_offangle_samples = 0;
    double ttk_ms_sum = 0.0;
    std::uint32_t ttk_samples = 0;
    double flick_deg_sum = 0.0;
    double flick_deg_sumsq = 0.0;
    std::uint32_t flick_samples = 0;
    std::uint32_t big_flick_kills = 0;
    std::uint32_t shots_set = 0;
    std::uint32_t fast_stop_shots = 0;
    std::uint32_t shots_spray = 0;
    std::uint32_t hits_spray = 0;
    std::uint32_t occluded_ticks = 0;
    std::uint32_t wallaim_ticks = 0;
    std::uint32_t exposures = 0;
    std::uint32_t quick_repeeks = 0;
    std::uint32_t hits_head = 0;
    std::uint32_t hits_body = 0;
    std::uint32_t hits_limb = 0;
    std::uint32_t kills_while_blind = 0;
    std::uint32_t deaths_while_blind = 0;
    std::uint32_t silent_aim_shots = 0;
    std::uint32_t kills_through_smoke = 0;
    std::uint32_t strafe_flips = 0;
    std::uint32_t perfect_strafe_flips = 0;
    std::uint32_t bhop_jumps = 0;
    std::uint32_t perfect_bhop_jumps = 0;
    std::uint32_t yaw_move_frames = 0;
    std::uint32_t yaw_repeat_frames = 0;
    float peak_speed = 0.0f;
    std::uint32_t speedy_ticks = 0;
    std::uint32_t flashes_thrown = 0;
    std::uint32_t smokes_thrown = 0;
    std::uint32_t molotovs_thrown = 0;
    std::uint32_t hes_thrown = 0;
    // JSON text, stored unchanged.
    std::string weapon_stats = "{}";
    bool abandoned = false;
    std::uint32_t sniper_kills = 0;
    std::uint32_t big_pistol_kills = 0;
    std::uint32_t smg_kills = 0;
    std::uint32_t shotgun_kills = 0;
    double kill_isolation_sum = 0.0;
    std::uint32_t kill_isolation_kills = 0;

    template <class V>
    void describe(V& v) {
        v.field("client_id", client_id);
        v.field("name", name);
        v.field("team", team);
        v.field("won", won);
        v.field("rounds_played", rounds_played);
        v.field("rounds_won", rounds_won);
        v.field("kills", kills);
        v.field("deaths", deaths);
        v.field("assists", assists);
        v.field("headshots", headshots);
        v.field("damage_dealt", damage_dealt);
        v.field("utility_damage", utility_damage);
        v.field("shots_fired", shots_fired);
        v.field("shots_hit", shots_hit);
        v.field("flash_assists", flash_assists);
        v.field("enemies_flashed", enemies_flashed);
        v.field("team_flashes", team_flashes);
        v.field("plants", plants);
        v.field("defuses", defuses);
        v.field("opening_kills", opening_kills);
        v.field("first_deaths", first_deaths);
        v.field("trade_kills", trade_kills);
        v.field("trade_deaths", trade_deaths);
        v.field("bait_kills", bait_kills);
        v.field("weighted_kills", weighted_kills);
        v.field("clutch_attempts", clutch_attempts);
        v.field("clutch_wins", clutch_wins);
        v.field("clutch_1v1_att", clutch_1v1_att);
        v.field("clutch_1v2_att", clutch_1v2_att);
        v.field("clutch_1v3_att", clutch_1v3_att);
        v.field("clutch_1v4_att", clutch_1v4_att);
        v.field("clutch_1v5_att", clutch_1v5_att);
        v.field("clutch_1v1_won", clutch_1v1_won);
        v.field("clutch_1v2_won", clutch_1v2_won);
        v.field("clutch_1v3_won", clutch_1v3_won);
        v.field("clutch_1v4_won", clutch_1v4_won);
        v.field("clutch_1v5_won", clutch_1v5_won);
        v.field("kast_rounds", kast_rounds);
        v.field("multi_2k", multi_2k);
        v.field("multi_3k", multi_3k);
        v.field("multi_4k", multi_4k);
        v.field("multi_5k", multi_5k);
        v.field("score", score);
        v.field("duration_secs", duration_secs);
        v.field("skill_rating", skill_rating);
        v.field("preaim_deg_sum", preaim_deg_sum);
        v.field("preaim_samples", preaim_samples);
        v.field("crosshair_deg_sum", crosshair_deg_sum);
        v.field("crosshair_samples", crosshair_samples);
        v.field("wallbang_kills", wallbang_kills);
        v.field("ttd_ms_sum", ttd_ms_sum);
        v.field("ttd_ms_sumsq", ttd_ms_sumsq);
        v.field("ttd_samples", ttd_samples);
        v.field("ttd_offangle_ms_sum", ttd_offangle_ms_sum);
        v.field("ttd_offangle_ms_sumsq", ttd_offangle_ms_sumsq);
        v.field("ttd_offangle_samples", ttd_offangle_samples);
        v.field("ttk_ms_sum", ttk_ms_sum);
        v.field("ttk_samples", ttk_samples);
        v.field("flick_deg_sum", flick_deg_sum);
        v.field("flick_deg_sumsq", flick_deg_sumsq);
        v.field("flick_samples", flick_samples);
        v.field("big_flick_kills", big_flick_kills);
        v.field("shots_set", shots_set);
        v.field("fast_stop_shots", fast_stop_shots);
        v.field("shots_spray", shots_spray);
        v.field("hits_spray", hits_spray);
        v.field("occluded_ticks", occluded_ticks);
        v.field("wallaim_ticks", wallaim_ticks);
        v.field("exposures", exposures);
        v.field("quick_repeeks", quick_repeeks);
        v.field("hits_head", hits_head);
        v.field("hits_body", hits_body);
        v.field("hits_limb", hits_limb);
        v.field("kills_while_blind", kills_while_blind);
        v.field("deaths_while_blind", deaths_while_blind);
        v.field("silent_aim_shots", silent_aim_shots);
        v.field("kills_through_smoke", kills_through_smoke);
        v.field("strafe_flips", strafe_flips);
        v.field("perfect_strafe_flips", perfect_strafe_flips);
        v.field("bhop_jumps", bhop_jumps);
        v.field("perfect_bhop_jumps", perfect_bhop_jumps);
        v.field("yaw_move_frames", yaw_move_frames);
        v.field("yaw_repeat_frames", yaw_repeat_frames);
        v.field("peak_speed", peak_speed);
        v.field("speedy_ticks", speedy_ticks);
        v.field("flashes_thrown", flashes_thrown);
        v.field("smokes_thrown", smokes_thrown);
        v.field("molotovs_thrown", molotovs_thrown);
        v.field("hes_thrown", hes_thrown);
        v.field("weapon_stats", weapon_stats);
        v.field("abandoned", abandoned);
        v.field("sniper_kills", sniper_kills);
        v.field("big_pistol_kills", big_pistol_kills);
        v.field("smg_kills", smg_kills);
        v.field("shotgun_kills", shotgun_kills);
        v.field("kill_isolation_sum", kill_isolation_sum);
        v.field("kill_isolation_kills", kill_isolation_kills);
    }
    bool operator==(const MatchPlayerRow&) const = default;
};

}  // namespace stats
