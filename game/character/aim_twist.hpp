#pragma once
// Single-bone corrections after the animation posed a rig: the spine turns
// toward the aim yaw while the legs follow the slower body yaw, spine, neck
// and head bend toward the rest of the aim, and bones kick when hit. Twist
// and look-at run on server rigs too, so shots meet the leaning body.
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "game/character/character_instance.hpp"

namespace game::character {

namespace aim_twist {

// The rig's vertical, (0, 1, 0) above `ancestor`, in the bone's rest frame
// composed from local rotations.
glm::vec3 rest_up_local_axis(const quarn::Graph& graph, NodeHandle ancestor, NodeHandle bone);

// Turns the bone by `angle` about an axis of its own frame.
void apply_twist_to_bone(quarn::Graph& graph, NodeHandle bone, glm::vec3 local_axis, float angle);

// Up to 65 degrees, 0.4 of it on the lower and 0.6 on the upper spine.
// Nothing for a dead rig or one without the chain.
void apply_to_rig(quarn::Graph& graph, const CharacterInstance& rig);

}  // namespace aim_twist

namespace look_at {

// Turns one bone by its share of the yaw and pitch on top of its parent's
// world rotation (the given one, else the parent's as last computed) and
// gives the bone's new world rotation; none for a stale bone or parent.
std::optional<glm::quat> apply_one(quarn::Graph& graph, NodeHandle bone, float weight, float yaw, float pitch,
                                   glm::vec3 world_pitch_axis, std::optional<glm::quat> parent_world_rotation);

// Spine 0.2, neck 0.3, head 0.5 of the pitch and of the yaw left between
// aim and body. Nothing for a dead rig or one without the chain. True when
// a bone was turned, so that only then its globals need a walk.
bool apply_to_rig(quarn::Graph& graph, const CharacterInstance& rig);

}  // namespace look_at

namespace hit_react {

// Turns the bone by `angle` about a world axis.
void apply_bone_kick(quarn::Graph& graph, NodeHandle bone, glm::vec3 world_axis, float angle);

// One frame of the rig's kick: while above 0.001 its progress falls by dt
// (not below 0), then the spine bones turn by progress x 0.012 rad and the
// head by progress x 0.024 rad about the axis. Nothing for a dead rig.
void advance_kick(quarn::Graph& graph, CharacterInstance& rig, glm::vec3 world_axis, float dt);

}  // namespace hit_react

}  // namespace game::character
