#pragma once
// The geometry that mesh-based and terrain-based collider shapes read from
// other nodes, and its baking into triangle lists and height fields. Mesh
// nodes are read as they are; other nodes with geometry (terrains) answer
// component queries for the source interfaces.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/physics/native_shape.hpp"

namespace quarn {

enum class SourceDataState { Missing, Pending, Loaded, Failed };

// One surface's geometry while its data is locked.
class SurfaceGeometryReader {
public:
    virtual ~SurfaceGeometryReader() = default;
    virtual std::size_t vertex_count() const = 0;
    // Nothing past the vertex count or without a position attribute.
    virtual std::optional<glm::vec3> position(std::uint32_t vertex) const = 0;
    virtual std::size_t triangle_count() const = 0;
    virtual IndexedTriangle triangle(std::size_t index) const = 0;
};

class CollisionMeshSource {
public:
    virtual ~CollisionMeshSource() = default;
    virtual std::size_t surface_count() const = 0;
    // Locks the data of surface `index` and, when it is loaded, reads it.
    virtual SourceDataState read_surface(std::size_t index,
                                         const std::function<void(const SurfaceGeometryReader&)>& read) const = 0;
};

class CollisionHeightSource {
public:
    virtual ~CollisionHeightSource() = default;
    // Texels per chunk along X and along Z.
    virtual glm::uvec2 height_map_size() const = 0;
    // A chunk's width along X and length along Z.
    virtual glm::vec2 chunk_size() const = 0;
    virtual bool holes_enabled() const = 0;
    virtual glm::vec3 local_scale() const = 0;
    virtual std::size_t chunk_count() const = 0;
    virtual glm::ivec2 chunk_grid_position(std::size_t chunk) const = 0;
    // Lock the chunk's height map (one f32 per texel, rows of X texels) or
    // hole mask (one byte per cell, rows of X - 3 cells: the margin has
    // none) while `read` runs.
    virtual SourceDataState read_heights(std::size_t chunk,
                                         const std::function<void(std::span<const float>)>& read) const = 0;
    virtual SourceDataState read_hole_mask(std::size_t chunk,
                                           const std::function<void(std::span<const std::uint8_t>)>& read) const = 0;
};

struct BakeError {
    enum class Kind {
        // Nothing to build from.
        Empty,
        // Some data is still loading; a later attempt can succeed.
        Loading,
        // The data is broken; `detail` says how.
        BadData,
    };
    Kind kind;
    std::string detail;
};

struct TrimeshBakeSource {
    // Null: a dead handle or a node that is not a mesh; skipped.
    const CollisionMeshSource* mesh = nullptr;
    // From the mesh's space into the collider's.
    glm::mat4 transform{1.0f};
};

struct BakedTriangles {
    std::vector<glm::vec3> vertices;
    std::vector<IndexedTriangle> triangles;
};

// Every triangle of every loaded surface, corners transformed, equal
// positions merged as the raw-mesh builder merges them (first insertion
// order). Fails with Loading while any
// surface is pending, and with BadData for an index past the vertices or a
// vertex without a position; failed surfaces are skipped.
std::expected<BakedTriangles, BakeError> bake_triangles(std::span<const TrimeshBakeSource> sources);

// The terrain's chunks as one height field (Empty without chunks).
std::expected<HeightfieldData, BakeError> bake_heightfield(const CollisionHeightSource& terrain);

}  // namespace quarn
