#pragma once
// The player character model: a skinned humanoid about 1.8 m tall standing on
// the origin and facing +z, with its skeleton and every animation clip.
#include <cstdint>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> build_soldier_glb();

}  // namespace datagen
