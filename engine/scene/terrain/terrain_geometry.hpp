#pragma once
// The block: one grid mesh over the unit square in X and Z that every
// terrain chunk, level and layer draws, placed and scaled per instance, with
// its height read from the height map in the shader.
#include <array>

#include <glm/vec2.hpp>

#include "engine/renderer/render_collect.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {

struct TerrainGeometry {
    SurfaceResource data;
    // The triangles of each quadrant, in quadrant order.
    std::array<ElementRange, 4> quadrants{};

    // block_size.x x block_size.y vertices (each at least 2).
    static TerrainGeometry make(glm::uvec2 block_size);
    // An embedded surface without vertices or triangles.
    static TerrainGeometry empty();
};

}  // namespace quarn
