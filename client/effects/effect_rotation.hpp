#pragma once
// Orienting an effect mesh built along one axis onto a direction.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace client::effects {

// The shortest arc turning the unit axis `from` onto `direction` (not
// normalised); identity for a zero direction or one along `from`, and
// `opposite` for one against it, where no shortest arc is defined.
glm::quat arc_onto(glm::vec3 from, glm::vec3 direction, glm::quat opposite);

// A half turn about X: what a mesh built along +Y gets when aimed straight down.
inline const glm::quat HALF_TURN_X{0.0f, 1.0f, 0.0f, 0.0f};

}  // namespace client::effects
