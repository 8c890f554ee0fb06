// The recorded keys of one player's run across the example map (fixtures/
// movement_inputs.txt: from the red start, running, strafing into walls,
// crouch-jumping onto crates and a site deck, up steps and a ramp, falls and
// mouse turns), shared by the replay test and the movement benchmark.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/player.hpp"

namespace movement_inputs {

inline const char* const kExampleMap = "data/maps/_tests/example_map/map_baked.glb";

// Where the recording starts: the first red start point, facing east.
inline game::PlayerState start_state() {
    game::PlayerState s;
    s.position = game::WorldPos{-44.0f, 0.0f, 0.0f};
    s.yaw = 1.5707964f;
    return s;
}

// One line per tick: the key bits in hex (forward, backward, left, right,
// jump, crouch, walk from bit 0), then the mouse x and y as float bits.
inline std::vector<game::PlayerInput> read() {
    const std::string path = std::string(GAME_TEST_FIXTURES) + "/movement_inputs.txt";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<game::PlayerInput> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        unsigned keys = 0, mx = 0, my = 0;
        if (std::sscanf(line.c_str(), "%x %x %x", &keys, &mx, &my) != 3) throw std::runtime_error("bad line: " + line);
        game::PlayerInput input;
        input.forward = keys & 1;
        input.backward = keys & 2;
        input.left = keys & 4;
        input.right = keys & 8;
        input.jump = keys & 16;
        input.crouch = keys & 32;
        input.walk = keys & 64;
        input.mouse_delta = {std::bit_cast<float>(std::uint32_t(mx)), std::bit_cast<float>(std::uint32_t(my))};
        out.push_back(input);
    }
    return out;
}

}  // namespace movement_inputs
