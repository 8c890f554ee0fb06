#pragma once
// The knife's third-person model, the game's one FBX model: binary 7400 with
// zlib arrays. A pivot "Knife_Root" holds the mesh "Knife_Mesh" with two
// materials, "Knife_Blade" (an embedded PNG texture) and "Knife_Handle".
// About 30 units long: the blade along +y, its back along +z, the origin
// where the fist closes on the handle.
#include <cstdint>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> build_knife_fbx();

}  // namespace datagen
