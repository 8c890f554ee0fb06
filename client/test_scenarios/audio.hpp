#pragma once
// Game audio: bullet fly-bys, impact sounds by surface, ambient zones, room
// reverb and the spatial-audio listening test.
#include <array>
#include <cstdint>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::audio {

TestScenario bullet_flyby_crack_shooter();
TestScenario bullet_flyby_crack_target();
TestScenario bullet_flyby_whiz_only_shooter();
TestScenario bullet_flyby_whiz_only_target();
TestScenario bullet_flyby_behind_shooter();
TestScenario bullet_flyby_behind_target();
TestScenario surface_impact_sounds();
TestScenario ambient_zone_blend();
TestScenario reverb_tour();
TestScenario reverb_tour_shooter();
TestScenario spatial_audio_test();

// Seconds as whole ticks, cut toward zero and kept within 0..u32 max.
std::uint32_t ticks_from_seconds(float seconds);
// The one-tick look x that turns from each impact panel to the next,
// starting from yaw pi/2, each turn wrapped into (-pi, pi].
std::array<float, 13> impact_panel_turns();

}  // namespace client::test_scenarios::audio
