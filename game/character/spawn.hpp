#pragma once
// The clip lists a rig spawn works from.
#include <array>
#include <string_view>

#include "game/character/character_instance.hpp"

namespace quarn {
class AnimationClip;
}

namespace game::character::spawn {

// One-shot upper-body and hit clips, replayed by rewinding: set looping.
inline constexpr std::array<std::string_view, 5> kLoopedOneShots = {
    "Pistol_Reload", "Pistol_Shoot", "Punch_Cross", "Sword_Attack_Standing", "Hit_Chest"};

// The directional locomotion clips that share one phase: the jog, walk,
// sprint and crouch-move entries of the locomotion table.
constexpr bool is_ring_clip(std::size_t loco_index) {
    return (loco_index >= 1 && loco_index <= 10) || (loco_index >= 12 && loco_index <= 19);
}

// The turn about the vertical of the rotations from the root's child down
// to the bone (root excluded); with a pose clip, a node its rotation track
// drives takes the track's value at time 0.
float path_heading(const quarn::Graph& graph, NodeHandle root, NodeHandle bone, const quarn::AnimationClip* pose);

}  // namespace game::character::spawn
