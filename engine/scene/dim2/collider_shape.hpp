#pragma once
// The geometry of a 2D collider node: five plain shapes, two that name
// source nodes but never make a native shape, and the tile-map shape that
// joins the collision geometry of every tile of a tile map into one
// triangle mesh.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/scene/dim2/physics_world.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"
#include "foundation/util/interned_string.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {

class Node;

namespace dim2 {

struct BallShape {
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const BallShape&) const = default;
};

struct CuboidShape {
    // Half width, half height.
    glm::vec2 half_extents{0.5f};
    void describe(Describer& d);
    bool operator==(const CuboidShape&) const = default;
};

struct CapsuleShape {
    glm::vec2 begin{0.0f};
    glm::vec2 end{0.0f, 1.0f};
    float radius = 0.5f;
    void describe(Describer& d);
    bool operator==(const CapsuleShape&) const = default;
};

struct SegmentShape {
    glm::vec2 begin{0.0f};
    glm::vec2 end{0.0f, 1.0f};
    void describe(Describer& d);
    bool operator==(const SegmentShape&) const = default;
};

struct TriangleShape {
    glm::vec2 a{0.0f};
    glm::vec2 b{1.0f, 0.0f};
    glm::vec2 c{0.0f, 1.0f};
    void describe(Describer& d);
    bool operator==(const TriangleShape&) const = default;
};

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

struct TileMapShape {
    GeometrySource tile_map;
    // A collider layer of the tile map's tile set.
    InternedString layer_name;
    void describe(Describer& d);
    bool operator==(const TileMapShape&) const = default;
};

using ColliderShape = std::variant<BallShape, CuboidShape, CapsuleShape, SegmentShape, TriangleShape, TrimeshShape,
                                   HeightfieldShape, TileMapShape>;

// "Ball(BallShape { radius: 0.5 })" and so on.
std::string debug_text(const ColliderShape& shape);

namespace physics {

// The native shape of `shape` for a collider whose isometric global
// transform inverts to `owner_inverse`; null when there is none (always for
// triangle meshes and height fields; for a tile map whose node, tile set,
// tile data or layer is missing or not loaded, or whose tiles give no
// triangle in the layer).
SharedNativeShape collider_shape_into_native_shape(const ColliderShape& shape, const glm::mat4& owner_inverse,
                                                   const ObjectPool<Node>& nodes);

}  // namespace physics

}  // namespace dim2

template <>
struct VariantInfo<dim2::ColliderShape> {
    static constexpr std::string_view name = "ColliderShape";
};

}  // namespace quarn
