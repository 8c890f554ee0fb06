/*
 * Declares parameterless factories, each returning one TestScenario by value, for scripted runs
 * built around throwing, holding and being hit by grenades. Where two clients take part, each side
 * has a factory of its own, as with flash_enemy and flash_victim, so a change to the timing of one
 * usually has to be matched in the other.
 */
#pragma once
// Flashbangs, HE grenades, smokes and molotovs: thrown, cooked off, dropped,
// and the partners that receive them.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::grenades {

TestScenario throw_flashbang();
TestScenario throw_flashbang_on_ramp();
TestScenario cook_flash_explode_in_hand();
TestScenario flash_enemy();
TestScenario flash_victim();
// These two form one pair, as do the two look-away factories below them.
TestScenario teammate_flash_thrower();
TestScenario teammate_flash_victim();
TestScenario flash_look_away_thrower();
TestScenario flash_look_away_victim();

TestScenario throw_he();
TestScenario throw_he_on_ramp();
TestScenario tinnitus_he_feet();
TestScenario cook_he_explode_in_hand();
TestScenario warmup_respawn_after_suicide();
TestScenario die_cooking_he();
TestScenario shoot_dropped_grenade();
TestScenario he_chains_dropped_molotov();

TestScenario throw_smoke();
TestScenario smoke_lifetime();
TestScenario smoke_walk_into();
TestScenario grenade_short_throw();
TestScenario grenade_wall_bounce();
TestScenario throw_smoke_on_ramp();
TestScenario smoke_air_fuse_snaps_to_ground();
TestScenario smoke_blocks_shot_shooter();
TestScenario smoke_blocks_shot_target();

TestScenario throw_molotov();
TestScenario throw_molotov_split();
TestScenario throw_molotov_off_ramp_top();
TestScenario cook_molotov_explode_in_hand();
TestScenario molly_enemy();
TestScenario molly_victim();

}  // namespace client::test_scenarios::grenades
