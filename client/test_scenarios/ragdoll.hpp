#pragma once
// Deaths by the world, kills with their rewards and ragdolls, and the
// killers the spectator checks pair with.
#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::ragdoll {

TestScenario fall_death();
TestScenario wall_death();

TestScenario ragdoll_launch();
TestScenario ragdoll_sniper();
TestScenario ragdoll_he();
TestScenario ragdoll_victim();
TestScenario ragdoll_wall_thwack();
TestScenario ragdoll_wall_thwack_target();

TestScenario kill_reward_shooter();
TestScenario kill_reward_target();
TestScenario headshot_kill_shooter();
TestScenario headshot_kill_target();
TestScenario knife_kill_attacker();
TestScenario knife_kill_target();
TestScenario no_respawn_killer();
TestScenario damage_assist_victim_of_kill();

TestScenario spec_hud_follow_killer();
TestScenario spec_hud_freeroam_killer();

}  // namespace client::test_scenarios::ragdoll
