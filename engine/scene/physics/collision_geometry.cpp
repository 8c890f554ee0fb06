/*
 * Turns source geometry into the plain arrays that collider shapes are built from. Triangle
 * corners are moved into the collider's space and merged by position; terrain chunks are stitched
 * into one column-major grid of heights, with a grid of removed cells when holes are on. Both
 * bakers read through callbacks that run while a source is locked and return nothing, so a
 * callback leaves its error in a captured local, which the loop checks once the read is over. An
 * error return drops the partial result, so a later attempt starts from the beginning.
 */
#include "engine/scene/physics/collision_geometry.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "engine/scene/mesh/raw_mesh_builder.hpp"
#include "foundation/math/matrix.hpp"

namespace quarn {

namespace {

// Heights and masks larger than this are taken as broken.
constexpr std::uint64_t MAX_SAMPLES = std::uint64_t(1) << 26;

}  // namespace

std::expected<BakedTriangles, BakeError> bake_triangles(std::span<const TrimeshBakeSource> sources) {
    RawMeshBuilder<RawVertex> merger;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const TrimeshBakeSource& source = sources[s];
        if (!source.mesh) continue;
        for (std::size_t surface = 0; surface < source.mesh->surface_count(); ++surface) {
            // Set by the first bad corner, which also ends the triangle loop. The merger may then
            // hold one or two corners of an unfinished triangle, but it is dropped with the error
            // return.
            std::optional<std::string> broken;
            const SourceDataState state =
                source.mesh->read_surface(surface, [&](const SurfaceGeometryReader& data) {
                    const std::size_t vertex_count = data.vertex_count();
                    for (std::size_t t = 0; t < data.triangle_count() && !broken; ++t) {
                        const IndexedTriangle tri = data.triangle(t);
                        for (std::uint32_t index : tri) {
                            const std::optional<glm::vec3> p =
                                index < vertex_count ? data.position(index) : std::nullopt;
                            if (!p) {
                                broken = fmt::format(
                                    "triangle {} of surface {} of source {} uses vertex {}, but the surface has {} "
                                    "vertices with positions",
                                    t, surface, s, index, vertex_count);
                                break;
                            }
                            const glm::vec3 q = transform_point_projective(source.transform, *p);
                            // The merger is given corners in order and no triangle boundaries, so
                            // leaving out a single corner would shift the grouping of all later
                            // ones.
                            merger.insert(RawVertex{q.x, q.y, q.z});
                        }
                    }
                });
            // Missing and Failed surfaces match neither test and add nothing. If no surface adds a
            // triangle, the result is a success with empty lists, not an Empty error.
            if (state == SourceDataState::Pending) return std::unexpected(BakeError{BakeError::Kind::Loading, {}});
            if (broken) return std::unexpected(BakeError{BakeError::Kind::BadData, std::move(*broken)});
        }
    }
    RawMesh<RawVertex> merged = std::move(merger).build();
    BakedTriangles out;
    out.vertices.reserve(merged.vertices.size());
    for (const RawVertex& v : merged.vertices) out.vertices.emplace_back(v.x, v.y, v.z);
    out.triangles.reserve(merged.triangles.size());
    for (const TriangleDefinition& t : merged.triangles) out.triangles.push_back({t[0], t[1], t[2]});
    return out;
}

