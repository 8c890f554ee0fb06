#pragma once
// A playable two-site map on a harbour front: the two-site builder with
// wooden piers for the long lane, a concrete quay for the short one, a
// boathouse and a customs hall, stacked containers in mid and a low
// evening sun.
#include <cstdint>
#include <vector>

namespace datagen {

std::vector<std::uint8_t> build_harbor_map_glb();

}  // namespace datagen
