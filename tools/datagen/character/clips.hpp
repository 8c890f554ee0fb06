#pragma once
// The soldier's animation clips, each a pose as a function of time.
#include "tools/datagen/character/skeleton.hpp"

#include <functional>
#include <string>
#include <vector>

namespace datagen::soldier {

struct Clip {
    std::string name;
    float duration;  // seconds
    bool looping;    // the last key repeats the first
    std::function<Pose(float t)> pose;
};

// Every clip of the model, locomotion clips first, then the upper-body clips.
const std::vector<Clip>& clips();

// Keys per second at which clips are sampled.
inline constexpr float kKeyRate = 30.0f;

}  // namespace datagen::soldier
