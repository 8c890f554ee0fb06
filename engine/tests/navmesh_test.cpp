/*
 * Checks how a navigation mesh turns triangles into a search graph, draws itself, is shared
 * between clones and survives saving. Expected graphs are written as neighbour lists, one per
 * triangle, which neighbours_of collects so that a whole graph compares in one assertion. The file
 * test sends a node through round_trip, then writes a second file field by field to show that a
 * bad index stops the read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/scene/debug_drawing.hpp"
#include "engine/scene/navmesh/navmesh.hpp"
#include "engine/scene/node_constructor.hpp"

namespace quarn {
namespace navmesh_test {

using Neighbours = std::vector<std::vector<std::uint32_t>>;

Neighbours neighbours_of(const NavmeshGraph& g) {
    Neighbours out;
    for (const navmesh::Vertex& v : g.vertices) out.push_back(v.data.neighbours);
    return out;
}

// Saves the node to binary in memory and reads it into a default-constructed one. The same visit
// call serves both directions, so the node cannot be const. A failed write is recorded as a test
// failure here, while a failed read goes back to the caller as its error.
std::expected<NavigationalMesh, FieldVisitError> round_trip(NavigationalMesh& node) {
    FieldVisitor w;
    EXPECT_TRUE(node.visit("Node", w));
    FieldVisitor r = *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    NavigationalMesh back;
    auto read = back.visit("Node", r);
    if (!read) return std::unexpected(read.error());
    return back;
}

}  // namespace navmesh_test

TEST(Navmesh, VariantGraph) {
    NodeConstructorRegistry registry = new_node_constructor_container();
    const auto constructor = registry.try_get(NavigationalMesh::type_uuid());
    ASSERT_TRUE(constructor);
    EXPECT_EQ(constructor->variants.at(0).name, "Navmesh");
    Node node = constructor->variants[0].build();
    const NavigationalMesh& mesh = *node.cast<NavigationalMesh>();
    EXPECT_EQ(mesh.base.name().view(), "Navmesh");
    EXPECT_TRUE(mesh.navmesh_flags().is_modified());
    const auto n = mesh.navmesh().read();
    const NavmeshGraph& g = n->graph();
    EXPECT_EQ(g.max_search_iterations, 1000u);
    ASSERT_EQ(g.vertices.size(), 2u);
    // A graph vertex sits at its triangle's centroid: corners (-1, 0, 1), (1, 0, 1) and (1, 0, -1)
    // average to x = 1/3 and z = 1/3.
    EXPECT_EQ(g.vertices[0].data.position, glm::vec3(0.33333334f, 0, 0.33333334f));
    EXPECT_EQ(g.vertices[1].data.position, glm::vec3(-0.33333334f, 0, -0.33333334f));
    EXPECT_EQ(g.vertices[1].triangle_index, 1u);
    EXPECT_EQ(g.vertices[1].data.g_penalty, 1.0f);
    EXPECT_EQ(navmesh_test::neighbours_of(g), (navmesh_test::Neighbours{{1}, {0}}));
}

TEST(Navmesh, LinksOnlyOppositelyWoundEdges) {
    struct Case {
        const char* name;
        std::vector<TriangleDefinition> triangles;
        navmesh_test::Neighbours expected;
    };
    // Edges are directed. In the strip, triangle 0 has 1 to 2 and triangle 1 has 2 to 1, so they
    // link; two triangles that both run 0 to 1 do not. In (0, 0, 1) the edge 0 to 0 is its own
    // reverse and 0 to 1 meets 1 to 0, so the triangle is its own neighbour, listed once.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"same direction", {{{0, 1, 2}}, {{0, 1, 3}}}, {{}, {}}},
        {"strip", {{{0, 1, 2}}, {{2, 1, 3}}, {{2, 3, 4}}}, {{1}, {0, 2}, {1}}},
        {"repeated index", {{{0, 0, 1}}}, {{0}}},
        // The edge (0, 1) maps to the later triangle 1, yet triangle 0 still
        // finds triangle 2 through its own reversed edge.
        {"shared twice", {{{0, 1, 2}}, {{0, 1, 3}}, {{1, 0, 4}}}, {{2}, {2}, {0, 1}}},
    };
    // All points coincide, so links can come from the indices alone.
    const std::vector<glm::vec3> vertices(5, glm::vec3(0.0f));
    for (const Case& c : cases) {
        const NavmeshGraph g = make_graph(c.triangles, vertices);
        EXPECT_EQ(g.max_search_iterations, 1000u) << c.name;
        EXPECT_EQ(navmesh_test::neighbours_of(g), c.expected) << c.name;
    }
    // Five vertices allow indices 0 to 4, so 5 is the first one that make refuses.
    EXPECT_FALSE(Navmesh::make({{{0, 1, 5}}}, vertices));
}

TEST(Navmesh, DebugDrawLineCount) {
    auto made = Navmesh::make({{{0, 1, 2}}, {{0, 2, 3}}, {{3, 2, 4}}}, std::vector<glm::vec3>(5, glm::vec3(1.0f)));
    ASSERT_TRUE(made);
    NavigationalMesh node;
    node.set_navmesh(navmesh::Container(std::move(*made)));
    SceneDrawingContext context;
    node.debug_draw(context);
    // 180 lines per vertex and three per triangle give 909. Shared edges count twice: these
    // triangles have seven distinct edges but add nine lines.
    EXPECT_EQ(context.lines.size(), 180u * 5u + 3u * 3u);
    for (const Line& l : context.lines) ASSERT_EQ(l.color, (Color{0, 255, 0, 255}));
    // Triangle edges collapse to the point (1, 1, 1) here, so a start 0.1 away shows that vertex
    // markers are drawn first.
    EXPECT_NEAR(glm::distance(context.lines[0].begin, glm::vec3(1.0f)), 0.1f, 1e-6f);
}

TEST(Navmesh, ContainersCompareUnderTheirLocks) {
    NavigationalMesh node = NavigationalMesh::make_default_variant();
    Node clone = Node::make(node).clone();
    const NavigationalMesh& copy = *clone.cast<NavigationalMesh>();
    EXPECT_TRUE(copy.navmesh().shares_with(node.navmesh()));
    EXPECT_TRUE(copy.navmesh() == node.navmesh());
    EXPECT_TRUE(navmesh::Container(*Navmesh::make({{{0, 1, 2}}, {{0, 2, 3}}}, {{-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {-1, 0, -1}})) ==
                node.navmesh());

    // A change through one is seen by the other.
    *node.navmesh().write() = *Navmesh::make({}, {{0, 0, 0}});
    // The write guard was a temporary that ended with its statement, which frees the lock for this
    // read.
    EXPECT_EQ(copy.navmesh().read()->vertices().size(), 1u);

    // NaN never compares equal, not even with itself, and the shared lock is
    // taken once.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const navmesh::Container odd(*Navmesh::make({}, {{nan, 0, 0}}));
    const navmesh::Container same = odd;
    EXPECT_FALSE(odd == same);
    // Both meshes now hold one vertex and no triangles, so the result rests on comparing NaN with
    // 0.
    EXPECT_FALSE(odd == node.navmesh());
}

TEST(Navmesh, FileRoundTripRebuildsTheGraph) {
    NavigationalMesh node = NavigationalMesh::make_default_variant();
    auto back = navmesh_test::round_trip(node);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(back->navmesh() == node.navmesh());
    EXPECT_FALSE(back->navmesh().shares_with(node.navmesh()));
    EXPECT_EQ(back->navmesh().read()->graph(), node.navmesh().read()->graph());
    EXPECT_EQ(back->navmesh().read()->octree().bounds(), BoundingBox::from_min_max({-1, 0, -1}, {1, 0, 1}));

    // An index past the vertices fails the read.
    FieldVisitor w;
    {
        // The region guards close at the end of this block, so the tree is complete before it is
        // saved below.
        auto region = w.enter_region("Node");
        ASSERT_TRUE(node.base.visit("Base", w));
        auto navmesh = w.enter_region("Navmesh");
        std::uint8_t flags = 1;
        ASSERT_TRUE(w.value("Flags", flags));
        auto value = w.enter_region("Value");
        std::vector<glm::vec3> vertices(3, glm::vec3(0.0f));
        ASSERT_TRUE(visit_field(w, "Vertices", vertices));
        auto triangles = w.enter_region("Triangles");
        // One triangle is announced, and its corner 3 is the first index beyond the three
        // vertices.
        std::uint32_t length = 1, a = 0, b = 1, c = 3;
        ASSERT_TRUE(w.value("Length", length));
        auto item = w.enter_region("Item0");
        ASSERT_TRUE(w.value("A", a));
        ASSERT_TRUE(w.value("B", b));
        ASSERT_TRUE(w.value("C", c));
    }
    FieldVisitor r = *FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    NavigationalMesh broken;
    const auto read = broken.visit("Node", r);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Navmesh triangle 0 uses vertex 3, but there are 3 vertices");
    EXPECT_TRUE(broken.navmesh().read()->triangles().empty());
}

}  // namespace quarn
