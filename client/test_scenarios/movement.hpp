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

}  // namespace client::test_scenarios::movement
