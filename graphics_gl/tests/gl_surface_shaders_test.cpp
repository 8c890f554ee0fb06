/*
 * Draws single vertices through passes of the two built-in surface shaders and compares the output
 * with values worked out on the CPU. A Draw holds one case's vertex, textures and uniform changes,
 * and draw lays those changes over the definition's defaults. A world position cannot be read back
 * directly, so point_shadow_world_position derives it from four distances that the PointShadow
 * pass writes. The sway and blend-shape tests rest on that, while the light-map and alpha tests
 * look at the colour or at whether a fragment survived. Two further tests only build every pass,
 * on the usual context and on OpenGL ES.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <functional>
#include <numbers>

#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"
#include "graphics_gl/tests/sway_reference.hpp"

namespace quarn_gl {
namespace gl_surface_shaders_test {

using namespace quarn_gl::test;

constexpr const char* kShaderFiles[] = {"gltf_standard.shader", "foliage.shader"};

// Reports a problem as a non-fatal failure and returns null, because the fatal gtest macros work
// only in functions returning void. Callers must check the pointer before they draw with it.
std::shared_ptr<GlProgram> pass_program(GlGraphicsServer& context, const quarn::ShaderDefinition& d,
                                        std::string_view pass_name) {
    const quarn::ShaderPass* pass = d.find_pass(pass_name);
    if (!pass) {
        ADD_FAILURE() << d.name << " has no pass " << pass_name;
        return nullptr;
    }
    auto p = create_program(context, d.name + "_" + std::string(pass_name), pass->vertex_shader,
                            std::int64_t(pass->vertex_shader_line) - 1, pass->fragment_shader,
                            std::int64_t(pass->fragment_shader_line) - 1, d.resources);
    if (!p) {
        ADD_FAILURE() << p.error().to_string();
        return nullptr;
    }
    return *p;
}

void compile_every_pass(GlGraphicsServer& context) {
    for (const char* file : kShaderFiles) {
        const quarn::ShaderDefinition d = built_in_shader(file);
        // Fixing the count makes a pass that disappears from a definition show up; the loop alone
        // would just run fewer times. A fatal failure here leaves only this function, so the
        // caller carries on.
        ASSERT_EQ(d.passes.size(), 5u) << file;
        for (const quarn::ShaderPass& pass : d.passes) {
            SCOPED_TRACE(d.name + "_" + pass.name.str());
            EXPECT_NE(pass_program(context, d, pass.name.view()), nullptr);
        }
    }
}

TEST(GlSurfaceShaders, EveryPassCompilesAndLinks) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    compile_every_pass(*context);
}

TEST(GlSurfaceShaders, EveryPassCompilesAndLinksOnTheEmbeddedFallback) {
    QUARN_REQUIRE_GL_CONTEXT(core);
    quarn::WindowAttributes attributes;
    attributes.inner_size = quarn::PhysicalSize{16, 16};
    attributes.visible = false;
    // With one kind in the list the server cannot quietly fall back to desktop GL, which would
    // make the test pass for the wrong reason.
    constexpr GlKind es_only[] = {GlKind::OpenGLES};
    auto es = GlGraphicsServer::create(0, std::nullopt, attributes, false, es_only);
    if (!es) {
        // The failed attempt may have changed which context is current, so the first one is
        // restored before the skip leaves the test.
        core->make_current();
        GTEST_SKIP() << "no OpenGL ES context: " << es.error().to_string();
    }
    // The cast is unchecked and relies on create returning this server type. The reference is good
    // only until the pair's second half is reset below.
    auto& server = static_cast<GlGraphicsServer&>(*es->second);
    EXPECT_EQ(server.inner_state.borrow()->gl_kind, GlKind::OpenGLES);
    EXPECT_TRUE(server.gl.version.es);
    compile_every_pass(server);
    // The server is released before the other half of the pair. The core context is made current
    // last, because other tests issue GL calls directly and those go to whichever context is
    // current.
    es->second.reset();
    es->first.reset();
    core->make_current();
}

// ---- drawing one vertex

struct Draw {
    explicit Draw(const VertexLayout& layout) : vertex(layout) {}
    VertexBytes vertex;
    // Does nothing by default, so that draw can call it without a test; calling an empty
    // std::function would throw.
    std::function<void(UniformBlocks&)> configure = [](UniformBlocks&) {};
    std::vector<BoundTexture> textures;
    // The index the shader sees for the vertex, which matters where it looks up data per vertex,
    // as blend shapes do.
    GLint vertex_index = 0;
};

// The pass with the definition's defaults, the vertex sent to the target's
// pixel, identity bone 0 and the test's own settings on top.
PointResult draw(const quarn::ShaderDefinition& d, GlProgram& program, const Draw& c, GLuint output_location) {
    UniformBlocks blocks(program.id());
    // The definition must have a resource called properties, as the result is dereferenced
    // unchecked. Defaults go in first and the case's own settings last, so that a case can
    // override anything set in between.
    blocks.set_defaults(*d.find_resource("properties"));
    blocks.set("quarn_instanceData.worldMatrix", glm::mat4(1.0f));
    // The same matrix is used for every case, so changing the world matrix does not move the point
    // on the target.
    blocks.set("quarn_instanceData.worldViewProjection", to_target_centre());
    blocks.set("quarn_boneMatrices.matrices[0]", glm::mat4(1.0f));
    c.configure(blocks);
    return draw_point(program.id(), c.vertex, blocks, c.textures, output_location, c.vertex_index);
}

// The world position the point-shadow pass computes for the vertex, found
// from its distances to four light positions.
glm::vec3 point_shadow_world_position(const quarn::ShaderDefinition& d, GlProgram& program, Draw c) {
    constexpr float s = 4.0f;
    const glm::vec3 lights[] = {{0, 0, 0}, {s, 0, 0}, {0, s, 0}, {0, 0, s}};
    float d2[4];
    for (int i = 0; i < 4; ++i) {
        Draw at_light = c;
        // The light position is set after the case's own settings, so they cannot replace it. The
        // lambda refers to c and lights, and it is used up by the draw within this round.
        at_light.configure = [&, i](UniformBlocks& b) {
            c.configure(b);
            b.set("quarn_lightData.lightPosition", lights[i]);
        };
        const PointResult r = draw(d, program, at_light, 0);
        // A discarded fragment leaves no distance behind, and the position worked out from it
        // would mean nothing.
        EXPECT_TRUE(r.drawn());
        const float distance = r.colour.x;
        d2[i] = distance * distance;
    }
    // For a light at distance s along an axis, the squared distance from the origin less that from
    // the light is 2 * s * x - s * s, which is solved for x. With the vertex at (1, 0, 0) and s =
    // 4 the squares are 1 and 9, and (1 - 9 + 16) / 8 = 1. The other two axes work the same way.
    return glm::vec3(d2[0] - d2[1] + s * s, d2[0] - d2[2] + s * s, d2[0] - d2[3] + s * s) / (2 * s);
}

void set_sway(UniformBlocks& b, const SwayParams& s) {
    b.set("properties.swayAmplitude", s.amplitude);
    b.set("properties.swayFrequency", s.frequency);
    b.set("properties.swayFlutterAmp", s.flutter_amp);
    b.set("properties.swayFlutterFreq", s.flutter_freq);
    b.set("properties.swayMaskGamma", s.mask_gamma);
    b.set("properties.swayWaveHeight", s.wave_height);
    b.set("properties.swayTime", s.time);
    b.set("properties.swayWindDir", s.wind_dir);
}

TEST(GlSurfaceShaders, FoliageSwayMatchesTheCpuReference) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const quarn::ShaderDefinition foliage = built_in_shader("foliage.shader");
    const quarn::ShaderDefinition standard = built_in_shader("gltf_standard.shader");
    auto foliage_shadow = pass_program(*context, foliage, "PointShadow");
    auto standard_shadow = pass_program(*context, standard, "PointShadow");
    ASSERT_TRUE(foliage_shadow && standard_shadow);
    // Its full alpha gets the fragment past the alpha test of the shadow passes.
    const Texture2D white(1, 1, {255, 255, 255, 255});

    SwayParams main_wave_one;
    main_wave_one.time = std::numbers::pi_v<float> / 2.6f;
    // With the flutter off, the expected offset depends on the main wave alone.
    main_wave_one.flutter_amp = 0.0f;
    SwayParams windy;
    windy.time = 1.7f;
    // The direction has length 2 on purpose of the check: a difference in how shader and reference
    // treat a vector that is not of unit length would show.
    windy.wind_dir = {0.0f, 2.0f};
    windy.mask_gamma = 1.5f;

    struct Case {
        const char* what;
        glm::vec3 local;
        glm::mat4 world;
        SwayParams sway;
        // Bone 0's matrix; identity keeps the vertex unskinned.
        std::optional<glm::mat4> bone;
    };
    const glm::mat4 id(1.0f);
    const Case cases[] = {
        {"time 0 at the world origin", {0, 2, 0}, id, SwayParams{}, std::nullopt},
        // Placed so that its pre-sway world x and z are 0: the main wave is 1.
        {"half height, world x = z = 0", {0.5f, 0.2f, -1}, glm::translate(id, {-0.5f, 3, 1}), main_wave_one,
         std::nullopt},
        {"full height, world x = z = 0", {0.5f, 0.9f, -1}, glm::translate(id, {-0.5f, 3, 1}), main_wave_one,
         std::nullopt},
        {"below 0 stays", {0, -0.1f, 0}, id, main_wave_one, std::nullopt},
        {"wind along z, phase from a rotated world", {0.3f, 0.25f, 0.2f},
         glm::rotate(glm::translate(id, {3, 0, 5}), 0.7f, {0, 1, 0}), windy, std::nullopt},
        // Skinning lifts the vertex from height 0.1 to 0.35 before the sway.
        {"sways after skinning", {0.2f, 0.1f, 0}, glm::translate(id, {1, 0, 2}), windy,
         glm::translate(id, {0, 0.25f, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool skinned = c.bone.has_value();
        Draw d(skinned ? skinned_vertex_layout() : static_vertex_layout());
        d.vertex.floats(0, {c.local.x, c.local.y, c.local.z});
        // Puts the whole weight on bone 0. Only the skinned layout has these meanings; in the
        // static one location 4 carries the second texture coordinates.
        if (skinned) d.vertex.floats(4, {1, 0, 0, 0}).bytes(5, {0, 0, 0, 0});
        d.configure = [&](UniformBlocks& b) {
            b.set("quarn_instanceData.worldMatrix", c.world);
            b.set("quarn_instanceData.useSkeletalAnimation", skinned);
            // Replaces the identity that draw has already set for bone 0.
            if (skinned) b.set("quarn_boneMatrices.matrices[0]", *c.bone);
            set_sway(b, c.sway);
        };
        d.textures = {{0, GL_TEXTURE_2D, white.id()}};

        // Follows the order the shader must keep: skin the vertex, take its world position as
        // input to the sway, sway it in local space, then apply the world matrix. Swaying after
        // the world matrix would give another result in the rotated case.
        const glm::vec3 p = skinned ? glm::vec3(*c.bone * glm::vec4(c.local, 1)) : c.local;
        const glm::vec3 unswayed = glm::vec3(c.world * glm::vec4(p, 1));
        const glm::vec3 swayed = glm::vec3(c.world * glm::vec4(sway(p, unswayed, c.sway), 1));
        const glm::vec3 gpu = point_shadow_world_position(foliage, *foliage_shadow, d);
        // The tolerance leaves room for rounding, as the position comes from differences of
        // squared distances.
        EXPECT_NEAR(gpu.x, swayed.x, 2e-4f);
        EXPECT_NEAR(gpu.y, swayed.y, 2e-4f);
        EXPECT_NEAR(gpu.z, swayed.z, 2e-4f);
        // The standard surface never sways.
        const glm::vec3 still = point_shadow_world_position(standard, *standard_shadow, d);
        EXPECT_NEAR(still.x, unswayed.x, 2e-4f);
        EXPECT_NEAR(still.y, unswayed.y, 2e-4f);
        EXPECT_NEAR(still.z, unswayed.z, 2e-4f);
    }
}

// Blend-shape offsets come from the storage texture's layout: three texels
// (position, normal, tangent) per vertex, whole vertices per row, a depth
// slice per shape. A 6 x 3 x 2 storage holds two vertices a row, so vertex 3
// sits at x = 3..5, y = 1; every other texel holds junk.
TEST(GlSurfaceShaders, BlendShapeOffsetsComeFromTheStorageLayout) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const int width = 6, height = 3, depth = 2;
    std::vector<glm::vec3> texels(std::size_t(width * height * depth), glm::vec3(100.0f));
    // x runs fastest, then y, then z. Texel (3, 1, 0) is at (0 * 3 + 1) * 6 + 3 = 9, and the same
    // place in the second slice is at 27.
    const auto texel = [&](int x, int y, int z) -> glm::vec3& { return texels[std::size_t((z * height + y) * width + x)]; };
    // Vertex 3 is in row 3 / 2 = 1 and starts at column (3 % 2) * 3 = 3. Only its position texels
    // are filled in; picking any other texel would shift the result by tens of units.
    texel(3, 1, 0) = {0.1f, 0.2f, 0.3f};
    texel(3, 1, 1) = {1.0f, 0.0f, -1.0f};
    const Texture3D storage(width, height, depth, texels);
    const Texture2D white(1, 1, {255, 255, 255, 255});
    const glm::vec3 base{0.5f, -0.25f, 2.0f};
    // Shape 0 counts half and shape 1 fully, which gives (1.55, -0.15, 1.15).
    const glm::vec3 expected = base + 0.5f * glm::vec3(0.1f, 0.2f, 0.3f) + 1.0f * glm::vec3(1.0f, 0.0f, -1.0f);

    for (const char* file : kShaderFiles) {
        const quarn::ShaderDefinition d = built_in_shader(file);
        SCOPED_TRACE(d.name);
        auto shadow = pass_program(*context, d, "PointShadow");
        ASSERT_TRUE(shadow);
        Draw c(static_vertex_layout());
        c.vertex.floats(0, {base.x, base.y, base.z});
        c.vertex_index = 3;
        // The blended height is below 0, where foliage does not sway.
        c.configure = [](UniformBlocks& b) {
            b.set("quarn_instanceData.blendShapesCount", std::int32_t(2));
            // The weights are packed four to a vector, so the first two components belong to
            // shapes 0 and 1.
            b.set("quarn_instanceData.blendShapesWeights[0]", glm::vec4(0.5f, 1.0f, 0.0f, 0.0f));
        };
        // The numbers are texture units and have to agree with the bindings in both shader
        // definitions: 0 for the diffuse texture, 7 for the blend-shape storage.
        c.textures = {{0, GL_TEXTURE_2D, white.id()}, {7, GL_TEXTURE_3D, storage.id()}};
        const glm::vec3 p = point_shadow_world_position(d, *shadow, c);
        EXPECT_NEAR(p.x, expected.x, 2e-4f);
        EXPECT_NEAR(p.y, expected.y, 2e-4f);
        EXPECT_NEAR(p.z, expected.z, 2e-4f);
    }
}

// The light map is sampled at the second texture coordinates wherever the
// vertex layout carries them: location 4 in the static layout, location 6
// when a light map adds a set to a skinned layout.
TEST(GlSurfaceShaders, LightMapIsSampledAtTheLayoutsSecondTextureCoordinates) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    const Texture2D white(1, 1, {255, 255, 255, 255});
    // One red and one green texel, with centres at u = 0.25 and 0.75. The cases sample exactly
    // there, so filtering cannot mix the two.
    const Texture2D lightmap(2, 1, {255, 0, 0, 255, /**/ 0, 255, 0, 255});
    VertexLayout skinned_with_added = skinned_vertex_layout();
    // Makes room for two more floats per vertex, which the next line places at byte 68 for
    // location 6.
    skinned_with_added.stride += 8;
    skinned_with_added.attributes.push_back({6, 2, GL_FLOAT, 68});

    struct Case {
        const char* what;
        VertexLayout layout;
        GLuint second_location;
        float u;
        glm::vec3 expected;
    };
    const Case cases[] = {
        {"static, left texel", static_vertex_layout(), 4, 0.25f, {1, 0, 0}},
        {"static, right texel", static_vertex_layout(), 4, 0.75f, {0, 1, 0}},
        {"skinned with an added set", skinned_with_added, 6, 0.75f, {0, 1, 0}},
    };
    for (const char* file : kShaderFiles) {
        const quarn::ShaderDefinition d = built_in_shader(file);
        auto gbuffer = pass_program(*context, d, "GBuffer");
        ASSERT_TRUE(gbuffer);
        for (const Case& c : cases) {
            SCOPED_TRACE(d.name + ": " + c.what);
            // Among these cases, location 6 is used only by the skinned layout, so it doubles as
            // the mark for skinning.
            const bool skinned = c.second_location == 6;
            Draw draw_case(c.layout);
            draw_case.vertex.floats(c.second_location, {c.u, 0.5f});
            // Without a full weight on bone 0 the skinned vertex would have no proper position.
            if (skinned) draw_case.vertex.floats(4, {1, 0, 0, 0}).bytes(5, {0, 0, 0, 0});
            draw_case.configure = [&](UniformBlocks& b) {
                b.set("quarn_instanceData.useSkeletalAnimation", skinned);
                // Emission is switched off so that it cannot add to the colour compared below.
                b.set("properties.emissionStrength", glm::vec3(0.0f));
            };
            // White in unit 0 keeps the fragment past the alpha test; the light map goes to unit
            // 5.
            draw_case.textures = {{0, GL_TEXTURE_2D, white.id()}, {5, GL_TEXTURE_2D, lightmap.id()}};
            const glm::vec4 ambient = draw(d, *gbuffer, draw_case, 2).colour;
            EXPECT_NEAR(ambient.r, c.expected.r, 1e-3f);
            EXPECT_NEAR(ambient.g, c.expected.g, 1e-3f);
            EXPECT_NEAR(ambient.b, c.expected.b, 1e-3f);
        }
    }
}