std::expected<HeightfieldData, BakeError> bake_heightfield(const CollisionHeightSource& terrain) {
    auto bad = [](std::string text) { return std::unexpected(BakeError{BakeError::Kind::BadData, std::move(text)}); };
    const std::size_t chunk_count = terrain.chunk_count();
    if (chunk_count == 0) return std::unexpected(BakeError{BakeError::Kind::Empty, {}});
    const glm::uvec2 size = terrain.height_map_size();
    // A smaller map would make the unsigned size - 3 below wrap around to a huge count.
    if (size.x < 3 || size.y < 3) return bad(fmt::format("height map size {}x{} is below 3x3", size.x, size.y));
    const std::uint64_t texels = std::uint64_t(size.x) * size.y;

    // Grid positions may be negative. Subtracting the lowest one later makes each chunk's row and
    // column offsets start at zero.
    glm::ivec2 lo = terrain.chunk_grid_position(0), hi = lo;
    for (std::size_t i = 1; i < chunk_count; ++i) {
        lo = glm::min(lo, terrain.chunk_grid_position(i));
        hi = glm::max(hi, terrain.chunk_grid_position(i));
    }
    // Both ends count, so chunks at -1 and 1 span 3. Widening to 64 bits before the subtraction
    // keeps distant positions from overflowing an int.
    const std::uint64_t cx = std::uint64_t(std::int64_t(hi.x) - lo.x + 1);
    const std::uint64_t cy = std::uint64_t(std::int64_t(hi.y) - lo.y + 1);
    // A map has a margin of one texel on each side: 5 texels give 3 samples and 2 cells.
    // Neighbours share their border samples, so two such chunks in a row need 2 * 2 + 1 = 5
    // columns, not 6.
    const std::uint64_t cells_x = size.x - 3, cells_y = size.y - 3;
    const std::uint64_t rows = cells_y * cy + 1, cols = cells_x * cx + 1;
    // The factors are tested before their product. With each at most 2^26, rows * cols stays
    // within 2^52 and cannot wrap.
    if (texels > MAX_SAMPLES || rows > MAX_SAMPLES || cols > MAX_SAMPLES || rows * cols > MAX_SAMPLES)
        return bad(fmt::format("{} x {} height samples are too many", rows, cols));

    HeightfieldData field;
    field.rows = std::uint32_t(rows);
    field.cols = std::uint32_t(cols);
    // Grid positions inside the bounds that no chunk occupies keep height 0.
    field.heights.assign(rows * cols, 0.0f);
    const glm::vec3 scale = terrain.local_scale();
    const glm::vec2 chunk = terrain.chunk_size();
    // The extent of the whole field, not of one cell. Y stays 1 because the heights are multiplied
    // by scale.y as they are copied.
    field.scale = glm::vec3(float(cx) * chunk.x * scale.x, 1.0f, float(cy) * chunk.y * scale.z);

    for (std::size_t i = 0; i < chunk_count; ++i) {
        const glm::ivec2 grid = terrain.chunk_grid_position(i);
        const std::uint64_t row0 = std::uint64_t(grid.y - lo.y) * cells_y;
        const std::uint64_t col0 = std::uint64_t(grid.x - lo.x) * cells_x;
        std::optional<std::size_t> wrong_size;
        const SourceDataState state = terrain.read_heights(i, [&](std::span<const float> texel) {
            if (texel.size() != texels) {
                wrong_size = texel.size();
                return;
            }
            // Skips the margin and turns rows of X texels into columns of Z samples. With 5x5 maps
            // and two chunks along X, rows is 3 and the second chunk has col0 = 2, so its texel x
            // = 1, y = 2 lands at (2 + 0) * 3 + 0 + 1 = 7. On a shared border the later chunk's
            // value stays.
            for (std::uint32_t y = 1; y + 1 < size.y; ++y)
                for (std::uint32_t x = 1; x + 1 < size.x; ++x)
                    field.heights[(col0 + x - 1) * rows + row0 + y - 1] = texel[std::size_t(y) * size.x + x] * scale.y;
        });
        if (state == SourceDataState::Pending) return std::unexpected(BakeError{BakeError::Kind::Loading, {}});
        // Stricter than the triangle bake: a chunk without heights fails the whole field instead
        // of being skipped.
        if (state != SourceDataState::Loaded) return bad(fmt::format("chunk {} has no height map", i));
        if (wrong_size)
            return bad(fmt::format("the height map of chunk {} has {} texels instead of {}", i, *wrong_size, texels));
    }

    if (terrain.holes_enabled()) {
        // Cells lie between samples, so there is one fewer per axis and the stride of a column is
        // rows - 1, not rows as for the heights.
        field.removed_cells.assign((rows - 1) * (cols - 1), false);
        for (std::size_t i = 0; i < chunk_count; ++i) {
            const glm::ivec2 grid = terrain.chunk_grid_position(i);
            const std::uint64_t row0 = std::uint64_t(grid.y - lo.y) * cells_y;
            const std::uint64_t col0 = std::uint64_t(grid.x - lo.x) * cells_x;
            std::optional<std::size_t> wrong_size;
            const SourceDataState state = terrain.read_hole_mask(i, [&](std::span<const std::uint8_t> mask) {
                // One byte per cell: the margin has no cells.
                if (mask.size() != cells_x * cells_y) {
                    wrong_size = mask.size();
                    return;
                }
                // Cells are not shared between chunks, so no write overlaps a neighbour's. A mask
                // byte of 127 removes the cell, 128 keeps it.
                for (std::uint64_t r = 0; r < cells_y; ++r)
                    for (std::uint64_t c = 0; c < cells_x; ++c)
                        field.removed_cells[(col0 + c) * (rows - 1) + row0 + r] = mask[r * cells_x + c] < 128;
            });
            if (state == SourceDataState::Pending) return std::unexpected(BakeError{BakeError::Kind::Loading, {}});
            // Only Failed is an error here. A chunk whose mask is Missing passes on with its cells
            // left solid.
            if (state == SourceDataState::Failed) return bad(fmt::format("the hole mask of chunk {} failed to load", i));
            if (wrong_size)
                return bad(fmt::format("the hole mask of chunk {} has {} texels instead of {}", i, *wrong_size,
                                       cells_x * cells_y));
        }
    }
    return field;
}

}  // namespace quarn
