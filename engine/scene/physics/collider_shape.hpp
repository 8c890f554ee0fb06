#pragma once
// The geometry of a collider node: seven analytic shapes and three that
// take their geometry from other nodes (triangle meshes from mesh nodes, a
// height field from a terrain node, convex parts from a mesh node).
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/scene/physics/native_shape.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

class Node;
class CollisionMeshSource;
class CollisionHeightSource;

struct BallShape {
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const BallShape&) const = default;
};

struct CylinderShape {
    float half_height = 0.5f;
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const CylinderShape&) const = default;
};

struct ConeShape {
    float half_height = 0.5f;
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const ConeShape&) const = default;
};

struct CuboidShape {
    glm::vec3 half_extents{0.5f};
    void describe(Describer& d);
    bool operator==(const CuboidShape&) const = default;
};

struct CapsuleShape {
    glm::vec3 begin{0.0f};
    glm::vec3 end{0.0f, 1.0f, 0.0f};
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const CapsuleShape&) const = default;
};

struct SegmentShape {
    glm::vec3 begin{0.0f};
    glm::vec3 end{0.0f, 1.0f, 0.0f};
    void describe(Describer& d);
    bool operator==(const SegmentShape&) const = default;
};

struct TriangleShape {
    glm::vec3 a{0.0f};
    glm::vec3 b{1.0f, 0.0f, 0.0f};
    glm::vec3 c{0.0f, 0.0f, 1.0f};
    void describe(Describer& d);
    bool operator==(const TriangleShape&) const = default;
};

// A node whose geometry a shape uses: a mesh node, or a terrain node for a
// height field.
struct GeometrySource {
    PoolHandle<Node> handle;
    void describe(Describer& d);
    bool operator==(const GeometrySource&) const = default;
};

struct TrimeshShape {
    std::vector<GeometrySource> sources;
    void describe(Describer& d);
    bool operator==(const TrimeshShape&) const = default;
};

struct HeightfieldShape {
    GeometrySource geometry_source;
    void describe(Describer& d);
    bool operator==(const HeightfieldShape&) const = default;
};

struct ConvexPolyhedronShape {
    GeometrySource geometry_source;
    void describe(Describer& d);
    bool operator==(const ConvexPolyhedronShape&) const = default;
};

using ColliderShape = std::variant<BallShape, CylinderShape, ConeShape, CuboidShape, CapsuleShape, SegmentShape,
                                   TriangleShape, TrimeshShape, HeightfieldShape, ConvexPolyhedronShape>;

template <>
struct VariantInfo<ColliderShape> {
    static constexpr std::string_view name = "ColliderShape";
};

// "Ball(BallShape { radius: 0.5 })" and so on.
std::string debug_text(const ColliderShape& shape);

// The geometry interfaces a node offers, or null.
const CollisionMeshSource* collision_mesh_source(const Node& node);
const CollisionHeightSource* collision_height_source(const Node& node);

// The library shape of `shape` for the collider node `owner`, whose
// isometric global transform inverts to `owner_inverse`; null when none can
// be built (yet). Mesh triangles land in the collider's own frame.
SharedNativeShape collider_shape_into_native_shape(const ColliderShape& shape, const glm::mat4& owner_inverse,
                                                   PoolHandle<Node> owner, const ObjectPool<Node>& nodes);

}  // namespace quarn
