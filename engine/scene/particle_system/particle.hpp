#pragma once
// One particle slot of a particle system. Dead slots keep their last values
// until a spawn reuses them.
#include <cstdint>

#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

struct Particle {
    // Node-local or world space, by the system's coordinate system.
    glm::vec3 position{0.0f};
    // Metres per update, not per second.
    glm::vec3 velocity{0.0f};
    float size = 1.0f;
    // Per second.
    float size_modifier = 0.0f;
    float initial_lifetime = 2.0f;
    // Radians per second.
    float rotation_speed = 0.0f;
    float rotation = 0.0f;
    Color color;
    bool alive = true;
    // Position of the emitter in the system's list.
    std::uint32_t emitter_index = 0;
    // Seconds lived so far.
    float lifetime = 0.0f;
    // Scratch of the render collection.
    float sqr_distance_to_camera = 0.0f;

    void describe(Describer& d);
    bool operator==(const Particle&) const = default;
};

}  // namespace quarn
