#pragma once
// Keyboard and mouse state kept by the window loop. The loop iteration resets
// the per-step part after every fixed step that has a graphics context.
#include <cstdint>
#include <unordered_set>

#include <glm/vec2.hpp>

namespace quarn {

// The window library's physical key; the window layer gives it its real type.
using PhysicalKey = std::uint32_t;

struct InputState {
    glm::vec2 mouse_speed{0.0f, 0.0f};
    std::unordered_set<PhysicalKey> pressed_keys;
    std::unordered_set<PhysicalKey> released_keys;

    void reset_per_step() {
        mouse_speed = glm::vec2(0.0f, 0.0f);
        pressed_keys.clear();
        released_keys.clear();
    }
};

}  // namespace quarn
