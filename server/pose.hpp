#pragma once
// A captured bone pose of one rig, in the rig's bone order. Captures are
// shared, never copied: a history sample holds a reference.
#include "game/character/pose_sample.hpp"

namespace server {

using game::character::PoseBoneSample;
using BonePose = std::vector<PoseBoneSample>;
using SharedPose = game::character::PoseSample;

}  // namespace server
