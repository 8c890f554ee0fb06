/*
 * Checks the generated quad, cube, sphere and cone by reading their vertices back and comparing
 * them with the geometry they should describe. The small readers fetch one attribute of one
 * vertex, and the tests loop over indices or triangles with them. Winding is tested for all four
 * shapes in one place; the later tests look at the corners, texture coordinates, formulas and
 * transforms of single shapes. Exact comparison is used where values are expected without
 * rounding, a tolerance where sines, cosines or matrices take part.
 */
#include <gtest/gtest.h>

#include <functional>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/mesh/surface_data.hpp"

namespace surface_shapes_test {

using quarn::SurfaceData;
using quarn::TriangleDefinition;
using quarn::VertexBuffer;
using Usage = quarn::VertexAttributeUsage;

// These readers call value() without checking, so a missing attribute or an index past the end
// throws and ends the running test.
glm::vec3 position(const SurfaceData& s, std::uint32_t i) { return s.vertex_buffer().read_3_f32(i, Usage::Position).value(); }
glm::vec3 normal(const SurfaceData& s, std::uint32_t i) { return s.vertex_buffer().read_3_f32(i, Usage::Normal).value(); }
glm::vec2 uv(const SurfaceData& s, std::uint32_t i) { return s.vertex_buffer().read_2_f32(i, Usage::TexCoord0).value(); }
glm::vec4 tangent(const SurfaceData& s, std::uint32_t i) { return s.vertex_buffer().read_4_f32(i, Usage::Tangent).value(); }

// Compares each component by itself, so a failure shows which axis is off.
void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(SurfaceShapes, EveryTriangleWindsCounterClockwiseTowardsItsNormals) {
    const glm::mat4 identity(1.0f);
    // A vertex count of 0 means that the count is not checked. The triangle counts follow from the
    // cells: 8 * 8 * 2 - 2 * 8 = 112 for the sphere, and one base and one side triangle for each
    // of the 16 cone sides make 32.
    struct Case {
        const char* name;
        SurfaceData surface;
        std::size_t vertices;
        std::size_t triangles;
    };
    // The sphere has two triangles per cell except on the pole rings; the
    // cone shares its base centre and the tip vertex per side.
    const Case cases[] = {
        {"unit quad", SurfaceData::make_unit_xy_quad(), 4, 2},
        {"cube", SurfaceData::make_cube(identity), 24, 12},
        {"sphere", SurfaceData::make_sphere(8, 8, 1.0f, identity), 0, 8 * 8 * 2 - 2 * 8},
        {"cone", SurfaceData::make_cone(16, 1.0f, 1.0f, identity), 0, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VertexBuffer& vb = c.surface.vertex_buffer();
        if (c.vertices) {
            EXPECT_EQ(vb.vertex_count(), c.vertices);
        }
        EXPECT_EQ(c.surface.geometry_buffer().size(), c.triangles);
        for (const TriangleDefinition& t : c.surface.geometry_buffer().triangles()) {
            // Must stop the test before the reads below, which need valid indices.
            ASSERT_LT(std::max({t[0], t[1], t[2]}), vb.vertex_count());
            const glm::vec3 a = position(c.surface, t[0]), b = position(c.surface, t[1]), d = position(c.surface, t[2]);
            // The cross product points to the side from which a, b, d run counter-clockwise. In
            // the unit quad the first triangle has edges (1, 0, 0) and (1, 1, 0), giving (0, 0,
            // 1); its normals add up to (0, 0, 3) and the dot product is 3. A triangle without
            // area gives 0 and fails as well, so none may be left at the sphere's poles.
            const glm::vec3 face = glm::cross(b - a, d - a);
            const glm::vec3 normals = normal(c.surface, t[0]) + normal(c.surface, t[1]) + normal(c.surface, t[2]);
            EXPECT_GT(glm::dot(face, normals), 0.0f) << t[0] << " " << t[1] << " " << t[2];
        }
    }
}

TEST(SurfaceShapes, UnitQuadCoversZeroToOneWithTopLeftTextureOrigin) {
    const SurfaceData quad = SurfaceData::make_unit_xy_quad();
    const glm::vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // v runs against y: the corners at y = 0 have v = 1 and those at y = 1 have v = 0.
    const glm::vec2 uvs[] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        expect_near(position(quad, i), corners[i]);
        EXPECT_EQ(uv(quad, i), uvs[i]);
        EXPECT_EQ(normal(quad, i), glm::vec3(0, 0, 1));
        // The quad is built with zero tangents, unlike the cube, whose tangents are checked for
        // unit length below.
        EXPECT_EQ(tangent(quad, i), glm::vec4(0.0f));
    }
    const std::vector<TriangleDefinition> triangles(quad.geometry_buffer().triangles().begin(),
                                                    quad.geometry_buffer().triangles().end());
    EXPECT_EQ(triangles, (std::vector<TriangleDefinition>{{{0, 1, 2}}, {{0, 2, 3}}}));
}

TEST(SurfaceShapes, CubeKeepsItsListedOrderAndTransformsLast) {
    const SurfaceData cube = SurfaceData::make_cube(glm::mat4(1.0f));
    EXPECT_EQ(cube.geometry_buffer().triangles()[0], (TriangleDefinition{{2, 1, 0}}));
    expect_near(position(cube, 0), {-0.5f, -0.5f, 0.5f});
    expect_near(position(cube, 16), {-0.5f, 0.5f, 0.5f});
    EXPECT_EQ(uv(cube, 1), glm::vec2(0, 1));
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Taking absolute values folds all eight corners onto (0.5, 0.5, 0.5), so one comparison
        // covers each vertex.
        const glm::vec3 p = glm::abs(position(cube, i));
        EXPECT_EQ(p, glm::vec3(0.5f));
        const glm::vec4 t = tangent(cube, i);
        EXPECT_NEAR(glm::length(glm::vec3(t)), 1.0f, 1e-5f);
        // w carries only the handedness of the tangent frame, so no other value is allowed.
        EXPECT_TRUE(t.w == 1.0f || t.w == -1.0f);
    }

