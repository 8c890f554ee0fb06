#pragma once
// The pure parts of the remote players' debug views.
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "foundation/math/color.hpp"
#include "game/team.hpp"

namespace client::debug_views {

// Into [-pi, pi) and [-180, 180).
float wrap_pi(float radians);
float wrap_180(float degrees);

// Turns an arrow's rest axis +Y onto the direction by the shortest arc; the
// identity for a zero direction or +Y, half a turn about X for -Y.
glm::quat arrow_rotation(glm::vec3 direction);

// Red players red, anyone else blue.
quarn::Color cylinder_colour(game::Team team);

}  // namespace client::debug_views
