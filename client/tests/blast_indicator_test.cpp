// The embedded blast-indicator shader and its double-shell sphere.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "client/core/game_new.hpp"
#include "client/presentation/game_grenade.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "foundation/material/material_value.hpp"
#include "foundation/shader/shader.hpp"

namespace blast_indicator_test {

using client::game_new::make_blast_indicator_shader;
using client::game_new::make_blast_indicator_surface;

// Checks the blast indicator's shader by parsing it and comparing its properties, bindings, draw
// state and key source lines, and its sphere by reading the generated buffers back. The sphere
// tests turn raw vertex bytes into typed vertices through vertices_of and rely on one layout: the
// first 1681 vertices and 3200 triangles are the outer shell, the rest the inner one. The last
// test calls the shell builder directly on a list that already holds vertices.
TEST(BlastIndicatorShader, ParsesToTheDeclaredDefinition) {
    const quarn::ShaderAsset asset = make_blast_indicator_shader();
    const quarn::ShaderDefinition& d = asset.definition();
    EXPECT_EQ("BlastIndicator", d.name);
    ASSERT_EQ(2u, d.resources.size());
    EXPECT_EQ("properties", d.resources[0].name.view());
    EXPECT_EQ(0u, d.resources[0].binding);
    const auto* group = d.resources[0].property_group();
    ASSERT_NE(nullptr, group);
    ASSERT_EQ(2u, group->properties.size());
    EXPECT_EQ("color", group->properties[0].name.view());
    // The parsed defaults are white at full opacity, which a material has until it sets its own
    // values.
    EXPECT_EQ(quarn::MaterialValue(glm::vec3(1.0f, 1.0f, 1.0f)), group->properties[0].kind.value);
    EXPECT_EQ("alpha", group->properties[1].name.view());
    EXPECT_EQ(quarn::MaterialValue(1.0f), group->properties[1].kind.value);
    EXPECT_EQ("quarn_instanceData", d.resources[1].name.view());
    EXPECT_EQ(1u, d.resources[1].binding);
    ASSERT_NE(nullptr, d.resources[1].property_group());

    ASSERT_EQ(1u, d.passes.size());
    const quarn::ShaderPass& pass = d.passes[0];
    EXPECT_EQ("Forward", pass.name.view());
    // Starts from a default DrawState and is compared whole, so a field not set here must have its
    // default in the shader as well.
    quarn::DrawState want;
    want.cull_face = std::nullopt;
    want.depth_write = false;
    want.depth_test = quarn::CompareFunc::LessOrEqual;
    // The same factors serve colour and alpha: at alpha 0.25 the result is 0.25 of the source plus
    // 0.75 of what is already there.
    want.blend = quarn::BlendParameters{
        {quarn::BlendFactor::SrcAlpha, quarn::BlendFactor::OneMinusSrcAlpha, quarn::BlendFactor::SrcAlpha,
         quarn::BlendFactor::OneMinusSrcAlpha},
        {}};
    EXPECT_EQ(want, pass.draw_parameters);
    // These searches match the source text exactly, so even a change of spacing in the shader
    // breaks them.
    EXPECT_NE(std::string::npos, pass.vertex_shader.find("layout(location = 0) in vec3 vertexPosition;"));
    EXPECT_NE(std::string::npos,
              pass.vertex_shader.find("gl_Position = quarn_instanceData.worldViewProjection * vec4(vertexPosition, 1.0);"));
    EXPECT_NE(std::string::npos, pass.fragment_shader.find("out vec4 FragColor;"));
    EXPECT_NE(std::string::npos, pass.fragment_shader.find("FragColor = vec4(properties.color, properties.alpha);"));
}

// Copies the bytes out, so the result doesn't depend on the surface's lifetime. It needs a buffer
// laid out as StaticVertex whose byte size is a whole multiple of that type.
std::vector<quarn::StaticVertex> vertices_of(const quarn::SurfaceData& s) {
    const auto raw = s.vertex_buffer().raw_data();
    std::vector<quarn::StaticVertex> out(raw.size() / sizeof(quarn::StaticVertex));
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}

TEST(BlastIndicatorSphere, TwoShellsOfExactSize) {
    const quarn::SurfaceData s = make_blast_indicator_surface();
    // Each shell is a 41 by 41 grid, 1681 vertices, over 40 by 40 quads. Two shells make 3362
    // vertices and 2 * 40 * 40 * 2 = 6400 triangles.
    EXPECT_EQ(3362u, s.vertex_buffer().vertex_count());
    EXPECT_EQ(56u, s.vertex_buffer().vertex_size());
    EXPECT_EQ(6400u, s.geometry_buffer().size());

    const auto v = vertices_of(s);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const bool outer = i < 1681;
        const float r = glm::length(v[i].position);
        ASSERT_NEAR(outer ? 1.0f : 0.99f, r, 1e-5f) << i;
        // With a unit normal the dot product is r times the cosine of the angle between normal and
        // radius, so the next check allows about 11 degrees of deviation. The sign turns the inner
        // shell's inward normals round.
        ASSERT_NEAR(1.0f, glm::length(v[i].normal), 1e-5f) << i;
        // Outward on the outer shell, inward on the inner one.
        ASSERT_GT((outer ? 1.0f : -1.0f) * glm::dot(v[i].normal, v[i].position), 0.98f * r) << i;
        ASSERT_EQ(glm::vec2(0.0f), v[i].tex_coord);
        ASSERT_EQ(glm::vec4(0.0f), v[i].tangent);
    }
}

