/*
 * Checks what a Graph shows through reflection: which fields are listed, under which names, and
 * how they are read and written by name. reflect_get hands out values in a std::any,
 * reflect_field_mut lends a pointer to the graph's own field, and reflect_set stores a value after
 * checking its type. Both tests start from the same small graph of a root and one child.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/reflect/reflect.hpp"

namespace quarn {
namespace {

// The graph is the return value, so the child's handle comes back through the parameter. add_node
// puts the child under the root.
Graph graph_with_child(PoolHandle<Node>& child) {
    Graph g = Graph::with_root(PivotBuilder(BaseBuilder().with_name("root")).build_node());
    child = g.add_node(PivotBuilder(BaseBuilder().with_name("child")).build_node());
    return g;
}

TEST(GraphReflection, ListsSixFieldsInOrder) {
    PoolHandle<Node> child;
    const Graph g = graph_with_child(child);
    struct Expected {
        const char* name;
        const char* display;
    };
    // Display names are split at capitals, underscores and digits, so "physics2d" reads "Physics 2
    // D".
    const std::vector<Expected> expected{{"pool", "Pool"},         {"user_data", "User Data"},
                                         {"physics", "Physics"},   {"physics2d", "Physics 2 D"},
                                         {"lightmap", "Lightmap"}, {"instance_id_map", "Instance Id Map"}};
    const auto fields = reflect_fields(g);
    // Stops the test on a mismatch, since the loop indexes both lists by the same number.
    ASSERT_EQ(expected.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(expected[i].name, fields[i].name) << i;
        EXPECT_EQ(expected[i].display, fields[i].display_name) << i;
        EXPECT_FALSE(fields[i].read_only) << i;
    }
    // The doc text keeps the space that follows the comment marks in the source.
    EXPECT_EQ(" Current lightmap.", fields[4].doc);
    // The rest of the graph stays out of reflection.
    for (const char* hidden : {"root", "traversal_stack", "sound_context", "performance_statistics",
                               "event_broadcaster", "message_sender"}) {
        EXPECT_FALSE(reflect_get(g, hidden).has_value()) << hidden;
    }
}

TEST(GraphReflection, FieldsReadAndWriteTheGraphsOwnValues) {
    PoolHandle<Node> child;
    Graph g = graph_with_child(child);

    // Read: the index of instance ids as the graph keeps it.
    const auto ids = reflect_get(g, "instance_id_map");
    ASSERT_TRUE(ids.has_value());
    // The pointer form of any_cast gives null on another type instead of throwing.
    const auto* map = std::any_cast<FxHashMap<SceneNodeId, PoolHandle<Node>>>(&*ids);
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(2u, map->size());
    EXPECT_EQ(child, map->at(g[child].base().instance_id()));

    // The node pool cannot be copied; reflection lends the graph's own.
    EXPECT_EQ(&g.pool(), reflect_field_mut<ObjectPool<Node>>(g, "pool"));

    // The light map: absent, then set and read back through reflection.
    const auto none = reflect_get(g, "lightmap");
    // Two layers: the outer value says that the field exists, the inner optional that no light map
    // is set.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(std::any_cast<std::optional<Lightmap>>(*none).has_value());
    Lightmap baked;
    baked.texture_name = "bakedLight";
    baked.map[child].push_back(LightmapEntry{.texture = std::nullopt, .lights = {g.root()}});
    // A std::any matches on the exact type, so the light map is wrapped in the optional that the
    // field has.
    ASSERT_TRUE(reflect_set(g, "lightmap", std::any(std::optional<Lightmap>(baked))));
    ASSERT_TRUE(g.lightmap().has_value());
    EXPECT_EQ("bakedLight", g.lightmap()->texture_name);
    const auto read = std::any_cast<std::optional<Lightmap>>(*reflect_get(g, "lightmap"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ("bakedLight", read->texture_name);
    ASSERT_EQ(1u, read->map.count(child));
    EXPECT_EQ(std::vector<PoolHandle<Node>>{g.root()}, read->map.at(child).front().lights);

    // A value of the wrong type is refused with an error, and the light map set before remains.
    const auto refused = reflect_set(g, "lightmap", std::any(std::string("not a light map")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(SetFieldErrorKind::WrongType, refused.error().kind);
    EXPECT_EQ("bakedLight", g.lightmap()->texture_name);
}

}  // namespace
}  // namespace quarn
