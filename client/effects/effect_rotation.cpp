/*
 * Builds the rotation from an axis and an angle, after sorting out the inputs that have no usable
 * axis.
 */
#include "client/effects/effect_rotation.hpp"

#include <cmath>

#include <glm/geometric.hpp>

namespace client::effects {

glm::quat arc_onto(glm::vec3 from, glm::vec3 direction, glm::quat opposite) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    // Written negated so that a NaN length also gives identity.
    if (!(glm::length(direction) > 1e-6f)) return identity;
    const glm::vec3 d = glm::normalize(direction);
    const glm::vec3 axis = glm::cross(from, d);
    const float c = glm::dot(from, d);
    // Rounding can push c past 1, which acos cannot take.
    if (glm::dot(axis, axis) <= 0x1p-46f || c >= 1.0f || c <= -1.0f) return c < 0.0f ? opposite : identity;
    return glm::angleAxis(std::acos(c), glm::normalize(axis));
}

}  // namespace client::effects
