#pragma once
// Movement scenarios, and the frame builders other families open with.
#include <cstdint>
#include <vector>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::movement {

// Ten purchases (a Sniper, four Flashbangs, three HE, two Smokes) after a
// second idle: twelve frames, 305 ticks.
std::vector<test_input::InputFrame> heavy_loadout_buy_frames();
// Buys one item with `buy_slot` through the buy menu, waits for play, turns
// just short of a half turn and walks onto the ramp behind the spawn: seven
// frames, 440 ticks.
std::vector<test_input::InputFrame> ramp_setup_frames(std::uint8_t buy_slot);

// Walking, speed limits and friction.
TestScenario walk_forward();
TestScenario walk_backward();
TestScenario strafe_left();
TestScenario strafe_right();
TestScenario movement_basic();
TestScenario diagonal_no_speedboost();
TestScenario walk_speed_cap();
TestScenario crouch_speed_limit();
TestScenario friction_deceleration();
TestScenario weight_walk_slowdown();

// Collisions, steps, ramps and boosts.
TestScenario step_up_0375();
TestScenario stairs_climb();
TestScenario corner_wedge();
TestScenario corner_turn_jitter();
TestScenario wall_graze_speed();
TestScenario ceiling_collision();
TestScenario surf_ramp();
TestScenario boost_walker();
TestScenario boost_pedestal();
TestScenario player_collision_fast();
TestScenario player_collision_slow();
TestScenario four_player_join_walker();

// Jumping and bunny hopping.
TestScenario basic_jump();
TestScenario gravity_fall();
TestScenario jump_preserves_momentum();
TestScenario crouch_jump();
TestScenario strafe_air();
TestScenario bhop_direction_change();
TestScenario jump_requires_release();
TestScenario jump_prebuffer_too_early();
TestScenario coyote_jump_expired();
TestScenario coyote_jump_success();
TestScenario jump_prebuffer_success();
TestScenario bhop_forward();
TestScenario bhop_speed_cap();
TestScenario bhop_chain_reset();
TestScenario bhop_into_wall();
TestScenario weight_bhop_window_shrinks();

// Ducking.
TestScenario duck_down_responsive();
TestScenario duck_commit_holds();
TestScenario duck_fully_uncrouches();
TestScenario duck_spam_cant_pop_up();

}  // namespace client::test_scenarios::movement
