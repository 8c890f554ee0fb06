/*
 * Checks how the tiles of a tile map become a 2D collision shape, and that bodies can rest on the
 * result. A small tile set with one colliding and one plain tile feeds most tests. Some call the
 * conversion directly and look at the triangles or at the missing shape, without any physics step.
 * The others hang a collider with a tile map shape under a static body and run scene updates, so
 * the shape is built on the way through the graph.
 */
#include <gtest/gtest.h>

#include "engine/scene/tilemap/tile_map.hpp"
#include "engine/scene/tilemap/tile_map_data.hpp"
#include "engine/scene/tilemap/tileset.hpp"
#include "engine/tests/physics2d_test_support.hpp"

namespace quarn {
namespace physics2d_tile_shape_test {

using physics2d_test::Handle;
using physics2d_test::Scene2D;

// The layer's id ties two places together: the tile set's list of collider layers, which gives it
// the name "Walls", and the collider map of a tile. The conversion is asked by name, so both
// entries must use the same id.
const Uuid WALLS = Uuid::from_literal("5d0c6f1e-8a7b-4b53-9a57-3f0c2c1d9e01");

// A tile set whose tile (0, 0) on page (0, 0) has a rectangle collider in
// the layer "Walls" and whose tile (1, 0) has none.
TileSet walls_tile_set() {
    TileSet set;
    set.colliders.push_back({WALLS, "Walls", Color::WHITE});
    TileMaterial atlas;
    atlas.tiles.map[{0, 0}].colliders[WALLS] = TileCollider::rectangle();
    // The lookup alone inserts the entry, so tile (1, 0) exists in the page but has no collider
    // under any layer.
    atlas.tiles.map[{1, 0}];
    set.pages.map[{0, 0}] = TileSetPage{{}, atlas};
    return set;
}

// The page is fixed at (0, 0) and x picks the tile. With the set above, 0 collides, 1 is plain and
// 7 names a tile the set doesn't have.
TileDefinitionHandle tile(int x) { return {glm::i16vec2(0, 0), glm::i16vec2(x, 0)}; }

struct TileShapes : ::testing::Test, Scene2D {
    Handle tile_map(std::initializer_list<std::pair<glm::ivec2, TileDefinitionHandle>> tiles,
                    ResourceHandle<TileSet> set = ResourceHandle<TileSet>::new_embedded(walls_tile_set())) {
        TileMap map;
        {
            // The block ends the life of data, and with it the access to the tile container,
            // before map is moved into the node.
            auto data = map.tiles.get().data();
            for (const auto& [p, h] : tiles) data->set(p, h);
        }
        map.tile_set.set(std::move(set));
        return graph.add_node(Node::make(std::move(map)));
    }
    // Converts with an identity matrix and without an update, so the vertices that come back show
    // the tile map's own placement.
    dim2::SharedNativeShape convert(Handle map, std::string_view layer = "Walls") {
        return dim2::physics::collider_shape_into_native_shape(
            dim2::TileMapShape{{map}, InternedString(layer)}, glm::mat4(1.0f), graph.pool());
    }
};

TEST_F(TileShapes, OneRectangleTileBecomesTwoMirroredTriangles) {
    // Cell (2, 3) covers x from 2 to 3 and y from 3 to 4. The x values are negated, giving -2 to
    // -3, while y stays. The two triangles share the diagonal from vertex 0 to vertex 2.
    const Handle map = tile_map({{{2, 3}, tile(0)}});
    const dim2::SharedNativeShape shape = convert(map);
    ASSERT_TRUE(shape);
    const auto& mesh = std::get<dim2::shape2::TriMesh>(*shape);
    EXPECT_EQ(mesh.vertices, (std::vector<glm::vec2>{{-2, 3}, {-3, 3}, {-3, 4}, {-2, 4}}));
    EXPECT_EQ(mesh.triangles, (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}, {0, 2, 3}}));
}

TEST_F(TileShapes, NothingToGatherGivesNoShape) {
    const Handle map = tile_map({{{2, 3}, tile(0)}});
    // One tile here has no collider and the other is not in the set, so the map has cells but
    // nothing to collide with.
    const Handle bare = tile_map({{{0, 0}, tile(1)}, {{1, 0}, tile(7)}});
    const Handle pivot = body("Not a map", RigidBodyType::Static);
    EXPECT_FALSE(convert(map, "Floors"));
    EXPECT_FALSE(convert(bare));
    EXPECT_FALSE(convert(pivot));
    EXPECT_FALSE(convert(Handle{}));
    // A tile map as the source of a trimesh or a heightfield gives no shape either; its tiles are
    // reached through TileMapShape.
    for (const dim2::ColliderShape& s : {dim2::ColliderShape(dim2::TrimeshShape{{dim2::GeometrySource{map}}}),
                                         dim2::ColliderShape(dim2::HeightfieldShape{{map}})})
        EXPECT_FALSE(dim2::physics::collider_shape_into_native_shape(s, glm::mat4(1.0f), graph.pool()));
}

TEST_F(TileShapes, ZeroScaleTilesAreDroppedNotBoxed) {
    const Handle map = tile_map({{{0, 0}, tile(0)}});
    // A y scale of 0 flattens the tile's rectangle to a line, which encloses no area.
    graph[map].cast<TileMap>()->tile_scale.set(glm::vec2(1.0f, 0.0f));
    EXPECT_FALSE(convert(map));
}

TEST_F(TileShapes, ABodyRestsOnTiles) {
    const Handle ground = body("Ground", RigidBodyType::Static);
    // Mirroring turns the cells x = -2 to 1 into a floor from x = -2 to 2, so the box falling at x
    // = 0 lands in its middle, over an edge between two tiles.
    const Handle map = tile_map({{{-2, -1}, tile(0)}, {{-1, -1}, tile(0)}, {{0, -1}, tile(0)}, {{1, -1}, tile(0)}});
    collider("Tiles", ground, dim2::TileMapShape{{map}, InternedString("Walls")});
    const Handle box = boxed_body("Box", RigidBodyType::Dynamic, {0.0f, 2.0f});
    updates(2 * 192);
    // The tiles' tops lie at y = 0.
    EXPECT_NEAR(graph[box].base().local_transform().position().get().y, 0.5f, 0.03f);
}

TEST_F(TileShapes, ALoadingTileSetGivesAShapeOnceLoaded) {
    const ResourceHandle<TileSet> pending(UntypedResourceHandle::new_pending(
        Uuid::new_v4(), ResourceKind::external("walls.tileset"), TileSet::static_type_uuid()));
    const Handle map = tile_map({{{0, 0}, tile(0)}}, pending);
    const Handle ground = body("Ground", RigidBodyType::Static);
    const Handle c = collider("Tiles", ground, dim2::TileMapShape{{map}, InternedString("Walls")});
    updates(2);
    EXPECT_FALSE(col(c).native_handle().is_valid());
    // The collider node existed before its tile set was there. After the commit a single update is
    // enough to build the shape, without the test touching the collider again. Its two parts are
    // the two triangles of the one tile.
    pending.lock()->commit_ok(std::make_unique<TileSet>(walls_tile_set()));
    updates(1);
    EXPECT_TRUE(world().contains_collider(col(c).native_handle()));
    EXPECT_EQ(world().collider_state(col(c).native_handle())->part_count, 2u);
}

}  // namespace physics2d_tile_shape_test
}  // namespace quarn