TEST(BlastIndicatorSphere, FacesWindTowardsTheirNormals) {
    const quarn::SurfaceData s = make_blast_indicator_surface();
    const auto v = vertices_of(s);
    std::size_t checked = 0;
    for (std::size_t t = 0; t < s.geometry_buffer().size(); ++t) {
        const auto& tri = s.geometry_buffer().triangles()[t];
        // The indices are checked before they are used to read v.
        ASSERT_LT(tri[0], v.size());
        ASSERT_LT(tri[1], v.size());
        ASSERT_LT(tri[2], v.size());
        // The cross product points to the side from which the corners run counter-clockwise. It
        // must agree with the summed corner normals, so the inner shell has to wind the opposite
        // way to the outer one.
        const glm::vec3 face = glm::cross(v[tri[1]].position - v[tri[0]].position, v[tri[2]].position - v[tri[0]].position);
        // The poles' collapsed quads have no area.
        if (glm::length(face) < 1e-7f) continue;
        const glm::vec3 n = v[tri[0]].normal + v[tri[1]].normal + v[tri[2]].normal;
        ASSERT_GT(glm::dot(face, n), 0.0f) << "triangle " << t;
        // The first 3,200 triangles use the outer shell's vertices only.
        ASSERT_EQ(t < 3200, tri[0] < 1681 && tri[1] < 1681 && tri[2] < 1681) << t;
        ++checked;
    }
    // Keeps the test from passing by skipping nearly everything. One triangle in each of the 40
    // quads at a pole collapses, 160 over both shells, which leaves about 6240.
    EXPECT_GT(checked, 6000u);
}

TEST(BlastIndicatorSphere, ShellBuilderAppendsAfterExistingVertices) {
    // Five vertices are already there, so the new indices must start at 5, not 0.
    std::vector<quarn::StaticVertex> vertices(5);
    std::vector<quarn::TriangleDefinition> triangles;
    client::game_grenade::make_double_shell_sphere(2, 3, 4, 2.0f, false, vertices, triangles);
    EXPECT_EQ(5u + 3 * 4, vertices.size());
    ASSERT_EQ(2u * 3 * 2, triangles.size());
    // Vertices 5 and 6 are neighbours in the first row; rows are 4 long, so 9 = 5 + 4 lies
    // directly below 5.
    EXPECT_EQ((std::array<std::uint32_t, 3>{5, 6, 9}), triangles[0].indices);
    // The first new vertex is the top pole, at a height equal to the radius of 2.
    EXPECT_NEAR(2.0f, vertices[5].position.y, 1e-6f);
}

}  // namespace blast_indicator_test
