#pragma once
// Rotation helpers and guarded transform writes shared by the rig's
// procedural passes, its weapon attachments and pose restore.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/character/character_instance.hpp"

namespace game::character {

// A write that leaves the node untouched (no change mark, no message) when
// the value already stands; a rotation also stands when its negation does.
// Nothing for a stale handle. True when something was written.
bool set_local_position(quarn::Graph& graph, NodeHandle node, glm::vec3 position);
bool set_local_rotation(quarn::Graph& graph, NodeHandle node, glm::quat rotation);
bool set_local_scale(quarn::Graph& graph, NodeHandle node, glm::vec3 scale);

// An angle wrapped into [-pi, pi): fmod(x + pi, 2 pi), plus 2 pi when
// negative, minus pi.
float wrap_angle(float x);

// The turn of a rotation about the vertical axis.
inline float heading_of(const glm::quat& q) { return 2.0f * std::atan2(q.y, q.w); }

// The shortest arc turning direction a into b; identity when that is
// undefined (a zero vector, opposite directions).
glm::quat rotation_between(glm::vec3 a, glm::vec3 b);

// slerp(identity, q, w).
glm::quat partial(const glm::quat& q, float w);

namespace foot_ik {
// The nearest pure rotation to the upper-left 3 x 3 block, so bone scale
// and shear drop out.
glm::quat world_rot_from(const glm::mat4& global_transform);
}  // namespace foot_ik

}  // namespace game::character
