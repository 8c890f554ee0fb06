#pragma once
// Keyboard and mouse state kept by the window loop. The loop iteration resets
// the per-step part after every fixed step that has a graphics context.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <glm/vec2.hpp>

#include "engine/core/os_event.hpp"

namespace quarn {

struct InputState {
    std::unordered_map<std::uint32_t, ElementState> mouse_button_states;
    std::unordered_set<std::uint32_t> pressed_mouse_buttons;
    std::unordered_set<std::uint32_t> released_mouse_buttons;
    glm::vec2 mouse_position{0.0f, 0.0f};
    // The latest raw motion, not summed.
    glm::vec2 mouse_speed{0.0f, 0.0f};
    std::unordered_map<PhysicalKey, ElementState, PhysicalKeyHash> key_states;
    std::unordered_set<PhysicalKey, PhysicalKeyHash> pressed_keys;
    std::unordered_set<PhysicalKey, PhysicalKeyHash> released_keys;

    // A press counts once until its release, a release only after a seen
    // press.
    void update(const OsEvent& event);

    // The button sets are emptied with the key sets: nothing reads them
    // across steps, and left alone they would only grow.
    void reset_per_step() {
        mouse_speed = glm::vec2(0.0f, 0.0f);
        pressed_keys.clear();
        released_keys.clear();
        pressed_mouse_buttons.clear();
        released_mouse_buttons.clear();
    }
};

}  // namespace quarn
