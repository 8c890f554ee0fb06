#include "client/test_scenarios/registry.hpp"

#include "client/test_scenarios/anim.hpp"
#include "client/test_scenarios/audio.hpp"
#include "client/test_scenarios/bomb.hpp"
#include "client/test_scenarios/bots.hpp"
#include "client/test_scenarios/combat.hpp"
#include "client/test_scenarios/dual_wield.hpp"
#include "client/test_scenarios/grenades.hpp"
#include "client/test_scenarios/match_flow.hpp"
#include "client/test_scenarios/misc.hpp"
#include "client/test_scenarios/movement.hpp"
#include "client/test_scenarios/netcode.hpp"
#include "client/test_scenarios/ragdoll.hpp"
#include "client/test_scenarios/render.hpp"
#include "client/test_scenarios/ui.hpp"

namespace client::test_scenarios {
namespace {

constexpr ScenarioEntry kEntries[] = {
    {"step_up_0375", &movement::step_up_0375},
    {"stairs_climb", &movement::stairs_climb},
    {"walk_forward", &movement::walk_forward},
    {"walk_backward", &movement::walk_backward},
    {"strafe_left", &movement::strafe_left},
    {"strafe_right", &movement::strafe_right},
    {"diagonal_no_speedboost", &movement::diagonal_no_speedboost},
    {"wall_graze_speed", &movement::wall_graze_speed},
    {"friction_deceleration", &movement::friction_deceleration},
    {"crouch_speed_limit", &movement::crouch_speed_limit},
    {"basic_jump", &movement::basic_jump},
    {"jump_preserves_momentum", &movement::jump_preserves_momentum},
    {"jump_requires_release", &movement::jump_requires_release},
    {"bhop_forward", &movement::bhop_forward},
    {"spread_ring_showcase", &anim::spread_ring_showcase},
    {"bhop_into_wall", &movement::bhop_into_wall},
    {"bhop_speed_cap", &movement::bhop_speed_cap},
    {"bhop_chain_reset", &movement::bhop_chain_reset},
    {"weight_walk_slowdown", &movement::weight_walk_slowdown},
    {"weight_bhop_window_shrinks", &movement::weight_bhop_window_shrinks},
    {"primary_trade_in", &combat::primary_trade_in},
    {"spawn_idle", &match_flow::spawn_idle},
    {"report_flow_reporter", &misc::report_flow_reporter},
    {"report_flow_target", &misc::report_flow_target},
    {"slur_spam_offender", &misc::slur_spam_offender},
    {"slur_ban_observer", &misc::slur_ban_observer},
    {"community_toxic_subject", &misc::community_toxic_subject},
    {"community_toxic_reporter", &misc::community_toxic_reporter},
    {"report_abuse_offender", &misc::report_abuse_offender},
    {"report_abuse_witness", &misc::report_abuse_witness},
    {"vote_kick_target", &misc::vote_kick_target},
    {"vote_kick_voter", &misc::vote_kick_voter},
    {"kick_vote_withdraw_target", &misc::kick_vote_withdraw_target},
    {"kick_vote_withdraw_voter", &misc::kick_vote_withdraw_voter},
    {"coordinated_kick_offender", &misc::coordinated_kick_offender},
    {"coordinated_kick_witness", &misc::coordinated_kick_witness},
    {"link_spam_offender", &misc::link_spam_offender},
    {"link_spam_ban_observer", &misc::link_spam_ban_observer},
    {"flood_offender", &misc::flood_offender},
    {"flood_ban_observer", &misc::flood_ban_observer},
    {"warmup_indefinite", &match_flow::warmup_indefinite},
    {"warmup_respawn_after_suicide", grenades::warmup_respawn_after_suicide},  // grenades
    {"gravity_fall", &movement::gravity_fall},
    {"ground_detection", &match_flow::ground_detection},
    {"ammo_depletes", &misc::ammo_depletes},
    {"cannot_fire_empty", &combat::cannot_fire_empty},
    {"dual_load_offhand_fire", &dual_wield::dual_load_offhand_fire},
    {"offhand_select_stays_single", &dual_wield::offhand_select_stays_single},
    {"dual_pistols_fire", &dual_wield::dual_pistols_fire},
    {"drop_gun_tap", &dual_wield::drop_gun_tap},
    {"drop_pickup_swap", &dual_wield::drop_pickup_swap},
    {"drop_pickup_grenade", &dual_wield::drop_pickup_grenade},
    {"auto_pickup_walkover", &dual_wield::auto_pickup_walkover},
    {"auto_pickup_grenade", &dual_wield::auto_pickup_grenade},
    {"dual_toss_reload", &dual_wield::dual_toss_reload},
    {"offhand_buy_alt", &dual_wield::offhand_buy_alt},
    {"offhand_buy_knife_out", &dual_wield::offhand_buy_knife_out},
    {"drop_chord_hands", &dual_wield::drop_chord_hands},
    {"drop_main_keeps_offhand", &dual_wield::drop_main_keeps_offhand},
    {"pickup_left_hand", &dual_wield::pickup_left_hand},
    {"pickup_right_hand", &dual_wield::pickup_right_hand},
    {"dual_toss_reload_manual", &dual_wield::dual_toss_reload_manual},
    {"dual_reload_knife_main", &dual_wield::dual_reload_knife_main},
    {"offhand_knife_gun", &dual_wield::offhand_knife_gun},
    {"kamikaze_nade_cook", &dual_wield::kamikaze_nade_cook},
    {"dual_he_kamikaze_bhop", &dual_wield::dual_he_kamikaze_bhop},
    {"dual_smoke_throw_apart", &dual_wield::dual_smoke_throw_apart},
    {"death_drops_guns", &dual_wield::death_drops_guns},
    {"collision_damage_threshold", &combat::collision_damage_threshold},
    {"corner_wedge", &movement::corner_wedge},
    {"corner_turn_jitter", &movement::corner_turn_jitter},
    {"boost_walker", &movement::boost_walker},
    {"boost_pedestal", &movement::boost_pedestal},
    {"movement_basic", &movement::movement_basic},
    {"strafe_air", &movement::strafe_air},
    {"shoot_target", &combat::shoot_target},
    {"headshot_shooter", &combat::headshot_shooter},
    {"headshot_target", &combat::headshot_target},
    {"flash_enemy", grenades::flash_enemy},  // grenades
    {"flash_victim", grenades::flash_victim},  // grenades
    {"molly_enemy", grenades::molly_enemy},  // grenades
    {"molly_victim", grenades::molly_victim},  // grenades
    {"connect_disconnect", &misc::connect_disconnect},
    {"walk_speed_cap", &movement::walk_speed_cap},
    {"duck_down_responsive", &movement::duck_down_responsive},
    {"duck_commit_holds", &movement::duck_commit_holds},
    {"duck_fully_uncrouches", &movement::duck_fully_uncrouches},
    {"duck_spam_cant_pop_up", &movement::duck_spam_cant_pop_up},
    {"reload_weapon", &combat::reload_weapon},
    {"remote_reload_reloader", &combat::remote_reload_reloader},
    {"remote_reload_observer", &combat::remote_reload_observer},
    {"fall_damage", &combat::fall_damage},
    {"surf_ramp", &movement::surf_ramp},
    {"target_stand_still", &combat::target_stand_still},
    {"wallbang_test_shooter", &combat::wallbang_test_shooter},
    {"wallbang_test_target", &combat::wallbang_test_target},
    {"bullet_flyby_crack_shooter", &audio::bullet_flyby_crack_shooter},
    {"bullet_flyby_crack_target", &audio::bullet_flyby_crack_target},
    {"bullet_flyby_whiz_only_shooter", &audio::bullet_flyby_whiz_only_shooter},
    {"bullet_flyby_whiz_only_target", &audio::bullet_flyby_whiz_only_target},
    {"bullet_flyby_behind_shooter", &audio::bullet_flyby_behind_shooter},
    {"bullet_flyby_behind_target", &audio::bullet_flyby_behind_target},
    {"shotgun_wall_scatter", &misc::shotgun_wall_scatter},
    {"shotgun_reload_per_shell", &combat::shotgun_reload_per_shell},
    {"surface_impact_sounds", &audio::surface_impact_sounds},
    {"ragdoll_launch", ragdoll::ragdoll_launch},  // ragdoll
    {"ragdoll_victim", ragdoll::ragdoll_victim},  // ragdoll
    {"ragdoll_sniper", ragdoll::ragdoll_sniper},  // ragdoll
    {"ragdoll_he", ragdoll::ragdoll_he},  // ragdoll
    {"ragdoll_wall_thwack", ragdoll::ragdoll_wall_thwack},  // ragdoll
    {"ragdoll_wall_thwack_target", ragdoll::ragdoll_wall_thwack_target},  // ragdoll
    {"weapon_3p_cycle", &combat::weapon_3p_cycle},
    {"weapon_3p_observer", &combat::weapon_3p_observer},
    {"remote_tracers_shooter", &combat::remote_tracers_shooter},
    {"remote_tracers_observer", &combat::remote_tracers_observer},
    {"hitbox_leg_shot_shooter", &combat::hitbox_leg_shot_shooter},
    {"hitbox_leg_shot_target", &combat::hitbox_leg_shot_target},
    {"weapon_switch", &combat::weapon_switch},
    {"viewmodel_material_consistency", &misc::viewmodel_material_consistency},
    {"viewmodel_motion", &misc::viewmodel_motion},
    {"render_test", &misc::render_test},
    {"render_test_bot", &misc::render_test_bot},
    {"hdri_orientation_test", &render::hdri_orientation_test},
    {"render_light_baseline", &render::render_light_baseline},
    {"render_light_walk_under_redlight", &render::render_light_walk_under_redlight},
    {"render_light_redlight_5m_los", &render::render_light_redlight_5m_los},
    {"render_light_redlight_blocked", &render::render_light_redlight_blocked},
    {"render_light_in_sun_shadow", &render::render_light_in_sun_shadow},
    {"render_light_floor_under_redlight", &render::render_light_floor_under_redlight},
    {"thin_shelf_jump", &misc::thin_shelf_jump},
    {"gun_skins", &combat::gun_skins},
    {"buy_weapons", &ui::buy_weapons},
    {"all_weapons", &combat::all_weapons},
    {"throw_flashbang", grenades::throw_flashbang},  // grenades
    {"throw_smoke", grenades::throw_smoke},  // grenades
    {"smoke_lifetime", grenades::smoke_lifetime},  // grenades
    {"smoke_walk_into", grenades::smoke_walk_into},  // grenades
    {"throw_molotov", grenades::throw_molotov},  // grenades
    {"throw_molotov_split", grenades::throw_molotov_split},  // grenades
    {"throw_smoke_on_ramp", grenades::throw_smoke_on_ramp},  // grenades
    {"smoke_air_fuse_snaps_to_ground", grenades::smoke_air_fuse_snaps_to_ground},  // grenades
    {"throw_flashbang_on_ramp", grenades::throw_flashbang_on_ramp},  // grenades
    {"throw_he_on_ramp", grenades::throw_he_on_ramp},  // grenades
    {"throw_molotov_off_ramp_top", grenades::throw_molotov_off_ramp_top},  // grenades
    {"throw_he", grenades::throw_he},  // grenades
    {"shoot_dropped_grenade", grenades::shoot_dropped_grenade},  // grenades
    {"he_chains_dropped_molotov", grenades::he_chains_dropped_molotov},  // grenades
    {"cook_he_explode_in_hand", grenades::cook_he_explode_in_hand},  // grenades
    {"die_cooking_he", grenades::die_cooking_he},  // grenades
    {"cook_flash_explode_in_hand", grenades::cook_flash_explode_in_hand},  // grenades
    {"cook_molotov_explode_in_hand", grenades::cook_molotov_explode_in_hand},  // grenades
    {"tinnitus_he_feet", grenades::tinnitus_he_feet},  // grenades
    {"tinnitus_decay", &misc::tinnitus_decay},
    {"bomb_plant", &bomb::bomb_plant},
    {"bomb_plant_walking", &bomb::bomb_plant_walking},
    {"bomb_defuse", &bomb::bomb_defuse},
    {"bomb_defuse_walking", &bomb::bomb_defuse_walking},
    {"bomb_idle", &bomb::bomb_idle},
    {"bomb_zone_marker", &bomb::bomb_zone_marker},
    {"bomb_kill_after_plant_attacker", &bomb::bomb_kill_after_plant_attacker},
    {"bomb_kill_after_plant_target", &bomb::bomb_kill_after_plant_target},
    {"crouch_jump", &movement::crouch_jump},
    {"bhop_direction_change", &movement::bhop_direction_change},
    {"player_collision_fast", &movement::player_collision_fast},
    {"player_collision_slow", &movement::player_collision_slow},
    {"sniper_zoom", &combat::sniper_zoom},
    {"automatic_fire", &combat::automatic_fire},
    {"axis_test", &misc::axis_test},
    {"hrtf_lr_test", &misc::hrtf_lr_test},
    {"material_showcase", &anim::material_showcase},
    {"foliage_sway", &misc::foliage_sway},
    {"areas", &misc::areas},
    {"elimination_win_shooter", &combat::elimination_win_shooter},
    {"elimination_win_target", &combat::elimination_win_target},
    {"knife_kill_attacker", ragdoll::knife_kill_attacker},  // ragdoll
    {"knife_kill_target", ragdoll::knife_kill_target},  // ragdoll
    {"buy_rifle_fire", &ui::buy_rifle_fire},
    {"headshot_kill_shooter", ragdoll::headshot_kill_shooter},  // ragdoll
    {"headshot_kill_target", ragdoll::headshot_kill_target},  // ragdoll
    {"kill_reward_shooter", ragdoll::kill_reward_shooter},  // ragdoll
    {"kill_reward_target", ragdoll::kill_reward_target},  // ragdoll
    {"friendly_fire_shooter", &combat::friendly_fire_shooter},
    {"friendly_fire_target", &combat::friendly_fire_target},
    {"teammate_flash_thrower", grenades::teammate_flash_thrower},  // grenades
    {"teammate_flash_victim", grenades::teammate_flash_victim},  // grenades
    {"damage_assist_victim_of_kill", ragdoll::damage_assist_victim_of_kill},  // ragdoll
    {"damage_assist_finisher", &combat::damage_assist_finisher},
    {"no_respawn_victim", &match_flow::no_respawn_victim},
    {"no_respawn_killer", ragdoll::no_respawn_killer},  // ragdoll
    {"multi_round_attacker", &match_flow::multi_round_attacker},
    {"multi_round_target", &match_flow::multi_round_target},
    {"fall_death", ragdoll::fall_death},  // ragdoll
    {"wall_death", ragdoll::wall_death},  // ragdoll
    {"coyote_jump_success", &movement::coyote_jump_success},
    {"coyote_jump_expired", &movement::coyote_jump_expired},
    {"jump_prebuffer_success", &movement::jump_prebuffer_success},
    {"jump_prebuffer_too_early", &movement::jump_prebuffer_too_early},
    {"time_limit_winner", &misc::time_limit_winner},
    {"time_limit_loser", &misc::time_limit_loser},
    {"post_match_recap_shooter", &match_flow::post_match_recap_shooter},
    {"post_match_recap_target", &match_flow::post_match_recap_target},
    {"round_win_reward_attacker", &match_flow::round_win_reward_attacker},
    {"round_win_reward_victim", &match_flow::round_win_reward_victim},
    {"loss_bonus_recipient", &misc::loss_bonus_recipient},
    {"loss_bonus_winner", &misc::loss_bonus_winner},
    {"grenade_wall_bounce", grenades::grenade_wall_bounce},  // grenades
    {"grenade_short_throw", grenades::grenade_short_throw},  // grenades
    {"flash_look_away_victim", grenades::flash_look_away_victim},  // grenades
    {"flash_look_away_thrower", grenades::flash_look_away_thrower},  // grenades
    {"heavy_weapon_speed_cap", &combat::heavy_weapon_speed_cap},
    {"knife_speed_uncapped", &combat::knife_speed_uncapped},
    {"netcode_look_a", &netcode::netcode_look_a},
    {"netcode_look_b", &netcode::netcode_look_b},
    {"netcode_ctap_strafer", &netcode::netcode_ctap_strafer},
    {"netcode_ctap_observer", &netcode::netcode_ctap_observer},
    {"netcode_strafe_duel_red", &netcode::netcode_strafe_duel_red},
    {"netcode_strafe_duel_blue", &netcode::netcode_strafe_duel_blue},
    {"netcode_idle_reconcile", &netcode::netcode_idle_reconcile},
    {"faultnet_drop_20", &misc::faultnet_drop_20},
    {"faultnet_latency_150_shooter", &combat::faultnet_latency_150_shooter},
    {"faultnet_latency_150_target", &combat::faultnet_latency_150_target},
    {"anim_showcase_walker", &anim::anim_showcase_walker},
    {"anim_showcase_observer", &anim::anim_showcase_observer},
    {"backpedal_spin_probe_walker", &anim::backpedal_spin_probe_walker},
    {"backpedal_spin_probe_observer", &anim::backpedal_spin_probe_observer},
    {"pose_matrix_walker", &anim::pose_matrix_walker},
    {"pose_matrix_observer", &anim::pose_matrix_observer},
    {"test_network_stutter", &misc::test_network_stutter},
    {"team_switch_self", &match_flow::team_switch_self},
    {"multi_join_observer", &misc::multi_join_observer},
    {"disconnect_short", &misc::disconnect_short},
    {"rejoin_observer", &misc::rejoin_observer},
    {"four_player_join_observer", &misc::four_player_join_observer},
    {"four_player_join_walker", &movement::four_player_join_walker},
    {"rejoin_check_team_red", &match_flow::rejoin_check_team_red},
    {"dc_round_end_observer", &match_flow::dc_round_end_observer},
    {"dc_round_end_victim", &match_flow::dc_round_end_victim},
    {"team_switch_round_attacker", &match_flow::team_switch_round_attacker},
    {"team_switch_round_target", &match_flow::team_switch_round_target},
    {"ceiling_collision", &movement::ceiling_collision},
    {"bot_ai", &bots::bot_ai},
    {"bot_plant_bomb", &bots::bot_plant_bomb},
    {"bot_defuse_bomb", &bots::bot_defuse_bomb},
    {"nav_gauntlet", &bots::nav_gauntlet},
    {"half_time_sides_swap_attacker", &match_flow::half_time_sides_swap_attacker},
    {"half_time_sides_swap_target", &match_flow::half_time_sides_swap_target},
    {"casual_warmup_wall_clock_a", &match_flow::casual_warmup_wall_clock_a},
    {"casual_warmup_wall_clock_b", &match_flow::casual_warmup_wall_clock_b},
    {"casual_consolidate_no_flap_a", &match_flow::casual_consolidate_no_flap_a},
    {"casual_consolidate_no_flap_b", &match_flow::casual_consolidate_no_flap_b},
    {"casual_team_switch_buyphase_a", &match_flow::casual_team_switch_buyphase_a},
    {"casual_team_switch_buyphase_b", &match_flow::casual_team_switch_buyphase_b},
    {"comp_ready_starts_match_a", &match_flow::comp_ready_starts_match_a},
    {"comp_ready_starts_match_b", &match_flow::comp_ready_starts_match_b},
    {"comp_short_start_a", &match_flow::comp_short_start_a},
    {"comp_short_start_b", &match_flow::comp_short_start_b},
    {"readyup_snap_watcher", &match_flow::readyup_snap_watcher},
    {"readyup_snap_roamer", &match_flow::readyup_snap_roamer},
    {"comp_team_switch_blocked_a", &match_flow::comp_team_switch_blocked_a},
    {"comp_team_switch_blocked_b", &match_flow::comp_team_switch_blocked_b},
    {"comp_round1_wallet_reset_a", &match_flow::comp_round1_wallet_reset_a},
    {"comp_round1_wallet_reset_b", &match_flow::comp_round1_wallet_reset_b},
    {"hitbox_chest_shooter", &combat::hitbox_chest_shooter},
    {"hitbox_chest_target", &combat::hitbox_chest_target},
    {"hitbox_stomach_shooter", &combat::hitbox_stomach_shooter},
    {"hitbox_stomach_target", &combat::hitbox_stomach_target},
    {"hitbox_arm_shooter", &combat::hitbox_arm_shooter},
    {"hitbox_arm_target", &combat::hitbox_arm_target},
    {"smoke_blocks_shot_shooter", grenades::smoke_blocks_shot_shooter},  // grenades
    {"smoke_blocks_shot_target", grenades::smoke_blocks_shot_target},  // grenades
    {"ttk_rifle_body_shooter", &combat::ttk_rifle_body_shooter},
    {"ttk_rifle_body_target", &combat::ttk_rifle_body_target},
    {"ttk_pistol_body_shooter", &combat::ttk_pistol_body_shooter},
    {"ttk_pistol_body_target", &combat::ttk_pistol_body_target},
    {"ambient_zone_blend", &audio::ambient_zone_blend},
    {"limiter_engages", &misc::limiter_engages},
    {"reverb_tour", &audio::reverb_tour},
    {"reverb_tour_shooter", &audio::reverb_tour_shooter},
    {"spatial_audio_test", &audio::spatial_audio_test},
    {"spec_hud_follow_victim", &ui::spec_hud_follow_victim},
    {"spec_hud_follow_ally", &ui::spec_hud_follow_ally},
    {"spec_hud_follow_killer", ragdoll::spec_hud_follow_killer},  // ragdoll
    {"spec_hud_freeroam_victim", &ui::spec_hud_freeroam_victim},
    {"spec_hud_freeroam_killer", ragdoll::spec_hud_freeroam_killer},  // ragdoll
};
static_assert(std::size(kEntries) == 284);

}  // namespace
}  // namespace client::test_scenarios

namespace client {

const std::span<const ScenarioEntry> SCENARIO_REGISTRY{test_scenarios::kEntries};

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
