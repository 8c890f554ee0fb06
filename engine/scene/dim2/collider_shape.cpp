/*
 * Describes the collider shapes, prints them, and converts them to the shared native shapes the
 * physics world uses. The plain shapes convert straight from their own numbers, while a tile map
 * has to gather geometry from other nodes and resources. Both conversion and printing dispatch on
 * the variant with a chain of type tests. A null result means there is no shape to build, and
 * callers must handle it.
 */
#include "engine/scene/dim2/collider_shape.hpp"

#include <fmt/core.h>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/node/node.hpp"
#include "engine/scene/tilemap/tile_map.hpp"
#include "engine/scene/tilemap/tile_map_data.hpp"
#include "engine/scene/tilemap/tileset.hpp"

namespace quarn::dim2 {

namespace {
// These limits travel with the fields as metadata. Nothing in the conversion below clamps, so a
// smaller radius set directly in code reaches the native shape as it is.
constexpr meta::Min MIN_SIZE{0.001};
constexpr meta::Step SIZE_STEP{0.05};
}  // namespace

void BallShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::BallShape");
    d.field("radius", radius, meta::Doc{" Radius of the sphere."}, MIN_SIZE, SIZE_STEP);
}

void CuboidShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::CuboidShape", meta::Doc{" Cuboid shape (rectangle)."});
    d.field("half_extents", half_extents,
            meta::Doc{" Half extents of the box. X - half width, Y - half height. Actual _size_ will be 2 times "
                      "bigger."},
            MIN_SIZE, SIZE_STEP);
}

void CapsuleShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::CapsuleShape");
    d.field("begin", begin, meta::Doc{" Begin point of the capsule."});
    d.field("end", end, meta::Doc{" End point of the capsule."});
    d.field("radius", radius, meta::Doc{" Radius of the capsule."}, MIN_SIZE, SIZE_STEP);
}

void SegmentShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::SegmentShape");
    d.field("begin", begin, meta::Doc{" Begin point of the segment."});
    d.field("end", end, meta::Doc{" End point of the segment."});
}

void TriangleShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::TriangleShape");
    d.field("a", a, meta::Doc{" First point of the triangle shape."});
    d.field("b", b, meta::Doc{" Second point of the triangle shape."});
    d.field("c", c, meta::Doc{" Third point of the triangle shape."});
}

void GeometrySource::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::GeometrySource",
           meta::Doc{" Geometry source for colliders with complex geometry.\n\n # Notes\n\n Currently, there is only "
                     "one way to set geometry - using a scene node as a source of data."});
    // The handle goes by the name "0", like the single unnamed member of a tuple, which is also
    // how debug_text prints it.
    d.field("0", handle, meta::Key{"0"}, meta::Display{"0"});
}

void TrimeshShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::TrimeshShape", meta::Doc{" Arbitrary triangle mesh shape."});
    d.field("sources", sources, meta::Doc{" Geometry sources for the shape."});
}

void HeightfieldShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::HeightfieldShape");
    d.field("geometry_source", geometry_source, meta::Doc{" A handle to terrain scene node."});
}

void TileMapShape::describe(Describer& d) {
    d.type("quarn_impl::scene::dim2::collider::TileMapShape", meta::Doc{" Arbitrary tile map shape."});
    d.field("tile_map", tile_map, meta::Doc{" A handle to tile map scene node."});
    d.field("layer_name", layer_name, meta::Doc{" Name of a collider layer in the tile map's tile set."});
}

std::string debug_text(const ColliderShape& shape) {
    auto v2 = [](glm::vec2 v) { return fmt::format("[{}, {}]", v.x, v.y); };
    auto src = [](const GeometrySource& s) { return fmt::format("GeometrySource({})", to_string(s.handle)); };
    return std::visit(
        [&](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            // The tests run at compile time, and the final else takes whatever is left, now the
            // tile map. A new alternative needs its own branch above that else, or it will be
            // treated as a tile map and fail to compile if it lacks those members.
            if constexpr (std::is_same_v<S, BallShape>) return fmt::format("Ball(BallShape {{ radius: {} }})", s.radius);
            else if constexpr (std::is_same_v<S, CuboidShape>)
                return fmt::format("Cuboid(CuboidShape {{ half_extents: {} }})", v2(s.half_extents));
            else if constexpr (std::is_same_v<S, CapsuleShape>)
                return fmt::format("Capsule(CapsuleShape {{ begin: {}, end: {}, radius: {} }})", v2(s.begin),
                                   v2(s.end), s.radius);
            else if constexpr (std::is_same_v<S, SegmentShape>)
                return fmt::format("Segment(SegmentShape {{ begin: {}, end: {} }})", v2(s.begin), v2(s.end));
            else if constexpr (std::is_same_v<S, TriangleShape>)
                return fmt::format("Triangle(TriangleShape {{ a: {}, b: {}, c: {} }})", v2(s.a), v2(s.b), v2(s.c));
            else if constexpr (std::is_same_v<S, TrimeshShape>) {
                std::string list;
                // The separator depends on the text so far, so it goes between entries and not
                // before the first. No sources at all gives "sources: []".
                for (const auto& g : s.sources) list += (list.empty() ? "" : ", ") + src(g);
                return fmt::format("Trimesh(TrimeshShape {{ sources: [{}] }})", list);
            } else if constexpr (std::is_same_v<S, HeightfieldShape>)
                return fmt::format("Heightfield(HeightfieldShape {{ geometry_source: {} }})", src(s.geometry_source));
            else
                return fmt::format("TileMap(TileMapShape {{ tile_map: {}, layer_name: \"{}\" }})", src(s.tile_map),
                                   s.layer_name.view());
        },
        shape);
}

