#pragma once
// Library shapes for colliders. A shape is built once and shared; the world
// gives every collider its own instance of it. The library's types stay in
// the .cpp files.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace quarn {

struct NativeShape;
using SharedNativeShape = std::shared_ptr<const NativeShape>;

enum class NativeShapeKind {
    Ball,
    Cylinder,
    Cone,
    Cuboid,
    Capsule,
    Segment,
    Triangle,
    TriMesh,
    HeightField,
    ConvexDecomposition,
};

using IndexedTriangle = std::array<std::uint32_t, 3>;

// A height field: rows along Z, columns along X, heights column after column
// (element (r, c) at c * rows + r). Centred on the origin: it spans
// [-scale.x / 2, scale.x / 2] along X and likewise along Z; heights are
// multiplied by scale.y. Cell (r, c) lies between rows r, r + 1 and columns
// c, c + 1; `removed_cells` (empty, or one flag per cell at c * (rows - 1) +
// r) takes cells out with both their triangles.
struct HeightfieldData {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    std::vector<float> heights;
    glm::vec3 scale{1.0f};
    std::vector<bool> removed_cells;

    float height(std::uint32_t r, std::uint32_t c) const { return heights[std::size_t(c) * rows + r]; }
    bool is_removed(std::uint32_t r, std::uint32_t c) const {
        return !removed_cells.empty() && removed_cells[std::size_t(c) * (rows - 1) + r];
    }
};

SharedNativeShape make_ball_shape(float radius);
// None when either value has its sign bit set.
SharedNativeShape make_cylinder_shape(float half_height, float radius);
SharedNativeShape make_cone_shape(float half_height, float radius);
SharedNativeShape make_cuboid_shape(glm::vec3 half_extents);
SharedNativeShape make_capsule_shape(glm::vec3 begin, glm::vec3 end, float radius);
SharedNativeShape make_segment_shape(glm::vec3 begin, glm::vec3 end);
SharedNativeShape make_triangle_shape(glm::vec3 a, glm::vec3 b, glm::vec3 c);
// The lists as given: no welding, no topology. Null for an index outside the
// vertex list, a non-finite vertex or an empty list.
SharedNativeShape make_trimesh_shape(std::vector<glm::vec3> vertices, std::vector<IndexedTriangle> triangles);
// Null when there are fewer than 2 rows or columns or a list has the wrong
// length.
SharedNativeShape make_heightfield_shape(HeightfieldData data);
// Convex parts: one hull per group of triangles connected through shared
// vertices. Null when there are no triangles or no part has volume.
SharedNativeShape make_convex_decomposition_shape(std::vector<glm::vec3> vertices,
                                                  std::vector<IndexedTriangle> triangles);

NativeShapeKind native_shape_kind(const NativeShape& shape);
// The library's collision margin of the shape.
float native_shape_margin(const NativeShape& shape);
// The triangle lists of a triangle mesh (height fields give theirs too).
std::span<const glm::vec3> native_shape_vertices(const NativeShape& shape);
std::span<const IndexedTriangle> native_shape_triangles(const NativeShape& shape);
// The source record of a height field, or null.
const HeightfieldData* native_shape_heightfield(const NativeShape& shape);
// Number of convex parts of a decomposition (1 for other convex shapes).
std::size_t native_shape_part_count(const NativeShape& shape);

// Which part of a shape a query touched.
struct FeatureId {
    enum class Kind : std::uint8_t { Vertex, Edge, Face, Unknown };
    Kind kind = Kind::Unknown;
    std::uint32_t index = 0;

    static constexpr FeatureId face(std::uint32_t i) { return {Kind::Face, i}; }
    static constexpr FeatureId unknown() { return {}; }
    bool operator==(const FeatureId&) const = default;
};

struct ShapeRayHit {
    float toi = 0.0f;
    // Shape space; zero when the ray starts inside a solid shape.
    glm::vec3 normal{0.0f};
    FeatureId feature;
};

// The nearest hit of the ray (unit direction, shape space) within max_toi.
// Solid: a ray starting inside a volume hits at toi 0.
std::optional<ShapeRayHit> cast_local_ray(const NativeShape& shape, glm::vec3 origin, glm::vec3 dir, float max_toi,
                                          bool solid);

}  // namespace quarn
