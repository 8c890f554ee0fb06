/*
 * Draws single points through the built-in sprite and 2D shaders on a real GL context and checks
 * the depth or colour that comes back. Each test builds the shader's Forward pass, describes a
 * vertex layout, fills the uniform blocks and then draws one vertex with a 1x1 texture, so the
 * sampled texel does not depend on the texture coordinates.
 */
#include <gtest/gtest.h>

#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace quarn {
namespace quad_shaders_test {

using namespace quarn_gl::test;

// Returns null both when the shader has no Forward pass and when building fails, but only the
// second records a test failure with the error text. Callers therefore have to check the pointer
// before using it. The line numbers are made signed before 1 is subtracted, so a line of 0 gives
// -1.
std::shared_ptr<quarn_gl::GlProgram> forward_program(quarn_gl::GlGraphicsServer& context, const ShaderDefinition& d) {
    const ShaderPass* pass = d.find_pass("Forward");
    if (!pass) return nullptr;
    auto p = quarn_gl::create_program(context, d.name, pass->vertex_shader, std::int64_t(pass->vertex_shader_line) - 1,
                                      pass->fragment_shader, std::int64_t(pass->fragment_shader_line) - 1, d.resources);
    if (!p) ADD_FAILURE() << p.error().to_string();
    return p ? *p : nullptr;
}

// Every sprite vertex sits at the centre; the corner, turned by the
// rotation and scaled by the size, moves it along the camera's side vector
// (read back here as depth: clip z = world x / 2).
TEST(GlQuadShaders, SpriteCornersSpreadBySizeAndRotationWhateverTheTextureCoordinates) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const ShaderDefinition d = built_in_shader("standard_sprite.shader");
    auto program = forward_program(*context, d);
    ASSERT_NE(program, nullptr);
    const VertexLayout layout{40, {{0, 3, GL_FLOAT, 0}, {1, 2, GL_FLOAT, 12}, {2, 4, GL_FLOAT, 20}, {3, 4, GL_UNSIGNED_BYTE, 36}}};
    glm::mat4 x_to_depth(0.0f);
    // GLM indexes the column first, so this makes clip z = 0.5 * x. Clip x and y stay 0 and w is
    // 1, which keeps the point in the centre of the target however far the corner moves.
    x_to_depth[0][2] = 0.5f;
    x_to_depth[3][3] = 1.0f;
    const Texture2D white(1, 1, {255, 255, 255, 255});
    struct Case {
        glm::vec2 corner;
        float rotation;
        glm::vec2 uv;
        float world_x;
    };
    // The first two cases differ only in texture coordinates and must give the same depth. With
    // size 0.8, corner x = 0.5 gives 0.4. In the last case a counterclockwise quarter turn takes
    // corner (0.5, 0.5) to (-0.5, 0.5), hence -0.4; a clockwise turn would leave x at 0.4.
    const Case cases[] = {
        {{0.5f, 0.5f}, 0.0f, {0, 0}, 0.4f},
        {{0.5f, 0.5f}, 0.0f, {1, 1}, 0.4f},
        {{-0.5f, -0.5f}, 0.0f, {1, 0}, -0.4f},
        {{0.5f, 0.5f}, 1.5707964f, {0, 0}, -0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.corner.x << ", " << c.rotation);
        UniformBlocks blocks(program->id());
        blocks.set("quarn_instanceData.worldMatrix", glm::mat4(1.0f));
        blocks.set("quarn_cameraData.viewProjectionMatrix", x_to_depth);
        blocks.set("quarn_cameraData.sideVector", glm::vec3(1, 0, 0));
        blocks.set("quarn_cameraData.upVector", glm::vec3(0, 1, 0));
        VertexBytes vertex(layout);
        vertex.floats(0, {0, 0, 0}).floats(1, {c.uv.x, c.uv.y}).floats(2, {0.8f, c.rotation, c.corner.x, c.corner.y});
        vertex.bytes(3, {255, 255, 255, 255});
        const PointResult r = draw_point(program->id(), vertex, blocks, {{0, GL_TEXTURE_2D, white.id()}}, 0);
        // Maps clip z from -1..1 to a depth of 0..1: a world x of 0.4 gives z = 0.2 and depth 0.6,
        // and -0.4 gives 0.4.
        EXPECT_NEAR(r.depth, (0.5f * c.world_x + 1.0f) / 2.0f, 1e-5f);
    }
}

TEST(GlQuadShaders, TwoDimensionalShaderTintsByTheVertexColour) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const ShaderDefinition d = built_in_shader("standard2d.shader");
    auto program = forward_program(*context, d);
    ASSERT_NE(program, nullptr);
    // The rig does not normalise bytes, so the colour arrives as 0 to 255.
    const VertexLayout layout{24, {{0, 3, GL_FLOAT, 0}, {1, 2, GL_FLOAT, 12}, {2, 4, GL_UNSIGNED_BYTE, 20}}};
    const Texture2D half(1, 1, {255, 255, 255, 128});
    UniformBlocks blocks(program->id());
    blocks.set_defaults(*d.find_resource("properties"));
    blocks.set("quarn_instanceData.worldViewProjection", to_target_centre());
    VertexBytes vertex(layout);
    vertex.floats(0, {0, 0, 0}).floats(1, {0.5f, 0.5f}).bytes(2, {255, 100, 0, 2});
    const PointResult r = draw_point(program->id(), vertex, blocks, {{0, GL_TEXTURE_2D, half.id()}}, 0);
    EXPECT_NEAR(r.colour.r, 255.0f, 1e-3f);
    EXPECT_NEAR(r.colour.g, 100.0f, 1e-3f);
    EXPECT_NEAR(r.colour.b, 0.0f, 1e-3f);
    // The texture is normalised while the vertex colour is not, so alpha is 2 * 128 / 255, about
    // 1.004. The texel's colour channels are 1 and leave the vertex's red, green and blue
    // unchanged.
    EXPECT_NEAR(r.colour.a, 2.0f * 128.0f / 255.0f, 1e-3f);
}

}  // namespace quad_shaders_test
}  // namespace quarn
