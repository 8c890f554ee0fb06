/*
 * Checks half-float conversion, TriangleOctree and astar::build_path against answers found another
 * way: exact bit patterns, a plain scan over the triangles, and grid paths that can be counted by
 * hand. Octree results are compared as whole vectors, so the ascending order of the hits matters
 * as well as the set. The path test reuses one graph, so its later steps see the penalties and the
 * limit set earlier.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "foundation/math/astar.hpp"
#include "foundation/math/half_float.hpp"
#include "foundation/math/triangle_octree.hpp"

namespace quarn {
namespace math_search_test {

// A w x h grid of unit cells, 4-connected.
astar::Graph<astar::VertexData> grid(int w, int h) {
    astar::Graph<astar::VertexData> g;
    for (int z = 0; z < h; ++z) {
        for (int x = 0; x < w; ++x) {
            astar::VertexData v;
            v.position = {float(x), 0.0f, float(z)};
            // Vertex (x, z) has index z * w + x. In a grid 10 wide, x = 5 and z = 4 give 45, with
            // neighbours 44, 46, 35 and 55. The edge checks keep the end of one row from linking
            // to the start of the next.
            if (x > 0) v.neighbours.push_back(std::uint32_t(z * w + x - 1));
            if (x + 1 < w) v.neighbours.push_back(std::uint32_t(z * w + x + 1));
            if (z > 0) v.neighbours.push_back(std::uint32_t((z - 1) * w + x));
            if (z + 1 < h) v.neighbours.push_back(std::uint32_t((z + 1) * w + x));
            g.vertices.push_back(std::move(v));
        }
    }
    return g;
}

}  // namespace math_search_test

TEST(HalfFloat, DecodesEveryClassExactly) {
    struct Case {
        std::uint16_t bits;
        float value;
    };
    // 0x3555 is (1 + 341/1024) / 4. 0x03FF is the largest subnormal and 0x0400 the smallest normal
    // number, so the pair covers the change of formula between them.
    const std::vector<Case> cases{
        {0x0000, 0.0f},           {0x3C00, 1.0f},          {0xC000, -2.0f},           {0x3555, 0.333251953125f},
        {0x0001, std::ldexp(1.0f, -24)}, {0x03FF, std::ldexp(1023.0f, -24)}, {0x8001, -std::ldexp(1.0f, -24)},
        {0x0400, std::ldexp(1.0f, -14)}, {0x7BFF, 65504.0f},
        {0x7C00, std::numeric_limits<float>::infinity()}, {0xFC00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) EXPECT_EQ(half_to_float(c.bits), c.value) << std::hex << c.bits;
    // -0.0 compares equal to 0.0, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(half_to_float(0x8000)));
    EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
    EXPECT_TRUE(std::isnan(half_to_float(0xFC01)));
    // Every non-NaN pattern survives the way back.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        // The counter has 32 bits because a 16-bit one could never pass 0xFFFF and end the loop.
        const float f = half_to_float(std::uint16_t(bits));
        if (std::isnan(f)) continue;
        ASSERT_EQ(float_to_half(f), bits) << std::hex << bits;
    }
    // 65504 is the largest finite half, so 1e6 becomes infinity.
    EXPECT_EQ(float_to_half(1e6f), 0x7C00);
}

TEST(TriangleOctree, QueriesMatchABruteForceScan) {
    std::vector<TriangleOctree::Triangle> triangles;
    for (int z = 0; z < 20; ++z) {
        for (int x = 0; x < 20; ++x) {
            const glm::vec3 o(float(x), float((x * 7 + z * 3) % 5), float(z));
            triangles.push_back({o, o + glm::vec3(1, 0, 0), o + glm::vec3(0, 0, 1)});
        }
    }
    const TriangleOctree octree(triangles, 4);
    // More than one node means the queries below have a real tree to walk.
    EXPECT_GT(octree.node_count(), 1u);
    const BoundingBox query = BoundingBox::from_min_max({3.5f, -1, 7.25f}, {6.0f, 2.5f, 9.0f});
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < triangles.size(); ++i)
        if (BoundingBox::from_points(triangles[i]).is_intersects_box(query)) expected.push_back(i);
    EXPECT_EQ(octree.box_query(query), expected);
    // This corner is shared by four cells, and two of them have height 0: (9, 9) and (10, 10),
    // with indices 189 and 210. Boxes decide here: the one of (9, 9) contains p although its
    // triangle does not reach that far.
    const glm::vec3 p(10.0f, 0.0f, 10.0f);
    expected.clear();
    for (std::uint32_t i = 0; i < triangles.size(); ++i)
        if (BoundingBox::from_points(triangles[i]).is_contains_point(p)) expected.push_back(i);
    EXPECT_EQ(octree.point_query(p), expected);
    EXPECT_TRUE(TriangleOctree().point_query(p).empty());
}

TEST(AStar, FindsShortestPathsAndStopsAtTheLimit) {
    auto g = math_search_test::grid(10, 10);
    std::vector<std::uint32_t> path;
    ASSERT_EQ(astar::build_path(g, 0, 99, path), astar::PathKind::Full);
    // Nine steps along x and nine along z visit 19 vertices.
    EXPECT_EQ(path.size(), 19u);
    EXPECT_EQ(path.front(), 0u);
    EXPECT_EQ(path.back(), 99u);

    // A costly column is walked around when a detour is cheaper.
    for (int z = 0; z < 9; ++z) g.vertices[std::size_t(z * 10 + 5)].g_penalty = 100.0f;
    // Row 9 has no penalty, so 95 is the one cheap way through column 5.
    ASSERT_EQ(astar::build_path(g, 40, 49, path), astar::PathKind::Full);
    for (std::uint32_t v : path) EXPECT_TRUE(v % 10 != 5 || v == 95) << v;

    g.max_search_iterations = 3;
    // Running into the limit is a result and not an error: the path starts at the start vertex but
    // need not reach the goal.
    ASSERT_EQ(astar::build_path(g, 0, 99, path), astar::PathKind::Partial);
    EXPECT_EQ(path.front(), 0u);
    EXPECT_LE(path.size(), 3u);

    EXPECT_EQ(astar::build_path(g, 0, 100, path).error(), astar::PathError::OutOfBounds);
    // Vertex 0 does not exist here either, yet the answer must be Empty and not OutOfBounds.
    EXPECT_EQ(astar::build_path(astar::Graph<astar::VertexData>{}, 0, 0, path).error(), astar::PathError::Empty);
}

}  // namespace quarn
