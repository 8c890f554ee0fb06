#include "client/test_scenarios/registry.hpp"

#include "client/test_scenarios/bots.hpp"
#include "client/test_scenarios/grenades.hpp"
#include "client/test_scenarios/ragdoll.hpp"

namespace client {
namespace {

namespace ts = test_scenarios;
using namespace ts;

constexpr ScenarioEntry kEntries[] = {
    {"step_up_0375", nullptr},  // movement
    {"stairs_climb", nullptr},  // movement
    {"walk_forward", nullptr},  // movement
    {"walk_backward", nullptr},  // movement
    {"strafe_left", nullptr},  // movement
    {"strafe_right", nullptr},  // movement
    {"diagonal_no_speedboost", nullptr},  // movement
    {"wall_graze_speed", nullptr},  // movement
    {"friction_deceleration", nullptr},  // movement
    {"crouch_speed_limit", nullptr},  // movement
    {"basic_jump", nullptr},  // movement
    {"jump_preserves_momentum", nullptr},  // movement
    {"jump_requires_release", nullptr},  // movement
    {"bhop_forward", nullptr},  // movement
    {"spread_ring_showcase", nullptr},  // anim
    {"bhop_into_wall", nullptr},  // movement
    {"bhop_speed_cap", nullptr},  // movement
    {"bhop_chain_reset", nullptr},  // movement
    {"weight_walk_slowdown", nullptr},  // movement
    {"weight_bhop_window_shrinks", nullptr},  // movement
    {"primary_trade_in", nullptr},  // combat
    {"spawn_idle", nullptr},  // match_flow
    {"report_flow_reporter", nullptr},  // misc
    {"report_flow_target", nullptr},  // misc
    {"slur_spam_offender", nullptr},  // misc
    {"slur_ban_observer", nullptr},  // misc
    {"community_toxic_subject", nullptr},  // misc
    {"community_toxic_reporter", nullptr},  // misc
    {"report_abuse_offender", nullptr},  // misc
    {"report_abuse_witness", nullptr},  // misc
    {"vote_kick_target", nullptr},  // misc
    {"vote_kick_voter", nullptr},  // misc
    {"kick_vote_withdraw_target", nullptr},  // misc
    {"kick_vote_withdraw_voter", nullptr},  // misc
    {"coordinated_kick_offender", nullptr},  // misc
    {"coordinated_kick_witness", nullptr},  // misc
    {"link_spam_offender", nullptr},  // misc
    {"link_spam_ban_observer", nullptr},  // misc
    {"flood_offender", nullptr},  // misc
    {"flood_ban_observer", nullptr},  // misc
    {"warmup_indefinite", nullptr},  // match_flow
    {"warmup_respawn_after_suicide", ts::grenades::warmup_respawn_after_suicide},  // grenades
    {"gravity_fall", nullptr},  // movement
    {"ground_detection", nullptr},  // match_flow
    {"ammo_depletes", nullptr},  // misc
    {"cannot_fire_empty", nullptr},  // combat
    {"dual_load_offhand_fire", nullptr},  // dual_wield
    {"offhand_select_stays_single", nullptr},  // dual_wield
    {"dual_pistols_fire", nullptr},  // dual_wield
    {"drop_gun_tap", nullptr},  // dual_wield
    {"drop_pickup_swap", nullptr},  // dual_wield
    {"drop_pickup_grenade", nullptr},  // dual_wield
    {"auto_pickup_walkover", nullptr},  // dual_wield
    {"auto_pickup_grenade", nullptr},  // dual_wield
    {"dual_toss_reload", nullptr},  // dual_wield
    {"offhand_buy_alt", nullptr},  // dual_wield
    {"offhand_buy_knife_out", nullptr},  // dual_wield
    {"drop_chord_hands", nullptr},  // dual_wield
    {"drop_main_keeps_offhand", nullptr},  // dual_wield
    {"pickup_left_hand", nullptr},  // dual_wield
    {"pickup_right_hand", nullptr},  // dual_wield
    {"dual_toss_reload_manual", nullptr},  // dual_wield
    {"dual_reload_knife_main", nullptr},  // dual_wield
    {"offhand_knife_gun", nullptr},  // dual_wield
    {"kamikaze_nade_cook", nullptr},  // dual_wield
    {"dual_he_kamikaze_bhop", nullptr},  // dual_wield
    {"dual_smoke_throw_apart", nullptr},  // dual_wield
    {"death_drops_guns", nullptr},  // dual_wield
    {"collision_damage_threshold", nullptr},  // combat
    {"corner_wedge", nullptr},  // movement
    {"corner_turn_jitter", nullptr},  // movement
    {"boost_walker", nullptr},  // movement
    {"boost_pedestal", nullptr},  // movement
    {"movement_basic", nullptr},  // movement
    {"strafe_air", nullptr},  // movement
    {"shoot_target", nullptr},  // combat
    {"headshot_shooter", nullptr},  // combat
    {"headshot_target", nullptr},  // combat
    {"flash_enemy", ts::grenades::flash_enemy},  // grenades
    {"flash_victim", ts::grenades::flash_victim},  // grenades
    {"molly_enemy", ts::grenades::molly_enemy},  // grenades
    {"molly_victim", ts::grenades::molly_victim},  // grenades
    {"connect_disconnect", nullptr},  // misc
    {"walk_speed_cap", nullptr},  // movement
    {"duck_down_responsive", nullptr},  // movement
    {"duck_commit_holds", nullptr},  // movement
    {"duck_fully_uncrouches", nullptr},  // movement
    {"duck_spam_cant_pop_up", nullptr},  // movement
    {"reload_weapon", nullptr},  // combat
    {"remote_reload_reloader", nullptr},  // combat
    {"remote_reload_observer", nullptr},  // combat
    {"fall_damage", nullptr},  // combat
    {"surf_ramp", nullptr},  // movement
    {"target_stand_still", nullptr},  // combat
    {"wallbang_test_shooter", nullptr},  // combat
    {"wallbang_test_target", nullptr},  // combat
    {"bullet_flyby_crack_shooter", nullptr},  // audio
    {"bullet_flyby_crack_target", nullptr},  // audio
    {"bullet_flyby_whiz_only_shooter", nullptr},  // audio
    {"bullet_flyby_whiz_only_target", nullptr},  // audio
    {"bullet_flyby_behind_shooter", nullptr},  // audio
    {"bullet_flyby_behind_target", nullptr},  // audio
    {"shotgun_wall_scatter", nullptr},  // misc
    {"shotgun_reload_per_shell", nullptr},  // combat
    {"surface_impact_sounds", nullptr},  // audio
    {"ragdoll_launch", ts::ragdoll::ragdoll_launch},  // ragdoll
    {"ragdoll_victim", ts::ragdoll::ragdoll_victim},  // ragdoll
    {"ragdoll_sniper", ts::ragdoll::ragdoll_sniper},  // ragdoll
    {"ragdoll_he", ts::ragdoll::ragdoll_he},  // ragdoll
    {"ragdoll_wall_thwack", ts::ragdoll::ragdoll_wall_thwack},  // ragdoll
    {"ragdoll_wall_thwack_target", ts::ragdoll::ragdoll_wall_thwack_target},  // ragdoll
    {"weapon_3p_cycle", nullptr},  // combat
    {"weapon_3p_observer", nullptr},  // combat
    {"remote_tracers_shooter", nullptr},  // combat
    {"remote_tracers_observer", nullptr},  // combat
    {"hitbox_leg_shot_shooter", nullptr},  // combat
    {"hitbox_leg_shot_target", nullptr},  // combat
    {"weapon_switch", nullptr},  // combat
    {"viewmodel_material_consistency", nullptr},  // misc
    {"viewmodel_motion", nullptr},  // misc
    {"render_test", nullptr},  // misc
    {"render_test_bot", nullptr},  // misc
    {"hdri_orientation_test", nullptr},  // render
    {"render_light_baseline", nullptr},  // render
    {"render_light_walk_under_redlight", nullptr},  // render
    {"render_light_redlight_5m_los", nullptr},  // render
    {"render_light_redlight_blocked", nullptr},  // render
    {"render_light_in_sun_shadow", nullptr},  // render
    {"render_light_floor_under_redlight", nullptr},  // render
    {"thin_shelf_jump", nullptr},  // misc
    {"gun_skins", nullptr},  // combat
    {"buy_weapons", nullptr},  // ui
    {"all_weapons", nullptr},  // combat
    {"throw_flashbang", ts::grenades::throw_flashbang},  // grenades
    {"throw_smoke", ts::grenades::throw_smoke},  // grenades
    {"smoke_lifetime", ts::grenades::smoke_lifetime},  // grenades
    {"smoke_walk_into", ts::grenades::smoke_walk_into},  // grenades
    {"throw_molotov", ts::grenades::throw_molotov},  // grenades
    {"throw_molotov_split", ts::grenades::throw_molotov_split},  // grenades
    {"throw_smoke_on_ramp", ts::grenades::throw_smoke_on_ramp},  // grenades
    {"smoke_air_fuse_snaps_to_ground", ts::grenades::smoke_air_fuse_snaps_to_ground},  // grenades
    {"throw_flashbang_on_ramp", ts::grenades::throw_flashbang_on_ramp},  // grenades
    {"throw_he_on_ramp", ts::grenades::throw_he_on_ramp},  // grenades
    {"throw_molotov_off_ramp_top", ts::grenades::throw_molotov_off_ramp_top},  // grenades
    {"throw_he", ts::grenades::throw_he},  // grenades
    {"shoot_dropped_grenade", ts::grenades::shoot_dropped_grenade},  // grenades
    {"he_chains_dropped_molotov", ts::grenades::he_chains_dropped_molotov},  // grenades
    {"cook_he_explode_in_hand", ts::grenades::cook_he_explode_in_hand},  // grenades
    {"die_cooking_he", ts::grenades::die_cooking_he},  // grenades
    {"cook_flash_explode_in_hand", ts::grenades::cook_flash_explode_in_hand},  // grenades
    {"cook_molotov_explode_in_hand", ts::grenades::cook_molotov_explode_in_hand},  // grenades
    {"tinnitus_he_feet", ts::grenades::tinnitus_he_feet},  // grenades
    {"tinnitus_decay", nullptr},  // misc
    {"bomb_plant", nullptr},  // bomb
    {"bomb_plant_walking", nullptr},  // bomb
    {"bomb_defuse", nullptr},  // bomb
    {"bomb_defuse_walking", nullptr},  // bomb
    {"bomb_idle", nullptr},  // bomb
    {"bomb_zone_marker", nullptr},  // bomb
    {"bomb_kill_after_plant_attacker", nullptr},  // bomb
    {"bomb_kill_after_plant_target", nullptr},  // bomb
    {"crouch_jump", nullptr},  // movement
    {"bhop_direction_change", nullptr},  // movement
    {"player_collision_fast", nullptr},  // movement
    {"player_collision_slow", nullptr},  // movement
    {"sniper_zoom", nullptr},  // combat
    {"automatic_fire", nullptr},  // combat
    {"axis_test", nullptr},  // misc
    {"hrtf_lr_test", nullptr},  // misc
    {"material_showcase", nullptr},  // anim
    {"foliage_sway", nullptr},  // misc
    {"areas", nullptr},  // misc
    {"elimination_win_shooter", nullptr},  // combat
    {"elimination_win_target", nullptr},  // combat
    {"knife_kill_attacker", ts::ragdoll::knife_kill_attacker},  // ragdoll
    {"knife_kill_target", ts::ragdoll::knife_kill_target},  // ragdoll
    {"buy_ak47_fire", nullptr},  // ui
    {"headshot_kill_shooter", ts::ragdoll::headshot_kill_shooter},  // ragdoll
    {"headshot_kill_target", ts::ragdoll::headshot_kill_target},  // ragdoll
    {"kill_reward_shooter", ts::ragdoll::kill_reward_shooter},  // ragdoll
    {"kill_reward_target", ts::ragdoll::kill_reward_target},  // ragdoll
    {"friendly_fire_shooter", nullptr},  // combat
    {"friendly_fire_target", nullptr},  // combat
    {"teammate_flash_thrower", ts::grenades::teammate_flash_thrower},  // grenades
    {"teammate_flash_victim", ts::grenades::teammate_flash_victim},  // grenades
    {"damage_assist_victim_of_kill", ts::ragdoll::damage_assist_victim_of_kill},  // ragdoll
    {"damage_assist_finisher", nullptr},  // combat
    {"no_respawn_victim", nullptr},  // match_flow
    {"no_respawn_killer", ts::ragdoll::no_respawn_killer},  // ragdoll
    {"multi_round_attacker", nullptr},  // match_flow
    {"multi_round_target", nullptr},  // match_flow
    {"fall_death", ts::ragdoll::fall_death},  // ragdoll
    {"wall_death", ts::ragdoll::wall_death},  // ragdoll
    {"coyote_jump_success", nullptr},  // movement
    {"coyote_jump_expired", nullptr},  // movement
    {"jump_prebuffer_success", nullptr},  // movement
    {"jump_prebuffer_too_early", nullptr},  // movement
    {"time_limit_winner", nullptr},  // misc
    {"time_limit_loser", nullptr},  // misc
    {"post_match_recap_shooter", nullptr},  // match_flow
    {"post_match_recap_target", nullptr},  // match_flow
    {"round_win_reward_attacker", nullptr},  // match_flow
    {"round_win_reward_victim", nullptr},  // match_flow
    {"loss_bonus_recipient", nullptr},  // misc
    {"loss_bonus_winner", nullptr},  // misc
    {"grenade_wall_bounce", ts::grenades::grenade_wall_bounce},  // grenades
    {"grenade_short_throw", ts::grenades::grenade_short_throw},  // grenades
    {"flash_look_away_victim", ts::grenades::flash_look_away_victim},  // grenades
    {"flash_look_away_thrower", ts::grenades::flash_look_away_thrower},  // grenades
    {"heavy_weapon_speed_cap", nullptr},  // combat
    {"knife_speed_uncapped", nullptr},  // combat
    {"netcode_look_a", nullptr},  // netcode
    {"netcode_look_b", nullptr},  // netcode
    {"netcode_ctap_strafer", nullptr},  // netcode
    {"netcode_ctap_observer", nullptr},  // netcode
    {"netcode_strafe_duel_red", nullptr},  // netcode
    {"netcode_strafe_duel_blue", nullptr},  // netcode
    {"netcode_idle_reconcile", nullptr},  // netcode
    {"faultnet_drop_20", nullptr},  // misc
    {"faultnet_latency_150_shooter", nullptr},  // combat
    {"faultnet_latency_150_target", nullptr},  // combat
    {"anim_showcase_walker", nullptr},  // anim
    {"anim_showcase_observer", nullptr},  // anim
    {"backpedal_spin_probe_walker", nullptr},  // anim
    {"backpedal_spin_probe_observer", nullptr},  // anim
    {"pose_matrix_walker", nullptr},  // anim
    {"pose_matrix_observer", nullptr},  // anim
    {"test_network_stutter", nullptr},  // misc
    {"team_switch_self", nullptr},  // match_flow
    {"multi_join_observer", nullptr},  // misc
    {"disconnect_short", nullptr},  // misc
    {"rejoin_observer", nullptr},  // misc
    {"four_player_join_observer", nullptr},  // misc
    {"four_player_join_walker", nullptr},  // movement
    {"rejoin_check_team_red", nullptr},  // match_flow
    {"dc_round_end_observer", nullptr},  // match_flow
    {"dc_round_end_victim", nullptr},  // match_flow
    {"team_switch_round_attacker", nullptr},  // match_flow
    {"team_switch_round_target", nullptr},  // match_flow
    {"ceiling_collision", nullptr},  // movement
    {"bot_ai", &bots::bot_ai},
    {"bot_plant_bomb", nullptr},  // bots
    {"bot_defuse_bomb", nullptr},  // bots
    {"nav_gauntlet", nullptr},  // bots
    {"half_time_sides_swap_attacker", nullptr},  // match_flow
    {"half_time_sides_swap_target", nullptr},  // match_flow
    {"casual_warmup_wall_clock_a", nullptr},  // match_flow
    {"casual_warmup_wall_clock_b", nullptr},  // match_flow
    {"casual_consolidate_no_flap_a", nullptr},  // match_flow
    {"casual_consolidate_no_flap_b", nullptr},  // match_flow
    {"casual_team_switch_buyphase_a", nullptr},  // match_flow
    {"casual_team_switch_buyphase_b", nullptr},  // match_flow
    {"comp_ready_starts_match_a", nullptr},  // match_flow
    {"comp_ready_starts_match_b", nullptr},  // match_flow
    {"comp_short_start_a", nullptr},  // match_flow
    {"comp_short_start_b", nullptr},  // match_flow
    {"readyup_snap_watcher", nullptr},  // match_flow
    {"readyup_snap_roamer", nullptr},  // match_flow
    {"comp_team_switch_blocked_a", nullptr},  // match_flow
    {"comp_team_switch_blocked_b", nullptr},  // match_flow
    {"comp_round1_wallet_reset_a", nullptr},  // match_flow
    {"comp_round1_wallet_reset_b", nullptr},  // match_flow
    {"hitbox_chest_shooter", nullptr},  // combat
    {"hitbox_chest_target", nullptr},  // combat
    {"hitbox_stomach_shooter", nullptr},  // combat
    {"hitbox_stomach_target", nullptr},  // combat
    {"hitbox_arm_shooter", nullptr},  // combat
    {"hitbox_arm_target", nullptr},  // combat
    {"smoke_blocks_shot_shooter", ts::grenades::smoke_blocks_shot_shooter},  // grenades
    {"smoke_blocks_shot_target", ts::grenades::smoke_blocks_shot_target},  // grenades
    {"ttk_ak_body_shooter", nullptr},  // combat
    {"ttk_ak_body_target", nullptr},  // combat
    {"ttk_usp_body_shooter", nullptr},  // combat
    {"ttk_usp_body_target", nullptr},  // combat
    {"ambient_zone_blend", nullptr},  // audio
    {"limiter_engages", nullptr},  // misc
    {"reverb_tour", nullptr},  // audio
    {"reverb_tour_shooter", nullptr},  // audio
    {"spatial_audio_test", nullptr},  // audio
    {"spec_hud_follow_victim", nullptr},  // ui
    {"spec_hud_follow_ally", nullptr},  // ui
    {"spec_hud_follow_killer", ts::ragdoll::spec_hud_follow_killer},  // ragdoll
    {"spec_hud_freeroam_victim", nullptr},  // ui
    {"spec_hud_freeroam_killer", ts::ragdoll::spec_hud_freeroam_killer},  // ragdoll
};
static_assert(std::size(kEntries) == 284);

}  // namespace

const std::span<const ScenarioEntry> SCENARIO_REGISTRY{kEntries};

namespace test_scenarios {

std::vector<std::string_view> list_scenarios() {
    std::vector<std::string_view> names;
    names.reserve(SCENARIO_REGISTRY.size());
    for (const ScenarioEntry& e : SCENARIO_REGISTRY) names.push_back(e.name);
    return names;
}

const ScenarioEntry* find_scenario(std::string_view name) {
    for (const ScenarioEntry& e : SCENARIO_REGISTRY)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace test_scenarios

}  // namespace client