    // A translation has to move the positions and leave the normals as they were.
    const SurfaceData moved = SurfaceData::make_cube(glm::translate(glm::mat4(1.0f), {0, 2, 0}));
    for (std::uint32_t i = 0; i < 24; ++i) {
        expect_near(position(moved, i), position(cube, i) + glm::vec3(0, 2, 0));
        expect_near(normal(moved, i), normal(cube, i));
    }
}

TEST(SurfaceShapes, SphereAndConeFollowTheirFormulas) {
    const SurfaceData sphere = SurfaceData::make_sphere(32, 32, 1.0f, glm::mat4(1.0f));
    // The first ring starts at the pole.
    expect_near(position(sphere, 0), {0, 0, 1});
    // On a unit sphere around the origin the outward normal at a point equals the point itself.
    for (std::uint32_t i = 0; i < sphere.vertex_buffer().vertex_count(); ++i) {
        EXPECT_NEAR(glm::length(position(sphere, i)), 1.0f, 1e-5f);
        expect_near(normal(sphere, i), position(sphere, i));
    }

    const SurfaceData cone = SurfaceData::make_cone(32, 1.0f, 1.0f, glm::mat4(1.0f));
    int tips = 0, base = 0;
    for (std::uint32_t i = 0; i < cone.vertex_buffer().vertex_count(); ++i) {
        const glm::vec3 p = position(cone, i);
        // Cone height 1 puts the tip at exactly (0, 1, 0); each remaining vertex has to lie
        // exactly in the plane of the base.
        if (p == glm::vec3(0, 1, 0)) {
            ++tips;
            EXPECT_EQ(uv(cone, i), glm::vec2(0.5f, 0.0f));
        } else {
            EXPECT_EQ(p.y, 0.0f);
        }
        // Counted by the downward normal, because rim points used by the sides have the same
        // height as those of the base.
        if (normal(cone, i) == glm::vec3(0, -1, 0)) ++base;
    }
    // One tip per side (its normal differs per side); base vertices are the
    // centre and the rim, the last rim point equal to the first only up to
    // rounding.
    EXPECT_EQ(tips, 32);
    EXPECT_GE(base, 33);
    // The side normals are not normalised: |(T - A) x E| for a unit cone.
    const TriangleDefinition side = cone.geometry_buffer().triangles()[1];
    // The length is twice the area of the side triangle, here about 1.41 * 0.196 = 0.28, so it is
    // neither 0 nor 1. Code that needs unit normals has to normalise them.
    EXPECT_GT(glm::length(normal(cone, side[0])), 0.0f);
    EXPECT_NE(glm::length(normal(cone, side[0])), 1.0f);

    // As the light volumes use it: apex at the origin, base at y = -1.
    const SurfaceData hanging = SurfaceData::make_cone(16, 0.5f, 1.0f, glm::translate(glm::mat4(1.0f), {0, -1, 0}));
    // Each value starts at the result expected of the other, so both checks pass only if some
    // vertex really reaches that end and none goes beyond it.
    float lowest = 0.0f, highest = -1.0f;
    for (std::uint32_t i = 0; i < hanging.vertex_buffer().vertex_count(); ++i) {
        lowest = std::min(lowest, position(hanging, i).y);
        highest = std::max(highest, position(hanging, i).y);
    }
    EXPECT_EQ(lowest, -1.0f);
    EXPECT_EQ(highest, 0.0f);
}

}  // namespace surface_shapes_test
