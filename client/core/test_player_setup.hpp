#pragma once
// Turns the scenario named on the command line into the scripted test player.
#include <cstdint>

#include "client/bot_brain/bot_brain.hpp"
#include "client/test_input/test_input_player.hpp"
#include "client/test_input/test_scenario.hpp"

namespace stats {
class WallClock;
}

namespace client::test_player_setup {

// Scripted scenarios run at least this long.
inline constexpr std::uint32_t MIN_SCENARIO_TICKS = 1920;
// The exit status of a refused scenario.
inline constexpr int REFUSED_EXIT_STATUS = EXIT_REFUSED;

// One personality trait in [0, 1) from the seed and the trait's constant.
float trait_roll(std::uint64_t seed, std::uint64_t trait);
// Whole nanoseconds since 1970 by the wall clock; 42 before 1970.
std::uint64_t personality_seed(stats::WallClock& wall_clock);
BotBrain make_bot_brain(std::uint64_t seed);

// Prints the announcement lines on standard output. A scripted scenario
// under MIN_SCENARIO_TICKS prints the refusal on standard error and ends the
// process with REFUSED_EXIT_STATUS.
TestInputPlayer make_test_player(TestScenario scenario, stats::WallClock& wall_clock);

}  // namespace client::test_player_setup
