#pragma once
// Plants a foot on the ground while it is meant to stand: a two-bone leg
// solved toward the planted point, the foot tilted to the slope.
#include "game/character/character_instance.hpp"

namespace game::character::foot_ik {

// One leg, after the animation posed it and the global transforms followed.
// `ground_height` is the rig root's height; the caller resets the plants
// and skips this while jumping, falling or dead.
void apply_chain(quarn::Graph& graph, const FootIkChain& chain, FootPlant& plant, float ground_height, float dt,
                 bool standing_still);

}  // namespace game::character::foot_ik
