#pragma once
// The small maps of the scripted test runs under maps/_tests: each built
// around the walks its runs make from its start points (data/README.md
// gives the layout of each).
#include <cstdint>
#include <string_view>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> build_test_deterministic_glb();
std::vector<std::uint8_t> build_test_netcode_glb();
std::vector<std::uint8_t> build_test_render_glb();
std::vector<std::uint8_t> build_test_reverb_glb();
std::vector<std::uint8_t> build_nav_gauntlet_glb();
std::vector<std::uint8_t> build_color_box_room_glb();
std::vector<std::uint8_t> build_test_step_0375_glb();
std::vector<std::uint8_t> build_stairs_climb_glb();

// One face of the colour-box room's probe: a flat colour per cube direction,
// the colour of the room's wall that way.
std::vector<std::uint8_t> build_color_box_face_jpg(std::string_view face);

}  // namespace datagen
