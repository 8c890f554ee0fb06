#pragma once
// The pure parts of a rig's per-frame blending, named so that their tables
// can be checked on their own.
#include <array>
#include <optional>
#include <span>

#include "game/character/character_instance.hpp"

namespace game::character::blending {

// Target weights of the 25 locomotion clips: the jump and kneel states pick
// one clip; moving states spread idle and the eight directions (body frame,
// x right, y forward) over the jog or crouch clips, and split straight
// ahead into walk, jog and sprint by speed.
std::array<float, kLocoClipCount> locomotion_targets(AnimationState state, float move_x, float move_y, float speed,
                                                     bool is_crouching);

// AimNeutral, AimUp, AimDown, Knife, Reload, Shoot, Throw, KnifeAttack.
std::array<float, kUpperBodyClipCount> upper_body_targets(AnimationState state, std::optional<WeaponType> weapon,
                                                          float aim_pitch);

// Each weight over the running sum up to and including it, which the
// machine's folding blend turns into the weighted average of the clips.
std::array<float, kLocoClipCount> normalised(std::span<const float> weights);

// The weapon's turn per unit of kick; none for grenades and the bomb.
std::optional<float> kick_scale(WeaponType kind);

}  // namespace game::character::blending
