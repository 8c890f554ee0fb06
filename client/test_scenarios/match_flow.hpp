/*
 * Declares the factories for match-flow runs; each takes no arguments and returns a finished
 * TestScenario by value. Factories ending in attacker and target, or in a and b, are the two
 * halves of one run and rely on each other's timing, so they are changed together.
 */
#pragma once
// The match flow as one or two clients see it: warmup, rounds, team switches,
// leaving and rejoining, half time, match end and the start rules.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::match_flow {

TestScenario spawn_idle();
TestScenario ground_detection();
TestScenario warmup_indefinite();
TestScenario team_switch_self();

TestScenario no_respawn_victim();
TestScenario multi_round_attacker();
TestScenario multi_round_target();
TestScenario round_win_reward_attacker();
TestScenario round_win_reward_victim();
TestScenario post_match_recap_shooter();
TestScenario post_match_recap_target();
TestScenario half_time_sides_swap_attacker();
TestScenario half_time_sides_swap_target();
TestScenario team_switch_round_attacker();
TestScenario team_switch_round_target();

// The first two run together. The third is watched by rejoin_observer, which belongs to the misc
// scenarios.
TestScenario dc_round_end_victim();
TestScenario dc_round_end_observer();
TestScenario rejoin_check_team_red();

// Both clients of these runs send a ready frame, since the match does not start otherwise.
TestScenario comp_ready_starts_match_a();
TestScenario comp_ready_starts_match_b();
TestScenario comp_short_start_a();
TestScenario comp_short_start_b();
TestScenario comp_round1_wallet_reset_a();
TestScenario comp_round1_wallet_reset_b();
TestScenario comp_team_switch_blocked_a();
TestScenario comp_team_switch_blocked_b();
TestScenario readyup_snap_roamer();
TestScenario readyup_snap_watcher();

// No client readies up in these runs: the start, or its absence, depends on the warmup clock and
// on both teams having players.
TestScenario casual_warmup_wall_clock_a();
TestScenario casual_warmup_wall_clock_b();
TestScenario casual_consolidate_no_flap_a();
TestScenario casual_consolidate_no_flap_b();
TestScenario casual_team_switch_buyphase_a();
TestScenario casual_team_switch_buyphase_b();

}  // namespace client::test_scenarios::match_flow