// The G-buffer drops fragments whose combined colour alpha is below 0.5;
// the shadow passes only those whose texture alpha is below 0.2.
TEST(GlSurfaceShaders, AlphaTestsDropTheRightFragments) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    struct Case {
        const char* pass;
        std::uint8_t texture_alpha;
        std::uint8_t colour_alpha;
        bool drawn;
    };
    // The alphas lie close to each limit on either side. 0.5 falls between 127 and 128 of 255, and
    // 0.2 is exactly 51, so the shadow cases use 50 and 52 and do not depend on how equality is
    // rounded.
    const Case cases[] = {
        {"GBuffer", 125, 255, false},  // 0.49
        {"GBuffer", 128, 255, true},
        {"GBuffer", 255, 125, false},  // the colour's alpha counts too
        {"GBuffer", 180, 180, false},  // 0.71 x 0.71 = 0.5 less a little
        {"DirectionalShadow", 50, 255, false},  // 0.196
        {"DirectionalShadow", 52, 255, true},   // 0.204
        {"SpotShadow", 50, 255, false},
        {"PointShadow", 50, 255, false},
        {"PointShadow", 52, 255, true},  // 0.204
        {"PointShadow", 52, 0, true},   // the colour plays no part
    };
    for (const char* file : kShaderFiles) {
        const quarn::ShaderDefinition d = built_in_shader(file);
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("{} {} texture alpha {} colour alpha {}", d.name, c.pass, c.texture_alpha,
                                     c.colour_alpha));
            auto program = pass_program(*context, d, c.pass);
            ASSERT_TRUE(program);
            const Texture2D diffuse(1, 1, {255, 255, 255, c.texture_alpha});
            Draw draw_case(static_vertex_layout());
            draw_case.configure = [&](UniformBlocks& b) {
                // Scales the byte to the range 0 to 1, the same way the texture's alpha is read,
                // so 125 means 0.49 in both columns.
                b.set("properties.diffuseColor", glm::vec4(1, 1, 1, c.colour_alpha / 255.0f));
            };
            draw_case.textures = {{0, GL_TEXTURE_2D, diffuse.id()}};
            // Only the survival of the fragment is compared; its colour plays no part here.
            EXPECT_EQ(draw(d, *program, draw_case, 0).drawn(), c.drawn);
        }
    }
}

}  // namespace
}  // namespace quarn_gl
