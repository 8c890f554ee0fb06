#pragma once
#include <string>
#include <utility>

namespace quarn_sound {

// One output frame: left, right.
using StereoFrame = std::pair<float, float>;

// A sample as the stop messages print it: the shortest digits that read
// back, "NaN", "inf" and "-inf".
std::string sample_text(float x);

}  // namespace quarn_sound
