#pragma once
// The HRIR sphere the client spatialises sounds with, made from a spherical
// head model instead of measurements.
#include <cstdint>
#include <vector>

#include "sound/hrtf/sphere.hpp"

namespace datagen {

// 162 points (an icosahedron split twice), 44,100 Hz, 256 taps; ears at
// -x (left) and +x (right).
quarn_sound::hrtf::HrirSphere spherical_head_sphere();

std::vector<std::uint8_t> build_hrir_sphere_bin();

}  // namespace datagen
