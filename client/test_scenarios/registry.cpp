/*
 * Maps scenario names to the functions that build them, and pads scripts that would be too short
 * to be accepted at start-up. The families' builders meet in one constant table, where each is
 * wrapped in `at_least_minimum`. A public span exposes that table, and the listing and lookup
 * functions both read it through the span. Looking up a name gives back a table entry and builds
 * nothing; the frames come into being when the entry's function is called. Nothing here changes
 * after start-up, so calls may come in any order.
 */
#include "client/test_scenarios/registry.hpp"

#include "client/core/test_player_setup.hpp"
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

// Start-up refuses a script under the minimum; one that falls short idles
// out the rest, its steps unchanged.
template <TestScenario (*Make)()>
TestScenario at_least_minimum() {
    // `Make` is a template argument rather than a parameter, so each scenario gets its own plain
    // function without captured state. That is what allows its address to sit in a constexpr
    // table; a lambda that captured the builder could not be turned into a function pointer. The
    // builder runs anew on each call, so the padding below changes a fresh local scenario and
    // cannot pile up when the same entry is called twice.
    TestScenario s = Make();
    // The length is read once, before anything is appended, because both the comparison and the
    // subtraction need the length of the script as written. Reading it again after the push would
    // include the padding. As an example, `headshot_kill_shooter` adds up to 1276 ticks: 19 + 384
    // + 19 for the approach, ten times 47 for the presses, and 384 at the end.
    const std::uint32_t ticks = s.duration_ticks();
    // Bots are left at their own length, however short, so a bot entry may be wrapped like the
    // others without being altered. The comparison is strict: a script exactly at the minimum gets
    // no extra frame, which also means that a frame of zero ticks is never added. Scripts above
    // the minimum are returned as they were built; nothing is cut off.
    if (!s.is_bot && ticks < test_player_setup::MIN_SCENARIO_TICKS) {
        // Default-constructed and then given just a duration, so no key, turn or purchase is
        // carried over from the script's last frame. Copying `s.frames.back()` instead would keep
        // a held key down through the padding and could change what the scenario's checks see.
        test_input::InputFrame rest;
        // Both sides are unsigned, so this subtraction relies on the test above: with `ticks`
        // larger than the minimum it would wrap round to a huge duration. Inside the branch the
        // result is at least 1. The padded total comes out at exactly the minimum, so a script 60
        // ticks short gets one frame of 60 ticks rather than several small ones.
        rest.duration_ticks = test_player_setup::MIN_SCENARIO_TICKS - ticks;
        // Records the index of the padding so that it can be told apart from the frames the
        // scenario wrote itself. It has to be taken before the push, while the size still equals
        // the index the new frame will get. A script of 24 frames, such as `headshot_kill_shooter`
        // with 3 + 20 + 1, would store 24, the twenty-fifth frame; taken after the push it would
        // be 25, one past the end. When no padding is added, the field keeps whatever the builder
        // left in it.
        s.trailing_idle_frame = s.frames.size();
        // Goes at the end so that the scripted frames keep their indices and start ticks. Put at
        // the front, it would delay all the inputs and break the timing that paired scripts share.
        s.frames.push_back(rest);
    }
    return s;
}

