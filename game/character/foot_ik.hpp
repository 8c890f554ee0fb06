#pragma once
// Plants a foot on the ground while it is meant to stand: a two-bone leg
// solved toward the planted point, the foot tilted to the slope.
#include "game/character/character_instance.hpp"

namespace game::character::foot_ik {

// How firmly a foot at height `h` above the rig's base stands, from where h
// lies in the recent range [min_y, max_y]: 1 in its lowest fifth, 0 above
// 45 %, smooth between; a range under 1.5 cm plants only a still rig.
float plant_weight(float min_y, float max_y, float h, bool standing_still);

// 1 up to 85 % of the leg's reach, fading smoothly to 0 at 98 %.
float reach_fade(float distance, float reach);

// One leg, after the animation posed it and the global transforms followed.
// `ground_height` is the rig root's height; the caller resets the plants
// and skips this while jumping, falling or dead.
void apply_chain(quarn::Graph& graph, const FootIkChain& chain, FootPlant& plant, float ground_height, float dt,
                 bool standing_still);

}  // namespace game::character::foot_ik
