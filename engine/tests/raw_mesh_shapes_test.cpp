/*
 * Checks how corners merge into an indexed triangle mesh and what geometry the generated cylinder,
 * quad and torus surfaces carry. The builder test feeds corners one at a time and compares the
 * returned flags, the vertex count and the index triples. The shape tests copy the vertex buffer
 * into plain structs through vertices_of, and the cylinder test also follows the triangle indices
 * into that copy. Much of the comparison is exact on floats, so a change in the order of
 * arithmetic in a generator can break it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/mesh/raw_mesh_builder.hpp"
#include "engine/scene/mesh/surface_data.hpp"

namespace quarn {
namespace raw_mesh_shapes_test {

using U = VertexAttributeUsage;

TEST(RawMeshBuilder, MergesEqualVerticesByHashAndValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RawVertex a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
    struct Case {
        std::string_view what;
        std::vector<RawVertex> corners;
        // One flag per corner: true when insert added a new vertex, false when it reused one.
        std::vector<bool> fresh;
        std::size_t vertices;
        std::vector<TriangleDefinition> triangles;
    };
    // The corners a, b, c, a, c, d become vertices 0 to 3, so the triangles read 0, 1, 2 and 0, 2,
    // 3. NaN differs from itself, which keeps equal-looking corners apart. Plain float comparison
    // calls -0.0 and 0.0 equal, so comparison alone would not separate the signed zeros.
    const Case cases[] = {
        {"nothing", {}, {}, 0, {}},
        {"shared corners", {a, b, c, a, c, d}, {true, true, true, false, false, true}, 4, {{{0, 1, 2}}, {{0, 2, 3}}}},
        {"a seventh corner is dropped", {a, b, c, a, c, d, b}, {true, true, true, false, false, true, false}, 4,
         {{{0, 1, 2}}, {{0, 2, 3}}}},
        {"NaN never merges", {{nan, 0, 0}, {nan, 0, 0}, a}, {true, true, true}, 3, {{{0, 1, 2}}}},
        {"signed zeros stay apart", {{0, 0, 0}, {-0.0f, 0, 0}, a}, {true, true, false}, 2, {{{0, 1, 0}}}},
        {"degenerate triangle kept", {d, d, d}, {true, false, false}, 1, {{{0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawMeshBuilder<RawVertex> builder;
        std::vector<bool> fresh;
        for (const RawVertex& v : c.corners) fresh.push_back(builder.insert(v));
        EXPECT_EQ(fresh, c.fresh);
        const RawMesh<RawVertex> mesh = std::move(builder).build();
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.triangles, c.triangles);
    }
    // Output order is first appearance, for the standard records too.
    RawMeshBuilder<StaticVertex> statics;
    StaticVertex s0, s1;
    s1.tex_coord = {1, 0};
    for (const StaticVertex& v : {s1, s0, s1}) statics.insert(v);
    const auto mesh = std::move(statics).build();
    ASSERT_EQ(mesh.vertices.size(), 2u);
    EXPECT_EQ(mesh.vertices[0], s1);
    EXPECT_EQ(mesh.triangles, (std::vector<TriangleDefinition>{{{0, 1, 0}}}));
}

// Every vertex of a shape as (position, uv, normal, tangent).
struct ShapeVertex {
    glm::vec3 p;
    glm::vec2 uv;
    glm::vec3 n;
    glm::vec4 t;
};

std::vector<ShapeVertex> vertices_of(const SurfaceData& s) {
    std::vector<ShapeVertex> out;
    const VertexBuffer& vb = s.vertex_buffer();
    for (std::uint32_t i = 0; i < vb.vertex_count(); ++i)
        out.push_back({vb.read_3_f32(i, U::Position).value(), vb.read_2_f32(i, U::TexCoord0).value(),
                       vb.read_3_f32(i, U::Normal).value(), vb.read_4_f32(i, U::Tangent).value()});
    return out;
}

TEST(SurfaceShapes, CylinderCapsSidesAndTextureCoordinates) {
    const SurfaceData cylinder = SurfaceData::make_cylinder(32, 1.0f, 1.0f, glm::mat4(1.0f));
    EXPECT_EQ(cylinder.geometry_buffer().size(), 32u * 4);
    // Starting from the opposite ends makes the final 0 and 1 prove that side vertices really
    // reach both edges of the texture.
    float u_min = 1, u_max = 0;
    for (const ShapeVertex& v : vertices_of(cylinder)) {
        EXPECT_TRUE(v.p.y == 0.0f || v.p.y == 1.0f);
        const bool cap = std::abs(v.n.y) == 1.0f;
        if (cap) {
            EXPECT_EQ(v.n, glm::vec3(0, v.p.y == 1.0f ? 1 : -1, 0));
        } else {
            EXPECT_NEAR(glm::length(v.n), 1.0f, 1e-5f);
            // This holds only because the radius is 1: the outward direction then equals the
            // position without its height.
            EXPECT_EQ(v.n, glm::vec3(v.p.x, 0, v.p.z));
            EXPECT_EQ(v.uv.y, v.p.y);
            u_min = std::min(u_min, v.uv.x);
            u_max = std::max(u_max, v.uv.x);
        }
        EXPECT_TRUE(v.t.w == 1.0f || v.t.w == -1.0f);
    }
    EXPECT_EQ(u_min, 0.0f);
    EXPECT_EQ(u_max, 1.0f);
    // Sides face outwards (counter-clockwise seen from outside).
    const auto vs = vertices_of(cylinder);
    for (const TriangleDefinition& t : cylinder.geometry_buffer().triangles()) {
        const glm::vec3 a = vs[t[0]].p, b = vs[t[1]].p, c = vs[t[2]].p;
        const glm::vec3 centre = (a + b + c) / 3.0f;
        // The first corner's normal tells a cap from a side. A side is compared with the
        // horizontal direction from the axis to the triangle's centre.
        const glm::vec3 outside = vs[t[0]].n.y != 0.0f ? vs[t[0]].n : glm::vec3(centre.x, 0, centre.z);
        EXPECT_GT(glm::dot(glm::cross(b - a, c - a), outside), 0.0f);
    }
    // The transform comes after the tangents: a translation moves positions only.
    const SurfaceData moved = SurfaceData::make_cylinder(3, 0.5f, 2.0f, glm::translate(glm::mat4(1.0f), {0, 2, 0}));
    const SurfaceData still = SurfaceData::make_cylinder(3, 0.5f, 2.0f, glm::mat4(1.0f));
    const auto m = vertices_of(moved), s = vertices_of(still);
    ASSERT_EQ(m.size(), s.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_EQ(m[i].p, s[i].p + glm::vec3(0, 2, 0));
        EXPECT_EQ(m[i].n, s[i].n);
        EXPECT_EQ(m[i].t, s[i].t);
    }
}

TEST(SurfaceShapes, CentredQuadAndTorusAreExact) {
    const SurfaceData quad = SurfaceData::make_quad();
    const auto q = vertices_of(quad);
    ASSERT_EQ(q.size(), 4u);
    const glm::vec3 positions[] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
    // Seen from the -Z side, which the normals face, -x lies to the right, so u = 1 at x = -0.5
    // still grows from left to right.
    const glm::vec2 uvs[] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].p, positions[i]);
        EXPECT_EQ(q[i].uv, uvs[i]);
        EXPECT_EQ(q[i].n, glm::vec3(0, 0, -1));
        EXPECT_NEAR(glm::length(glm::vec3(q[i].t)), 1.0f, 1e-6f);  // tangents computed
    }
    EXPECT_EQ(quad.geometry_buffer().size(), 2u);

    const SurfaceData torus = SurfaceData::make_torus();
    const auto t = vertices_of(torus);
    // A grid of 33 by 33 vertices gives 1089, and its 32 by 32 cells of two triangles give 2048.
    // The row length 33 also explains the first triangle: 33 starts the second row and 34 is its
    // neighbour.
    ASSERT_EQ(t.size(), 1089u);
    EXPECT_EQ(torus.geometry_buffer().size(), 2048u);
    EXPECT_EQ(t[0].p, glm::vec3(1.25f, 0, 0));
    EXPECT_EQ(t[0].uv, glm::vec2(0, 0));
    EXPECT_EQ(t[0].n, glm::vec3(1, 0, 0));
    EXPECT_EQ(torus.geometry_buffer().triangles()[0], (TriangleDefinition{{34, 0, 33}}));
    EXPECT_EQ(t[1088].uv, glm::vec2(1, 1));
    for (const ShapeVertex& v : t) {
        // The tube's centre line is a circle of radius 1 in the xz plane; the first vertex at 1.25
        // is that radius plus the tube's 0.25.
        const glm::vec3 centre = glm::normalize(glm::vec3(v.p.x, 0, v.p.z));
        EXPECT_NEAR(glm::length(v.p - centre), 0.25f, 1e-5f);
        EXPECT_NEAR(glm::length(v.n), 1.0f, 1e-5f);
    }
}

}  // namespace raw_mesh_shapes_test
}  // namespace quarn
