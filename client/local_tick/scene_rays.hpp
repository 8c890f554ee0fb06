#pragma once
// What the client's own rays report: the shared scene casts with each hit's
// surface material looked up in the map's collider tables.
#include <optional>
#include <tuple>
#include <vector>

#include <glm/vec3.hpp>

#include "game/scene_util.hpp"
#include "game/surface_material.hpp"

namespace client {

struct MaterialHit {
    float distance = 0.0f;
    // None for the map's invisible collider.
    std::optional<game::SurfaceMaterial> material;
    glm::vec3 normal{0.0f};
};

struct MaterialWallbangWalk {
    using Surfaces = std::vector<std::tuple<game::scene_util::WallbangEntry, std::optional<game::SurfaceMaterial>>>;
    // Nearest first, at most eight.
    Surfaces surfaces;
    // The surface that stopped the ray; none when it ended in free space.
    std::optional<MaterialHit> final_hit;
    float remaining = 1.0f;
};

}  // namespace client