// The text is the key for lookup, and it repeats the function's name by hand. The compiler checks
// that the function exists but not that the text agrees, so a rename has to touch both. Partners
// are not always in the same family: `no_respawn_victim` comes from match_flow and its killer from
// ragdoll, while the spec_hud victims come from ui and their killers from ragdoll. A new scenario
// needs its family's header above, a line here and a new count below. The order of the lines is
// the order in which names are listed.
constexpr ScenarioEntry kEntries[] = {
    {"step_up_0375", &at_least_minimum<&movement::step_up_0375>},
    {"stairs_climb", &at_least_minimum<&movement::stairs_climb>},
    {"walk_forward", &at_least_minimum<&movement::walk_forward>},
    {"walk_backward", &at_least_minimum<&movement::walk_backward>},
    {"strafe_left", &at_least_minimum<&movement::strafe_left>},
    {"strafe_right", &at_least_minimum<&movement::strafe_right>},
    {"diagonal_no_speedboost", &at_least_minimum<&movement::diagonal_no_speedboost>},
    {"wall_graze_speed", &at_least_minimum<&movement::wall_graze_speed>},
    {"friction_deceleration", &at_least_minimum<&movement::friction_deceleration>},
    {"crouch_speed_limit", &at_least_minimum<&movement::crouch_speed_limit>},
    {"basic_jump", &at_least_minimum<&movement::basic_jump>},
    {"jump_preserves_momentum", &at_least_minimum<&movement::jump_preserves_momentum>},
    {"jump_requires_release", &at_least_minimum<&movement::jump_requires_release>},
    {"bhop_forward", &at_least_minimum<&movement::bhop_forward>},
    {"spread_ring_showcase", &at_least_minimum<&anim::spread_ring_showcase>},
    {"bhop_into_wall", &at_least_minimum<&movement::bhop_into_wall>},
    {"bhop_speed_cap", &at_least_minimum<&movement::bhop_speed_cap>},
    {"bhop_chain_reset", &at_least_minimum<&movement::bhop_chain_reset>},
    {"weight_walk_slowdown", &at_least_minimum<&movement::weight_walk_slowdown>},
    {"weight_bhop_window_shrinks", &at_least_minimum<&movement::weight_bhop_window_shrinks>},
    {"primary_trade_in", &at_least_minimum<&combat::primary_trade_in>},
    {"spawn_idle", &at_least_minimum<&match_flow::spawn_idle>},
    {"report_flow_reporter", &at_least_minimum<&misc::report_flow_reporter>},
    {"report_flow_target", &at_least_minimum<&misc::report_flow_target>},
    {"slur_spam_offender", &at_least_minimum<&misc::slur_spam_offender>},
    {"slur_ban_observer", &at_least_minimum<&misc::slur_ban_observer>},
    {"community_toxic_subject", &at_least_minimum<&misc::community_toxic_subject>},
    {"community_toxic_reporter", &at_least_minimum<&misc::community_toxic_reporter>},
    {"report_abuse_offender", &at_least_minimum<&misc::report_abuse_offender>},
    {"report_abuse_witness", &at_least_minimum<&misc::report_abuse_witness>},
    {"vote_kick_target", &at_least_minimum<&misc::vote_kick_target>},
    {"vote_kick_voter", &at_least_minimum<&misc::vote_kick_voter>},
    {"kick_vote_withdraw_target", &at_least_minimum<&misc::kick_vote_withdraw_target>},
    {"kick_vote_withdraw_voter", &at_least_minimum<&misc::kick_vote_withdraw_voter>},
    {"coordinated_kick_offender", &at_least_minimum<&misc::coordinated_kick_offender>},
    {"coordinated_kick_witness", &at_least_minimum<&misc::coordinated_kick_witness>},
    {"link_spam_offender", &at_least_minimum<&misc::link_spam_offender>},
    {"link_spam_ban_observer", &at_least_minimum<&misc::link_spam_ban_observer>},
    {"flood_offender", &at_least_minimum<&misc::flood_offender>},
    {"flood_ban_observer", &at_least_minimum<&misc::flood_ban_observer>},
    {"warmup_indefinite", &at_least_minimum<&match_flow::warmup_indefinite>},
    {"warmup_respawn_after_suicide", &at_least_minimum<&grenades::warmup_respawn_after_suicide>},  // grenades
    {"gravity_fall", &at_least_minimum<&movement::gravity_fall>},
    {"ground_detection", &at_least_minimum<&match_flow::ground_detection>},
    {"ammo_depletes", &at_least_minimum<&misc::ammo_depletes>},
    {"cannot_fire_empty", &at_least_minimum<&combat::cannot_fire_empty>},
    {"dual_load_offhand_fire", &at_least_minimum<&dual_wield::dual_load_offhand_fire>},
    {"offhand_select_stays_single", &at_least_minimum<&dual_wield::offhand_select_stays_single>},
    {"dual_pistols_fire", &at_least_minimum<&dual_wield::dual_pistols_fire>},
    {"drop_gun_tap", &at_least_minimum<&dual_wield::drop_gun_tap>},
    {"drop_pickup_swap", &at_least_minimum<&dual_wield::drop_pickup_swap>},
    {"drop_pickup_grenade", &at_least_minimum<&dual_wield::drop_pickup_grenade>},
    {"auto_pickup_walkover", &at_least_minimum<&dual_wield::auto_pickup_walkover>},
    {"auto_pickup_grenade", &at_least_minimum<&dual_wield::auto_pickup_grenade>},
    {"dual_toss_reload", &at_least_minimum<&dual_wield::dual_toss_reload>},
    {"offhand_buy_alt", &at_least_minimum<&dual_wield::offhand_buy_alt>},
    {"offhand_buy_knife_out", &at_least_minimum<&dual_wield::offhand_buy_knife_out>},
    {"drop_chord_hands", &at_least_minimum<&dual_wield::drop_chord_hands>},
    {"drop_main_keeps_offhand", &at_least_minimum<&dual_wield::drop_main_keeps_offhand>},
    {"pickup_left_hand", &at_least_minimum<&dual_wield::pickup_left_hand>},
    {"pickup_right_hand", &at_least_minimum<&dual_wield::pickup_right_hand>},
    {"dual_toss_reload_manual", &at_least_minimum<&dual_wield::dual_toss_reload_manual>},
    {"dual_reload_knife_main", &at_least_minimum<&dual_wield::dual_reload_knife_main>},
    {"offhand_knife_gun", &at_least_minimum<&dual_wield::offhand_knife_gun>},
    {"kamikaze_nade_cook", &at_least_minimum<&dual_wield::kamikaze_nade_cook>},
    {"dual_he_kamikaze_bhop", &at_least_minimum<&dual_wield::dual_he_kamikaze_bhop>},
    {"dual_smoke_throw_apart", &at_least_minimum<&dual_wield::dual_smoke_throw_apart>},
    {"death_drops_guns", &at_least_minimum<&dual_wield::death_drops_guns>},
    {"collision_damage_threshold", &at_least_minimum<&combat::collision_damage_threshold>},
    {"corner_wedge", &at_least_minimum<&movement::corner_wedge>},
    {"corner_turn_jitter", &at_least_minimum<&movement::corner_turn_jitter>},
    {"boost_walker", &at_least_minimum<&movement::boost_walker>},
    {"boost_pedestal", &at_least_minimum<&movement::boost_pedestal>},
    {"movement_basic", &at_least_minimum<&movement::movement_basic>},
    {"strafe_air", &at_least_minimum<&movement::strafe_air>},
    {"shoot_target", &at_least_minimum<&combat::shoot_target>},
    {"headshot_shooter", &at_least_minimum<&combat::headshot_shooter>},
    {"headshot_target", &at_least_minimum<&combat::headshot_target>},
    {"flash_enemy", &at_least_minimum<&grenades::flash_enemy>},  // grenades
    {"flash_victim", &at_least_minimum<&grenades::flash_victim>},  // grenades
    {"molly_enemy", &at_least_minimum<&grenades::molly_enemy>},  // grenades
    {"molly_victim", &at_least_minimum<&grenades::molly_victim>},  // grenades
    {"connect_disconnect", &at_least_minimum<&misc::connect_disconnect>},
    {"walk_speed_cap", &at_least_minimum<&movement::walk_speed_cap>},
    {"duck_down_responsive", &at_least_minimum<&movement::duck_down_responsive>},
    {"duck_commit_holds", &at_least_minimum<&movement::duck_commit_holds>},
    {"duck_fully_uncrouches", &at_least_minimum<&movement::duck_fully_uncrouches>},
    {"duck_spam_cant_pop_up", &at_least_minimum<&movement::duck_spam_cant_pop_up>},
    {"reload_weapon", &at_least_minimum<&combat::reload_weapon>},
    {"remote_reload_reloader", &at_least_minimum<&combat::remote_reload_reloader>},
    {"remote_reload_observer", &at_least_minimum<&combat::remote_reload_observer>},
    {"fall_damage", &at_least_minimum<&combat::fall_damage>},
    {"surf_ramp", &at_least_minimum<&movement::surf_ramp>},
    {"target_stand_still", &at_least_minimum<&combat::target_stand_still>},
    {"wallbang_test_shooter", &at_least_minimum<&combat::wallbang_test_shooter>},
    {"wallbang_test_target", &at_least_minimum<&combat::wallbang_test_target>},
    {"bullet_flyby_crack_shooter", &at_least_minimum<&audio::bullet_flyby_crack_shooter>},
    {"bullet_flyby_crack_target", &at_least_minimum<&audio::bullet_flyby_crack_target>},
    {"bullet_flyby_whiz_only_shooter", &at_least_minimum<&audio::bullet_flyby_whiz_only_shooter>},
    {"bullet_flyby_whiz_only_target", &at_least_minimum<&audio::bullet_flyby_whiz_only_target>},
    {"bullet_flyby_behind_shooter", &at_least_minimum<&audio::bullet_flyby_behind_shooter>},
    {"bullet_flyby_behind_target", &at_least_minimum<&audio::bullet_flyby_behind_target>},
    {"shotgun_wall_scatter", &at_least_minimum<&misc::shotgun_wall_scatter>},
    {"shotgun_reload_per_shell", &at_least_minimum<&combat::shotgun_reload_per_shell>},
    {"surface_impact_sounds", &at_least_minimum<&audio::surface_impact_sounds>},
    {"ragdoll_launch", &at_least_minimum<&ragdoll::ragdoll_launch>},  // ragdoll
    {"ragdoll_victim", &at_least_minimum<&ragdoll::ragdoll_victim>},  // ragdoll
    {"ragdoll_sniper", &at_least_minimum<&ragdoll::ragdoll_sniper>},  // ragdoll
    {"ragdoll_he", &at_least_minimum<&ragdoll::ragdoll_he>},  // ragdoll
    {"ragdoll_wall_thwack", &at_least_minimum<&ragdoll::ragdoll_wall_thwack>},  // ragdoll
    {"ragdoll_wall_thwack_target", &at_least_minimum<&ragdoll::ragdoll_wall_thwack_target>},  // ragdoll
    {"weapon_3p_cycle", &at_least_minimum<&combat::weapon_3p_cycle>},
    {"weapon_3p_observer", &at_least_minimum<&combat::weapon_3p_observer>},
    {"remote_tracers_shooter", &at_least_minimum<&combat::remote_tracers_shooter>},
    {"remote_tracers_observer", &at_least_minimum<&combat::remote_tracers_observer>},
    {"hitbox_leg_shot_shooter", &at_least_minimum<&combat::hitbox_leg_shot_shooter>},
    {"hitbox_leg_shot_target", &at_least_minimum<&combat::hitbox_leg_shot_target>},
    {"weapon_switch", &at_least_minimum<&combat::weapon_switch>},
    {"viewmodel_material_consistency", &at_least_minimum<&misc::viewmodel_material_consistency>},
    {"viewmodel_motion", &at_least_minimum<&misc::viewmodel_motion>},
    {"render_test", &at_least_minimum<&misc::render_test>},
    {"render_test_bot", &at_least_minimum<&misc::render_test_bot>},
    {"hdri_orientation_test", &at_least_minimum<&render::hdri_orientation_test>},
    {"render_light_baseline", &at_least_minimum<&render::render_light_baseline>},
    {"render_light_walk_under_redlight", &at_least_minimum<&render::render_light_walk_under_redlight>},
    {"render_light_redlight_5m_los", &at_least_minimum<&render::render_light_redlight_5m_los>},
    {"render_light_redlight_blocked", &at_least_minimum<&render::render_light_redlight_blocked>},
    {"render_light_in_sun_shadow", &at_least_minimum<&render::render_light_in_sun_shadow>},
    {"render_light_floor_under_redlight", &at_least_minimum<&render::render_light_floor_under_redlight>},
    {"thin_shelf_jump", &at_least_minimum<&misc::thin_shelf_jump>},
    {"gun_skins", &at_least_minimum<&combat::gun_skins>},
    {"buy_weapons", &at_least_minimum<&ui::buy_weapons>},
    {"all_weapons", &at_least_minimum<&combat::all_weapons>},
    {"throw_flashbang", &at_least_minimum<&grenades::throw_flashbang>},  // grenades
    {"throw_smoke", &at_least_minimum<&grenades::throw_smoke>},  // grenades
    {"smoke_lifetime", &at_least_minimum<&grenades::smoke_lifetime>},  // grenades
    {"smoke_walk_into", &at_least_minimum<&grenades::smoke_walk_into>},  // grenades
    {"throw_molotov", &at_least_minimum<&grenades::throw_molotov>},  // grenades
    {"throw_molotov_split", &at_least_minimum<&grenades::throw_molotov_split>},  // grenades
    {"throw_smoke_on_ramp", &at_least_minimum<&grenades::throw_smoke_on_ramp>},  // grenades
    {"smoke_air_fuse_snaps_to_ground", &at_least_minimum<&grenades::smoke_air_fuse_snaps_to_ground>},  // grenades
    {"throw_flashbang_on_ramp", &at_least_minimum<&grenades::throw_flashbang_on_ramp>},  // grenades
    {"throw_he_on_ramp", &at_least_minimum<&grenades::throw_he_on_ramp>},  // grenades
    {"throw_molotov_off_ramp_top", &at_least_minimum<&grenades::throw_molotov_off_ramp_top>},  // grenades
    {"throw_he", &at_least_minimum<&grenades::throw_he>},  // grenades
    {"shoot_dropped_grenade", &at_least_minimum<&grenades::shoot_dropped_grenade>},  // grenades
    {"he_chains_dropped_molotov", &at_least_minimum<&grenades::he_chains_dropped_molotov>},  // grenades
    {"cook_he_explode_in_hand", &at_least_minimum<&grenades::cook_he_explode_in_hand>},  // grenades
    {"die_cooking_he", &at_least_minimum<&grenades::die_cooking_he>},  // grenades
    {"cook_flash_explode_in_hand", &at_least_minimum<&grenades::cook_flash_explode_in_hand>},  // grenades
    {"cook_molotov_explode_in_hand", &at_least_minimum<&grenades::cook_molotov_explode_in_hand>},  // grenades
    {"tinnitus_he_feet", &at_least_minimum<&grenades::tinnitus_he_feet>},  // grenades
    {"tinnitus_decay", &at_least_minimum<&misc::tinnitus_decay>},
    {"bomb_plant", &at_least_minimum<&bomb::bomb_plant>},
    {"bomb_plant_walking", &at_least_minimum<&bomb::bomb_plant_walking>},
    {"bomb_defuse", &at_least_minimum<&bomb::bomb_defuse>},
    {"bomb_defuse_walking", &at_least_minimum<&bomb::bomb_defuse_walking>},
    {"bomb_idle", &at_least_minimum<&bomb::bomb_idle>},
    {"bomb_zone_marker", &at_least_minimum<&bomb::bomb_zone_marker>},
    {"bomb_kill_after_plant_attacker", &at_least_minimum<&bomb::bomb_kill_after_plant_attacker>},
    {"bomb_kill_after_plant_target", &at_least_minimum<&bomb::bomb_kill_after_plant_target>},
    {"crouch_jump", &at_least_minimum<&movement::crouch_jump>},
    {"bhop_direction_change", &at_least_minimum<&movement::bhop_direction_change>},
    {"player_collision_fast", &at_least_minimum<&movement::player_collision_fast>},
    {"player_collision_slow", &at_least_minimum<&movement::player_collision_slow>},
    {"sniper_zoom", &at_least_minimum<&combat::sniper_zoom>},
    {"automatic_fire", &at_least_minimum<&combat::automatic_fire>},
    {"axis_test", &at_least_minimum<&misc::axis_test>},
    {"hrtf_lr_test", &at_least_minimum<&misc::hrtf_lr_test>},
    {"material_showcase", &at_least_minimum<&anim::material_showcase>},
    {"foliage_sway", &at_least_minimum<&misc::foliage_sway>},
    {"areas", &at_least_minimum<&misc::areas>},
    {"elimination_win_shooter", &at_least_minimum<&combat::elimination_win_shooter>},
    {"elimination_win_target", &at_least_minimum<&combat::elimination_win_target>},
    {"knife_kill_attacker", &at_least_minimum<&ragdoll::knife_kill_attacker>},  // ragdoll
    {"knife_kill_target", &at_least_minimum<&ragdoll::knife_kill_target>},  // ragdoll
    {"buy_rifle_fire", &at_least_minimum<&ui::buy_rifle_fire>},
    {"headshot_kill_shooter", &at_least_minimum<&ragdoll::headshot_kill_shooter>},  // ragdoll
    {"headshot_kill_target", &at_least_minimum<&ragdoll::headshot_kill_target>},  // ragdoll
    {"kill_reward_shooter", &at_least_minimum<&ragdoll::kill_reward_shooter>},  // ragdoll
    {"kill_reward_target", &at_least_minimum<&ragdoll::kill_reward_target>},  // ragdoll
    {"friendly_fire_shooter", &at_least_minimum<&combat::friendly_fire_shooter>},
    {"friendly_fire_target", &at_least_minimum<&combat::friendly_fire_target>},
    {"teammate_flash_thrower", &at_least_minimum<&grenades::teammate_flash_thrower>},  // grenades
    {"teammate_flash_victim", &at_least_minimum<&grenades::teammate_flash_victim>},  // grenades
    {"damage_assist_victim_of_kill", &at_least_minimum<&ragdoll::damage_assist_victim_of_kill>},  // ragdoll
    {"damage_assist_finisher", &at_least_minimum<&combat::damage_assist_finisher>},
    {"no_respawn_victim", &at_least_minimum<&match_flow::no_respawn_victim>},
    {"no_respawn_killer", &at_least_minimum<&ragdoll::no_respawn_killer>},  // ragdoll
    {"multi_round_attacker", &at_least_minimum<&match_flow::multi_round_attacker>},
    {"multi_round_target", &at_least_minimum<&match_flow::multi_round_target>},
    {"fall_death", &at_least_minimum<&ragdoll::fall_death>},  // ragdoll
    {"wall_death", &at_least_minimum<&ragdoll::wall_death>},  // ragdoll
    {"coyote_jump_success", &at_least_minimum<&movement::coyote_jump_success>},
    {"coyote_jump_expired", &at_least_minimum<&movement::coyote_jump_expired>},
    {"jump_prebuffer_success", &at_least_minimum<&movement::jump_prebuffer_success>},
    {"jump_prebuffer_too_early", &at_least_minimum<&movement::jump_prebuffer_too_early>},
    {"time_limit_winner", &at_least_minimum<&misc::time_limit_winner>},
    {"time_limit_loser", &at_least_minimum<&misc::time_limit_loser>},
    {"post_match_recap_shooter", &at_least_minimum<&match_flow::post_match_recap_shooter>},
    {"post_match_recap_target", &at_least_minimum<&match_flow::post_match_recap_target>},
    {"round_win_reward_attacker", &at_least_minimum<&match_flow::round_win_reward_attacker>},
    {"round_win_reward_victim", &at_least_minimum<&match_flow::round_win_reward_victim>},
    {"loss_bonus_recipient", &at_least_minimum<&misc::loss_bonus_recipient>},
    {"loss_bonus_winner", &at_least_minimum<&misc::loss_bonus_winner>},
    {"grenade_wall_bounce", &at_least_minimum<&grenades::grenade_wall_bounce>},  // grenades
    {"grenade_short_throw", &at_least_minimum<&grenades::grenade_short_throw>},  // grenades
    {"flash_look_away_victim", &at_least_minimum<&grenades::flash_look_away_victim>},  // grenades
    {"flash_look_away_thrower", &at_least_minimum<&grenades::flash_look_away_thrower>},  // grenades
    {"heavy_weapon_speed_cap", &at_least_minimum<&combat::heavy_weapon_speed_cap>},
    {"knife_speed_uncapped", &at_least_minimum<&combat::knife_speed_uncapped>},
    {"netcode_look_a", &at_least_minimum<&netcode::netcode_look_a>},
    {"netcode_look_b", &at_least_minimum<&netcode::netcode_look_b>},
    {"netcode_ctap_strafer", &at_least_minimum<&netcode::netcode_ctap_strafer>},
    {"netcode_ctap_observer", &at_least_minimum<&netcode::netcode_ctap_observer>},
    {"netcode_strafe_duel_red", &at_least_minimum<&netcode::netcode_strafe_duel_red>},
    {"netcode_strafe_duel_blue", &at_least_minimum<&netcode::netcode_strafe_duel_blue>},
    {"netcode_idle_reconcile", &at_least_minimum<&netcode::netcode_idle_reconcile>},
    {"faultnet_drop_20", &at_least_minimum<&misc::faultnet_drop_20>},
    {"faultnet_latency_150_shooter", &at_least_minimum<&combat::faultnet_latency_150_shooter>},
    {"faultnet_latency_150_target", &at_least_minimum<&combat::faultnet_latency_150_target>},
    {"anim_showcase_walker", &at_least_minimum<&anim::anim_showcase_walker>},
    {"anim_showcase_observer", &at_least_minimum<&anim::anim_showcase_observer>},
    {"backpedal_spin_probe_walker", &at_least_minimum<&anim::backpedal_spin_probe_walker>},
    {"backpedal_spin_probe_observer", &at_least_minimum<&anim::backpedal_spin_probe_observer>},
    {"pose_matrix_walker", &at_least_minimum<&anim::pose_matrix_walker>},
    {"pose_matrix_observer", &at_least_minimum<&anim::pose_matrix_observer>},
    {"test_network_stutter", &at_least_minimum<&misc::test_network_stutter>},
    {"team_switch_self", &at_least_minimum<&match_flow::team_switch_self>},
    {"multi_join_observer", &at_least_minimum<&misc::multi_join_observer>},
    {"disconnect_short", &at_least_minimum<&misc::disconnect_short>},
    {"rejoin_observer", &at_least_minimum<&misc::rejoin_observer>},
    {"four_player_join_observer", &at_least_minimum<&misc::four_player_join_observer>},
    {"four_player_join_walker", &at_least_minimum<&movement::four_player_join_walker>},
    {"rejoin_check_team_red", &at_least_minimum<&match_flow::rejoin_check_team_red>},
    {"dc_round_end_observer", &at_least_minimum<&match_flow::dc_round_end_observer>},
    {"dc_round_end_victim", &at_least_minimum<&match_flow::dc_round_end_victim>},
    {"team_switch_round_attacker", &at_least_minimum<&match_flow::team_switch_round_attacker>},
    {"team_switch_round_target", &at_least_minimum<&match_flow::team_switch_round_target>},
    {"ceiling_collision", &at_least_minimum<&movement::ceiling_collision>},
    {"bot_ai", &at_least_minimum<&bots::bot_ai>},
    {"bot_plant_bomb", &at_least_minimum<&bots::bot_plant_bomb>},
    {"bot_defuse_bomb", &at_least_minimum<&bots::bot_defuse_bomb>},
    {"nav_gauntlet", &at_least_minimum<&bots::nav_gauntlet>},
    {"half_time_sides_swap_attacker", &at_least_minimum<&match_flow::half_time_sides_swap_attacker>},
    {"half_time_sides_swap_target", &at_least_minimum<&match_flow::half_time_sides_swap_target>},
    {"casual_warmup_wall_clock_a", &at_least_minimum<&match_flow::casual_warmup_wall_clock_a>},
    {"casual_warmup_wall_clock_b", &at_least_minimum<&match_flow::casual_warmup_wall_clock_b>},
    {"casual_consolidate_no_flap_a", &at_least_minimum<&match_flow::casual_consolidate_no_flap_a>},
    {"casual_consolidate_no_flap_b", &at_least_minimum<&match_flow::casual_consolidate_no_flap_b>},
    {"casual_team_switch_buyphase_a", &at_least_minimum<&match_flow::casual_team_switch_buyphase_a>},
    {"casual_team_switch_buyphase_b", &at_least_minimum<&match_flow::casual_team_switch_buyphase_b>},
    {"comp_ready_starts_match_a", &at_least_minimum<&match_flow::comp_ready_starts_match_a>},
    {"comp_ready_starts_match_b", &at_least_minimum<&match_flow::comp_ready_starts_match_b>},
    {"comp_short_start_a", &at_least_minimum<&match_flow::comp_short_start_a>},
    {"comp_short_start_b", &at_least_minimum<&match_flow::comp_short_start_b>},
    {"readyup_snap_watcher", &at_least_minimum<&match_flow::readyup_snap_watcher>},
    {"readyup_snap_roamer", &at_least_minimum<&match_flow::readyup_snap_roamer>},
    {"comp_team_switch_blocked_a", &at_least_minimum<&match_flow::comp_team_switch_blocked_a>},
    {"comp_team_switch_blocked_b", &at_least_minimum<&match_flow::comp_team_switch_blocked_b>},
    {"comp_round1_wallet_reset_a", &at_least_minimum<&match_flow::comp_round1_wallet_reset_a>},
    {"comp_round1_wallet_reset_b", &at_least_minimum<&match_flow::comp_round1_wallet_reset_b>},
    {"hitbox_chest_shooter", &at_least_minimum<&combat::hitbox_chest_shooter>},
    {"hitbox_chest_target", &at_least_minimum<&combat::hitbox_chest_target>},
    {"hitbox_stomach_shooter", &at_least_minimum<&combat::hitbox_stomach_shooter>},
    {"hitbox_stomach_target", &at_least_minimum<&combat::hitbox_stomach_target>},
    {"hitbox_arm_shooter", &at_least_minimum<&combat::hitbox_arm_shooter>},
    {"hitbox_arm_target", &at_least_minimum<&combat::hitbox_arm_target>},
    {"smoke_blocks_shot_shooter", &at_least_minimum<&grenades::smoke_blocks_shot_shooter>},  // grenades
    {"smoke_blocks_shot_target", &at_least_minimum<&grenades::smoke_blocks_shot_target>},  // grenades
    {"ttk_rifle_body_shooter", &at_least_minimum<&combat::ttk_rifle_body_shooter>},
    {"ttk_rifle_body_target", &at_least_minimum<&combat::ttk_rifle_body_target>},
    {"ttk_pistol_body_shooter", &at_least_minimum<&combat::ttk_pistol_body_shooter>},
    {"ttk_pistol_body_target", &at_least_minimum<&combat::ttk_pistol_body_target>},
    {"ambient_zone_blend", &at_least_minimum<&audio::ambient_zone_blend>},
    {"limiter_engages", &at_least_minimum<&misc::limiter_engages>},
    {"reverb_tour", &at_least_minimum<&audio::reverb_tour>},
    {"reverb_tour_shooter", &at_least_minimum<&audio::reverb_tour_shooter>},
    {"spatial_audio_test", &at_least_minimum<&audio::spatial_audio_test>},
    {"spec_hud_follow_victim", &at_least_minimum<&ui::spec_hud_follow_victim>},
    {"spec_hud_follow_ally", &at_least_minimum<&ui::spec_hud_follow_ally>},
    {"spec_hud_follow_killer", &at_least_minimum<&ragdoll::spec_hud_follow_killer>},  // ragdoll
    {"spec_hud_freeroam_victim", &at_least_minimum<&ui::spec_hud_freeroam_victim>},
    {"spec_hud_freeroam_killer", &at_least_minimum<&ragdoll::spec_hud_freeroam_killer>},  // ragdoll
    {"bomb_plant_smoked", &at_least_minimum<&bomb::bomb_plant_smoked>},                    // bomb
};
// Fails the build when a line is added or lost without the number being changed too, for instance
// when a merge drops an entry. A scenario missing from the table would otherwise just be reported
// as unknown at run time. It checks the count alone: a line replaced by a copy of another still
// gives 285, and so does a misspelt name. When adding one scenario, raise the number to 286 in the
// same change.
static_assert(std::size(kEntries) == 285);

}  // namespace
}  // namespace client::test_scenarios

