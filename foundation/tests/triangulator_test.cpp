#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include <glm/geometric.hpp>

#include "foundation/math/triangulator.hpp"

namespace quarn {
namespace triangulator_test {

// Twice the signed area in the XY plane.
float signed_area(std::span<const glm::vec3> p) {
    float a = 0.0f;
    for (std::size_t i = 0; i < p.size(); ++i) a += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
    return a;
}

TEST(Triangulator, SimplePolygonsAreCoveredExactly) {
    struct Case {
        const char* name;
        std::vector<glm::vec3> corners;
    };
    const std::vector<Case> cases = {
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
        {"clockwise square", {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        {"L shape (one reflex corner)", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}},
        {"arrow, reflex corner first", {{1, 1, 0}, {0, 0, 0}, {1, 3, 0}, {2, 0, 0}}},
        {"comb", {{0, 0, 0}, {5, 0, 0}, {5, 3, 0}, {4, 3, 0}, {4, 1, 0}, {3, 1, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0},
                  {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
        {"collinear corners", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        const auto triangles = triangulate_polygon(c.corners);
        ASSERT_EQ(c.corners.size() - 2, triangles.size()) << c.name;
        // Same winding as the polygon and areas that add up exactly: no
        // triangle overlaps another or leaves the outline.
        float total = 0.0f;
        std::set<std::uint32_t> used;
        for (const auto& t : triangles) {
            const glm::vec3 tri[] = {c.corners[t[0]], c.corners[t[1]], c.corners[t[2]]};
            const float a = signed_area(tri);
            EXPECT_GE(a * signed_area(c.corners), 0.0f) << c.name;
            total += std::abs(a);
            used.insert(t.begin(), t.end());
        }
        EXPECT_NEAR(std::abs(signed_area(c.corners)), total, 1e-4f) << c.name;
        EXPECT_EQ(c.corners.size(), used.size()) << c.name;
    }
}

TEST(Triangulator, TiltedAndDegenerateInput) {
    // A quad in the YZ plane is projected onto its own plane.
    const std::vector<glm::vec3> wall = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}};
    EXPECT_EQ(2u, triangulate_polygon(wall).size());
    EXPECT_TRUE(triangulate_polygon(std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}}).empty());
    // All corners on one point, or crossing itself: still n - 2 triangles,
    // and the loop ends.
    EXPECT_EQ(3u, triangulate_polygon(std::vector<glm::vec3>(5, glm::vec3(1.0f))).size());
    const std::vector<glm::vec3> bow = {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(2u, triangulate_polygon(bow).size());
}

TEST(Triangulator, PolygonsBeyondTheEarClipLimitAreFanned) {
    // A circle of corners: at the limit it is ear-clipped, one past it fanned
    // from corner 0; both cover it with n - 2 triangles of its winding.
    for (std::size_t n : {EAR_CLIP_MAX_CORNERS, EAR_CLIP_MAX_CORNERS + 1, std::size_t{100000}}) {
        std::vector<glm::vec3> circle;
        for (std::size_t k = 0; k < n; ++k) {
            const float a = 6.2831853f * float(k) / float(n);
            circle.emplace_back(std::cos(a), std::sin(a), 0.0f);
        }
        const auto triangles = triangulate_polygon(circle);
        ASSERT_EQ(n - 2, triangles.size()) << n;
        bool fan = true;
        for (const auto& t : triangles) {
            const glm::vec3 tri[] = {circle[t[0]], circle[t[1]], circle[t[2]]};
            EXPECT_GE(signed_area(tri), -1e-6f) << n;
            fan = fan && t[0] == 0;
        }
        EXPECT_EQ(fan, n > EAR_CLIP_MAX_CORNERS) << n;
    }
}

}  // namespace triangulator_test
}  // namespace quarn
