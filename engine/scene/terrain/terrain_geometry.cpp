/*
 * Builds the grid mesh shared by all terrain blocks and records which run of triangles belongs to
 * each quadrant. Vertices are laid out row by row over the unit square, then triangles are
 * appended one quadrant at a time, so that a quadrant can be drawn as a single contiguous range.
 */
#include "engine/scene/terrain/terrain_geometry.hpp"

#include <algorithm>

#include "engine/scene/mesh/raw_mesh_builder.hpp"

namespace quarn {

TerrainGeometry TerrainGeometry::make(glm::uvec2 block_size) {
    // Two vertices per side is the least that keeps the divisions by bx - 1 and bz - 1 valid.
    const std::uint32_t bx = std::max(block_size.x, 2u), bz = std::max(block_size.y, 2u);
    RawMesh<StaticVertex> mesh;
    mesh.vertices.reserve(std::size_t(bx) * bz);
    for (std::uint32_t j = 0; j < bz; ++j) {
        for (std::uint32_t i = 0; i < bx; ++i) {
            const float u = float(i) / float(bx - 1), v = float(j) / float(bz - 1);
            mesh.vertices.push_back(
                StaticVertex{{u, 0.0f, v}, {u, v}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f, -1.0f}, {0.0f, 0.0f}});
        }
    }
    // 33 vertices split into cells 0..16 and 16..32. An odd cell count gives the high half the
    // extra cell, and a single cell leaves the low half empty.
    const std::uint32_t hx = (bx - 1) / 2, hz = (bz - 1) / 2;
    const auto v = [bx](std::uint32_t x, std::uint32_t z) { return z * bx + x; };
    TerrainGeometry geometry;
    mesh.triangles.reserve(std::size_t(bx - 1) * (bz - 1) * 2);
    for (std::uint32_t q = 0; q < 4; ++q) {
        // The order goes around the block: low corner, high x, both high, high z.
        const bool high_x = q == 1 || q == 2, high_z = q == 2 || q == 3;
        const std::size_t offset = mesh.triangles.size();
        for (std::uint32_t z = high_z ? hz : 0; z < (high_z ? bz - 1 : hz); ++z) {
            for (std::uint32_t x = high_x ? hx : 0; x < (high_x ? bx - 1 : hx); ++x) {
                mesh.triangles.push_back({{v(x, z), v(x, z + 1), v(x + 1, z + 1)}});
                mesh.triangles.push_back({{v(x + 1, z + 1), v(x + 1, z), v(x, z)}});
            }
        }
        geometry.quadrants[q] = ElementRange{ElementRange::Specific{offset, mesh.triangles.size() - offset}};
    }
    geometry.data = SurfaceResource::new_embedded(SurfaceData::from_raw_mesh(std::move(mesh)));
    return geometry;
}

TerrainGeometry TerrainGeometry::empty() {
    TerrainGeometry geometry;
    geometry.data = SurfaceResource::new_embedded(SurfaceData());
    return geometry;
}

}  // namespace quarn