namespace client {

// A view of the table, not a copy: it holds a pointer and a length, and the array behind it has
// static storage, so the span and pointers into it stay valid for the whole run. Both the array
// and the span's constructor are constexpr, so this is set up before any dynamic initialisation,
// and other static objects may read it while they are being constructed. The length comes from the
// array type and follows the table by itself.
const std::span<const ScenarioEntry> SCENARIO_REGISTRY{test_scenarios::kEntries};

namespace test_scenarios {

// Returns the names in table order, unsorted, in a vector the caller owns. The views in it point
// at the string literals of the table, which live as long as the program, so they can be kept
// after the vector is gone. No scenario is built along the way, which keeps listing cheap even
// though some scripts have many frames. A name entered twice would appear twice.
std::vector<std::string_view> list_scenarios() {
    std::vector<std::string_view> names;
    // The final size is known beforehand, so one allocation holds all 285 names and the loop below
    // never has to move them.
    names.reserve(SCENARIO_REGISTRY.size());
    // Bound by reference so that the entries are read in place. What is stored is a view of the
    // name, so no characters are copied.
    for (const ScenarioEntry& e : SCENARIO_REGISTRY) names.push_back(e.name);
    return names;
}

// Compares the full name, with case counting and no trimming or partial matches: "fall" finds
// nothing although `fall_death` exists. The result points into the static table, so the caller
// must not free it and may hold on to it. Finding an entry does not build the scenario; that
// happens when its function is called, and happens again on each further call.
const ScenarioEntry* find_scenario(std::string_view name) {
    // A linear scan that stops at the first match. With 285 short names and no need for sorted
    // entries, the table can keep any order. If a name were entered twice, the later entry could
    // never be reached from here, though it would still be listed. The loop variable has to be a
    // reference: its address is returned, and with a copy that address would dangle as soon as the
    // function ended.
    for (const ScenarioEntry& e : SCENARIO_REGISTRY)
        if (e.name == name) return &e;
    // An unknown name is an ordinary result, not an error: nothing is thrown or logged here, so
    // the caller has to test for null before using the entry. An empty name ends up here as well,
    // since no entry has an empty key.
    return nullptr;
}

}  // namespace test_scenarios

}  // namespace client
