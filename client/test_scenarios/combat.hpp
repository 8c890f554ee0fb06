#pragma once
// Weapon handling alone and damage between players: buying, switching,
// firing, reloading, zoom, hitboxes, time to kill, friendly fire, wall
// penetration, remote views and damage from the world.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::combat {

// Buying, switching, firing and reloading.
TestScenario all_weapons();
TestScenario primary_trade_in();
TestScenario weapon_switch();
TestScenario shoot_target();
TestScenario automatic_fire();
TestScenario cannot_fire_empty();
TestScenario reload_weapon();
TestScenario shotgun_reload_per_shell();

// Zoom, speed while hopping, third-person weapons, first-person models.
TestScenario sniper_zoom();
TestScenario knife_speed_uncapped();
TestScenario heavy_weapon_speed_cap();
TestScenario weapon_3p_cycle();
TestScenario weapon_3p_observer();
TestScenario gun_skins();

// Hitboxes, headshots and time to kill, in pairs.
TestScenario headshot_shooter();
TestScenario headshot_target();
TestScenario hitbox_chest_shooter();
TestScenario hitbox_chest_target();
TestScenario hitbox_stomach_shooter();
TestScenario hitbox_stomach_target();
TestScenario hitbox_arm_shooter();
TestScenario hitbox_arm_target();
TestScenario hitbox_leg_shot_shooter();
TestScenario hitbox_leg_shot_target();
TestScenario ttk_rifle_body_shooter();
TestScenario ttk_rifle_body_target();
TestScenario ttk_pistol_body_shooter();
TestScenario ttk_pistol_body_target();
TestScenario target_stand_still();

// Friendly fire, wall penetration, kill credit, elimination, latency.
TestScenario friendly_fire_shooter();
TestScenario friendly_fire_target();
TestScenario wallbang_test_shooter();
TestScenario wallbang_test_target();
TestScenario damage_assist_finisher();
TestScenario elimination_win_shooter();
TestScenario elimination_win_target();
TestScenario faultnet_latency_150_shooter();
TestScenario faultnet_latency_150_target();

// Remote views and environmental damage.
TestScenario remote_reload_reloader();
TestScenario remote_reload_observer();
TestScenario remote_tracers_shooter();
TestScenario remote_tracers_observer();
TestScenario fall_damage();
TestScenario collision_damage_threshold();

}  // namespace client::test_scenarios::combat