namespace physics {

namespace {

// The shape is const once shared, so every holder sees the same unchanging geometry. Changing a
// collider's shape means building another one and swapping the pointer.
SharedNativeShape share(NativeShape shape) { return std::make_shared<const NativeShape>(std::move(shape)); }

// Joins the collision geometry of a map's tiles into one mesh in the collider's own frame. It
// finds the map, then its tile set, the named layer and the tile data, and gives null as soon as
// one is missing. Next it walks the tiles and lets each append to common vertex and triangle
// lists, from which the mesh is made.
SharedNativeShape tile_map_shape(const TileMapShape& shape, const glm::mat4& owner_inverse,
                                 const ObjectPool<Node>& nodes) {
    const Node* node = nodes.try_borrow(shape.tile_map.handle);
    // A dead handle and a node of another type both end up as a null map, and the test below
    // covers the two together with an unset tile set.
    const TileMap* map = node ? node->cast<TileMap>() : nullptr;
    if (!map || !*map->tile_set) return nullptr;
    // The tile set's lock first, the tile data's second; released in reverse.
    auto tile_set = map->tile_set->data();
    if (!tile_set) return nullptr;
    const glm::vec2 scale = *map->tile_scale;
    // Read from right to left: scale the tile grid and mirror X, place it in the world with the
    // map's transform, then bring it into the collider's frame. With a tile scale of (2, 1) and
    // both other matrices identity, the point (3, 4) becomes (-6, 4). The map's own scale is kept,
    // because its full global transform is used.
    const glm::mat4 transform = owner_inverse * map->base.global_transform() *
                                glm::scale(glm::mat4(1.0f), glm::vec3(-scale.x, scale.y, 1.0f));
    // The first layer with a matching name wins if several share it.
    const auto layer = std::find_if(tile_set->colliders.begin(), tile_set->colliders.end(),
                                    [&](const TileSetColliderLayer& l) { return shape.layer_name == l.name; });
    if (layer == tile_set->colliders.end()) return nullptr;
    // The name serves just to find the layer. Tiles store their colliders under the layer's id, so
    // that is the key for the lookups in the loop.
    const Uuid layer_uuid = layer->uuid;
    if (!*map->tiles) return nullptr;
    // Both resources stay locked until the function returns, which covers the whole walk over the
    // tiles and the building of the mesh.
    auto tiles = map->tiles->data();
    if (!tiles) return nullptr;
    std::vector<glm::vec2> vertices;
    std::vector<TriangleDefinition> triangles;
    TileMapDataIterator it = tiles->iter();
    while (auto tile = it.next()) {
        const auto& [position, handle] = *tile;
        const TileData* data = tile_set->get_tile_data(TileSetPosition::of_handle(handle));
        // A tile whose definition is gone from the tile set, or that has no collider in this
        // layer, adds nothing and does not spoil the rest of the map.
        if (!data) continue;
        const auto collider = data->colliders.find(layer_uuid);
        if (collider == data->colliders.end()) continue;
        // The grid position goes in as the tile's offset. The triangle indices are later used
        // unchanged with the joined vertex list, so each tile has to number its corners from the
        // vertices already there.
        collider->second.build_collider_shape(transform, glm::vec3(glm::vec2(position), 0.0f), vertices, triangles);
    }
    std::vector<std::array<std::uint32_t, 3>> indices;
    indices.reserve(triangles.size());
    // Keeps the three indices of each triangle, in the same order, since that is the form the mesh
    // builder takes.
    for (const TriangleDefinition& t : triangles) indices.push_back(t.indices);
    // Takes both lists by move, so they must not be read afterwards. No mesh comes back when the
    // tiles gave no triangle, and the collider then has no shape.
    std::optional<shape2::TriMesh> mesh = trimesh_from(std::move(vertices), std::move(indices));
    if (!mesh) return nullptr;
    return share(std::move(*mesh));
}

}  // namespace

// The matrix and the node pool matter to the tile map branch alone; the plain shapes are already
// in the collider's local units.
SharedNativeShape collider_shape_into_native_shape(const ColliderShape& shape, const glm::mat4& owner_inverse,
                                                   const ObjectPool<Node>& nodes) {
    return std::visit(
        [&](const auto& s) -> SharedNativeShape {
            using S = std::decay_t<decltype(s)>;
            // The plain shapes yield a non-null result whatever their numbers are, so a null from
            // here points to one of the shapes that name other nodes.
            if constexpr (std::is_same_v<S, BallShape>) return share(shape2::Ball{s.radius});
            else if constexpr (std::is_same_v<S, CuboidShape>) return share(shape2::Cuboid{s.half_extents});
            else if constexpr (std::is_same_v<S, CapsuleShape>) return share(shape2::Capsule{s.begin, s.end, s.radius});
            else if constexpr (std::is_same_v<S, SegmentShape>) return share(shape2::Segment{s.begin, s.end});
            else if constexpr (std::is_same_v<S, TriangleShape>) return share(shape2::Triangle{s.a, s.b, s.c});
            // Neither makes a shape in 2D, whatever the sources name.
            else if constexpr (std::is_same_v<S, TrimeshShape> || std::is_same_v<S, HeightfieldShape>) return nullptr;
            else return tile_map_shape(s, owner_inverse, nodes);
        },
        shape);
}

}  // namespace physics

}  // namespace quarn::dim2
