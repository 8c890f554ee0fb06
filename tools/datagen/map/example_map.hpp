#pragma once
// The default map: a small two-site map for two teams, authored by node name
// as the map loader classifies it (see data/README.md).
#include <cstdint>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> build_example_map_glb();

}  // namespace datagen
