#pragma once
// A map's reflection-probe and ambience marker boxes, and the probe face
// pictures stored beside the map.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

namespace datagen {

struct RegionBox {
    glm::vec3 lo{0.0f};
    glm::vec3 hi{0.0f};
};

struct ProbeRegions {
    RegionBox whole_map;
    RegionBox warehouse;
    std::vector<RegionBox> sites;
};

// One marker node: a unit box scaled to `half` about `centre`.
struct MarkerBox {
    std::string name;
    glm::vec3 centre{0.0f};
    glm::vec3 half{0.0f};
};

// hdri_default over the whole map, one hdri_soft per site (the second and
// later with a numeric suffix), the map-wide wind and the warehouse fan.
std::vector<MarkerBox> probe_and_ambience_markers(const ProbeRegions& regions);

// The face file stems of those probes: "default", "soft", "soft.001", ...
std::vector<std::string> probe_face_stems(std::size_t site_count);

// A 256x256 baseline JPEG of one face: a sky-to-ground gradient with a sun
// spot, tinted by the stem.
std::vector<std::uint8_t> build_probe_face_jpg(std::string_view stem, std::string_view face);

}  // namespace datagen
