#pragma once
// Pieces of the pass that lays procedural corrections over the rigs after
// each fixed step and records their poses.
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/core/clock.hpp"
#include "game/character/character_instance.hpp"

namespace client::animation_pass {

// Radians of kick per unit for the right and the left arm; none without a weapon.
std::optional<std::pair<float, float>> recoil_factors(std::optional<game::weapon::WeaponType> weapon);

// Metres along the gun to the fore-grip; none for one-handed weapons.
std::optional<float> grip_distance(std::optional<game::weapon::WeaponType> weapon);

struct GripElbow {
    // Direction to the target over the clamped reach: longer than a unit
    // vector when the target is out of reach.
    glm::vec3 dir;
    // The bend plane's normal, from the current elbow.
    glm::vec3 bend;
    glm::vec3 elbow;
};

// The new elbow of a two-bone arm from shoulder S reaching for T; none when
// the reach or the bend plane degenerates.
std::optional<GripElbow> solve_grip_elbow(glm::vec3 shoulder, glm::vec3 elbow, glm::vec3 target, float upper_length,
                                          float fore_length);

// The hit reaction's strength after one step of `dt`.
float run_down_hit(float progress, float dt);

// The world axis the hit kicks about: the hit's horizontal part in the body
// frame, turned a quarter about the vertical; none for a vertical hit.
std::optional<glm::vec3> hit_kick_axis(glm::vec3 direction, float body_yaw);

// The layers laid over one rig's machine pose after a step, its globals
// refreshed where a later layer reads them: recoil, planted feet, aim
// twist, look-at, fore grip and hit reaction.
void lay_procedural_layers(quarn::Graph& graph, game::character::CharacterInstance& rig, float dt);

// Records the local pose of every bone under `root` at `now`: the bone list
// built once, the older pose taken from the newer, dead bones left as they were.
void record_pose(const quarn::Graph& graph, game::character::NodeHandle root,
                 game::character::BoneSnapshot& snapshot, quarn::Instant now);

}  // namespace client::animation_pass
