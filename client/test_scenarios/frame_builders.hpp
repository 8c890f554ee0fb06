/*
 * Turns short calls into input frames and packs lists of them into scenarios. The builders start
 * from idle(), which sets the duration, and then change a few fields, so what isn't named keeps
 * its default. Frames are values without links to one another; a script is their order in a
 * vector, and a key stays down across two frames only if both set it. The namespace maps holds the
 * map paths that go into scenario().
 */
#pragma once
// The small steps the scenario catalogues are written in: a step is a default
// frame with the few fields it names changed.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/test_input/test_scenario.hpp"

namespace client::test_scenarios::frames {

using test_input::InputFrame;
using Frames = std::vector<InputFrame>;
using Key = bool game::PlayerInput::*;

// A Key is a pointer to a bool member of PlayerInput, which lets hold() take a list of keys.
// Inputs that carry a value, such as the mouse delta or a weapon slot, can't be a Key and have
// their own builders.
inline constexpr Key FORWARD = &game::PlayerInput::forward;
inline constexpr Key BACKWARD = &game::PlayerInput::backward;
inline constexpr Key LEFT = &game::PlayerInput::left;
inline constexpr Key RIGHT = &game::PlayerInput::right;
inline constexpr Key JUMP = &game::PlayerInput::jump;
inline constexpr Key CROUCH = &game::PlayerInput::crouch;
inline constexpr Key WALK = &game::PlayerInput::walk;
inline constexpr Key FIRE = &game::PlayerInput::fire;
inline constexpr Key SECONDARY_FIRE = &game::PlayerInput::secondary_fire;
inline constexpr Key RELOAD = &game::PlayerInput::reload;
inline constexpr Key TOGGLE_BUY_MENU = &game::PlayerInput::toggle_buy_menu;

// Purchase ids of the buy menu and weapon keys.
inline constexpr std::uint8_t BUY_RIFLE = 4;
inline constexpr std::uint8_t BUY_SHOTGUN = 6;
inline constexpr std::uint8_t BUY_HE = 10;
// Slot keys and purchase ids overlap in range but not in meaning: the HE is bought as 10 and drawn
// with 7.
inline constexpr std::uint8_t SLOT_PRIMARY = 1;
inline constexpr std::uint8_t SLOT_PISTOL = 2;
inline constexpr std::uint8_t SLOT_KNIFE = 3;
inline constexpr std::uint8_t SLOT_BOMB = 4;
inline constexpr std::uint8_t SLOT_HE = 7;

inline InputFrame idle(std::uint32_t ticks) {
    InputFrame f;
    f.duration_ticks = ticks;
    return f;
}

inline InputFrame hold(std::uint32_t ticks, std::initializer_list<Key> keys) {
    InputFrame f = idle(ticks);
    // Keys are only switched on, so an empty list gives an idle frame and a repeated key changes
    // nothing.
    for (const Key k : keys) f.input.*k = true;
    return f;
}

// The delta applies per tick, so the whole turn is x times ticks: 5 units over 96 ticks turn the
// view by 480.
inline InputFrame look(std::uint32_t ticks, float x, float y, std::initializer_list<Key> keys = {}) {
    InputFrame f = hold(ticks, keys);
    f.input.mouse_delta = {x, y};
    return f;
}

// The id comes before the ticks here and in slot(), the reverse of hold() and look(). Swapped
// arguments still compile: buy(19, BUY_RIFLE) would ask for item 19 during 4 ticks.
inline InputFrame buy(std::uint8_t purchase_id, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.input.buy_weapon = purchase_id;
    return f;
}

inline InputFrame slot(std::uint8_t key, std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.input.weapon_slot = key;
    return f;
}

inline InputFrame wait_playing(std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.wait_for_playing_phase = true;
    return f;
}

inline InputFrame wait_buy(std::uint32_t ticks) {
    InputFrame f = idle(ticks);
    f.wait_for_buy_phase = true;
    return f;
}

// Held until the round is played, then 0.1 s more.
inline InputFrame playing_opener() { return wait_playing(19); }

// The two arguments must be different vectors, since insert may not read from the vector it is
// growing.
inline void append(Frames& to, const Frames& more) { to.insert(to.end(), more.begin(), more.end()); }

// Shots in 0.1 s presses a quarter second apart: 47 ticks each.
inline void push_pulse_burst(Frames& to, int pulses) {
    for (int i = 0; i < pulses; ++i) {
        // The idle frame after each press is the release that makes the next one a new press. Zero
        // or negative pulses add nothing.
        to.push_back(hold(19, {FIRE}));
        to.push_back(idle(28));
    }
}

inline TestScenario scenario(std::string name, std::string description, std::string map,
                             std::optional<TestRole> role, Frames frames, std::vector<TestAssertion> assertions) {
    // Sets six fields and leaves any others at their defaults. The arguments are moved in, so a
    // long script isn't copied again here.
    TestScenario s;
    s.name = std::move(name);
    s.description = std::move(description);
    s.map = std::move(map);
    s.role = role;
    s.frames = std::move(frames);
    s.assertions = std::move(assertions);
    return s;
}

}  // namespace client::test_scenarios::frames

namespace client::test_scenarios::maps {

inline constexpr const char* DETERMINISTIC = "data/maps/_tests/test_deterministic/map_baked.glb";
inline constexpr const char* NETCODE = "data/maps/_tests/test_netcode/map.glb";
inline constexpr const char* RENDER = "data/maps/_tests/test_render/map_baked.glb";
inline constexpr const char* REVERB = "data/maps/_tests/test_reverb/map.glb";
inline constexpr const char* EXAMPLE = "data/maps/_tests/example_map/map_baked.glb";
inline constexpr const char* COLOR_BOX_ROOM = "data/maps/_tests/color_box_room/map.glb";

}  // namespace client::test_scenarios::maps
