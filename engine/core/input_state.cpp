/*
 * Folds window and device events into the input state; keys and device buttons share one edge
 * detector, while cursor position and raw motion overwrite the last value.
 */
#include "engine/core/input_state.hpp"

namespace quarn {

namespace {

template <class Key, class Map, class Set>
void record(const Key& key, ElementState state, Map& states, Set& pressed, Set& released) {
    auto it = states.find(key);
    if (state == ElementState::Pressed) {
        // A key held down is already Pressed in the map, so its repeats are not counted again,
        // even after `reset_per_step` has emptied the set.
        if (it == states.end() || it->second == ElementState::Released) pressed.insert(key);
    } else if (it != states.end() && it->second == ElementState::Pressed) {
        released.insert(key);
    }
    // Stored last, since the tests above need the former state.
    states[key] = state;
}

}  // namespace

void InputState::update(const OsEvent& event) {
    if (const auto* key = event.window<WindowEvent::KeyboardInput>()) {
        record(key->physical_key, key->state, key_states, pressed_keys, released_keys);
    } else if (const auto* cursor = event.window<WindowEvent::CursorMoved>()) {
        mouse_position = glm::vec2(float(cursor->x), float(cursor->y));
    } else if (const auto* motion = event.device<DeviceEvent::MouseMotion>()) {
        mouse_speed = glm::vec2(float(motion->dx), float(motion->dy));
    } else if (const auto* button = event.device<DeviceEvent::Button>()) {
        record(button->button, button->state, mouse_button_states, pressed_mouse_buttons, released_mouse_buttons);
    }
}

}  // namespace quarn
