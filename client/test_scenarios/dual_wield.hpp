#pragma once
// Off-hand scenarios: a second weapon in the left hand, drawn only while the
// modifier is held, bought, loaded, fired, dropped, picked up, reloaded and
// cooked.
#include <vector>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::dual_wield {

// Waits for the live round, then lets the spawn settle: two frames, 95 ticks.
void push_playing_start(std::vector<test_input::InputFrame>& frames);
// Buys and draws a Rifle and loads the spawn Pistol into the off-hand: six
// frames, 618 ticks.
void push_dual_rifle_pistol(std::vector<test_input::InputFrame>& frames);

TestScenario dual_load_offhand_fire();
TestScenario offhand_select_stays_single();
TestScenario dual_pistols_fire();
TestScenario drop_gun_tap();
TestScenario drop_pickup_swap();
TestScenario drop_pickup_grenade();
TestScenario auto_pickup_walkover();
TestScenario auto_pickup_grenade();
TestScenario dual_toss_reload();
TestScenario offhand_buy_alt();
TestScenario offhand_buy_knife_out();
TestScenario drop_chord_hands();
TestScenario drop_main_keeps_offhand();
TestScenario pickup_left_hand();
TestScenario pickup_right_hand();
TestScenario dual_toss_reload_manual();
TestScenario dual_reload_knife_main();
TestScenario offhand_knife_gun();
TestScenario kamikaze_nade_cook();
TestScenario dual_he_kamikaze_bhop();
TestScenario dual_smoke_throw_apart();
TestScenario death_drops_guns();

}  // namespace client::test_scenarios::dual_wield
