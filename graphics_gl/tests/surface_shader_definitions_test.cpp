// The two glTF surface shader texts against what the renderer and the
// material import expect of them: resources, property defaults, passes and
// their draw states.
#include <gtest/gtest.h>

#include "graphics_gl/tests/support/gl_harness.hpp"

namespace quarn_gl {
namespace surface_shader_definitions_test {

using quarn::BlendFactor;
using quarn::BlendMode;
using quarn::CullFace;
using quarn::MaterialValue;
using quarn::SamplerDefault;
using quarn::SamplerShape;

// One texture the shader must declare. The row's index in the table is both its place in the
// resource list and its expected binding, so a row carries no number of its own.
struct TextureRow {
    const char* name;
    SamplerShape shape;
    SamplerDefault fallback;
};
// The order is part of the check: resource i is compared with row i and must have binding i. A row
// put in the middle therefore moves the expected binding of the rows after it.
constexpr TextureRow kTextures[] = {
    {"diffuseTexture", SamplerShape::Sampler2D, SamplerDefault::White},
    {"normalTexture", SamplerShape::Sampler2D, SamplerDefault::Normal},
    {"metallicRoughnessTexture", SamplerShape::Sampler2D, SamplerDefault::White},
    {"heightTexture", SamplerShape::Sampler2D, SamplerDefault::Black},
    {"emissionTexture", SamplerShape::Sampler2D, SamplerDefault::White},
    {"lightmapTexture", SamplerShape::Sampler2D, SamplerDefault::Black},
    {"aoTexture", SamplerShape::Sampler2D, SamplerDefault::White},
    {"blendShapesStorage", SamplerShape::Sampler3D, SamplerDefault::Volume},
};
// These follow the eight textures in the resource list, but their bindings start again at 0. For
// example, quarn_cameraData is resource 8 + 4 = 12 and has binding 4.
constexpr const char* kGroups[] = {"properties",         "quarn_instanceData", "quarn_boneMatrices",
                                   "quarn_graphicsSettings", "quarn_cameraData",   "quarn_lightData"};

// Names and defaults of the "properties" group, in declaration order, because the test compares
// them index by index. Both shaders share the first eight; the foliage shader has sixteen.
std::vector<std::pair<std::string, MaterialValue>> expected_properties(bool foliage) {
    std::vector<std::pair<std::string, MaterialValue>> p{
        {"texCoordScale", glm::vec2(1, 1)},
        {"layerIndex", std::uint32_t(0)},
        {"emissionStrength", glm::vec3(2, 2, 2)},
        {"diffuseColor", quarn::Color{255, 255, 255, 255}},
        {"parallaxCenter", 0.0f},
        {"parallaxScale", 0.08f},
        {"metallicFactor", 1.0f},
        {"roughnessFactor", 1.0f},
    };
    if (!foliage) return p;
    // The sway properties go after the shared ones, so indices 0 to 7 mean the same in both
    // shaders. Their values equal the member defaults of SwayParams in sway_reference.hpp; a
    // default changed in one place has to be changed in the other.
    p.insert(p.end(), {
                          {"swayAmplitude", 0.08f},
                          {"swayFrequency", 1.3f},
                          {"swayFlutterAmp", 0.03f},
                          {"swayFlutterFreq", 3.1f},
                          {"swayMaskGamma", 1.0f},
                          {"swayWaveHeight", 0.4f},
                          {"swayTime", 0.0f},
                          {"swayWindDir", glm::vec2(1, 0)},
                      });
    return p;
}

TEST(SurfaceShaderDefinitions, ResourcesAndDefaults) {
    // Both shaders go through the same checks, and the trace below names the one that failed.
    for (bool foliage : {false, true}) {
        const quarn::ShaderDefinition d = test::built_in_shader(foliage ? "foliage.shader" : "gltf_standard.shader");
        SCOPED_TRACE(d.name);
        EXPECT_EQ(d.name, foliage ? "GLTFFoliageShader" : "GLTFShader");
        // Fatal on a mismatch, because the loops below index the resources by the sizes of the two
        // tables: 8 textures + 6 groups = 14.
        ASSERT_EQ(d.resources.size(), std::size(kTextures) + std::size(kGroups));
        for (std::size_t i = 0; i < std::size(kTextures); ++i) {
            const quarn::ShaderResourceSpec& r = d.resources[i];
            EXPECT_EQ(r.name, kTextures[i].name);
            EXPECT_EQ(r.binding, i);
            // Fatal, because the next two checks read through the pointer that texture() returns.
            ASSERT_NE(r.texture(), nullptr) << kTextures[i].name;
            EXPECT_EQ(r.texture()->kind, kTextures[i].shape) << kTextures[i].name;
            EXPECT_EQ(r.texture()->fallback, kTextures[i].fallback) << kTextures[i].name;
        }
        for (std::size_t i = 0; i < std::size(kGroups); ++i) {
            const quarn::ShaderResourceSpec& r = d.resources[std::size(kTextures) + i];
            EXPECT_EQ(r.name, kGroups[i]);
            EXPECT_EQ(r.binding, i);
            EXPECT_NE(r.property_group(), nullptr) << kGroups[i];
        }
        const auto& properties = d.find_resource("properties")->property_group()->properties;
        const auto expected = expected_properties(foliage);
        // Stops on a different count, since the loop runs over the expected list and indexes the
        // shader's own list with the same i.
        ASSERT_EQ(properties.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(properties[i].name, expected[i].first);
            EXPECT_EQ(properties[i].kind.value, expected[i].second) << expected[i].first;
        }
    }
}

TEST(SurfaceShaderDefinitions, PassesAndDrawStates) {
    // What sets one pass apart from the others. An empty cull value means the draw state names no
    // face to cull; the remaining draw state is the same for every row and is filled in by the
    // test.
    struct PassRow {
        const char* name;
        std::optional<CullFace> standard_cull, foliage_cull;
        bool colour;
        bool blended;
    };
    // In pass order, since pass i is compared with row i. The foliage shader culls in none of its
    // passes, while the standard one culls back faces in GBuffer and Forward only. Directional and
    // spot shadows write depth without colour; the point shadow pass writes colour too. Forward
    // alone blends.
    const PassRow rows[] = {
        {"GBuffer", CullFace::Back, std::nullopt, true, false},
        {"Forward", CullFace::Back, std::nullopt, true, true},
        {"DirectionalShadow", std::nullopt, std::nullopt, false, false},
        {"SpotShadow", std::nullopt, std::nullopt, false, false},
        {"PointShadow", std::nullopt, std::nullopt, true, false},
    };
    // Ordinary alpha blending: with a source alpha of 0.25 the result is 0.25 of the source plus
    // 0.75 of what is already there.
    const quarn::BlendParameters over{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendFactor::SrcAlpha,
                                       BlendFactor::OneMinusSrcAlpha},
                                      {BlendMode::Add, BlendMode::Add}};
    for (bool foliage : {false, true}) {
        const quarn::ShaderDefinition d = test::built_in_shader(foliage ? "foliage.shader" : "gltf_standard.shader");
        ASSERT_EQ(d.passes.size(), std::size(rows));
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            const PassRow& row = rows[i];
            const quarn::ShaderPass& pass = d.passes[i];
            SCOPED_TRACE(d.name + "_" + row.name);
            EXPECT_EQ(pass.name, row.name);
            // The comparison further down means something only for a pass that states its own draw
            // parameters, so the test ends here if it does not.
            ASSERT_TRUE(pass.has_draw_parameters);
            // Starts from a default state, and the whole state is compared. A field not assigned
            // below must therefore still have its default in the shader.
            quarn::DrawState expected;
            expected.cull_face = foliage ? row.foliage_cull : row.standard_cull;
            expected.color_write = quarn::ColorMask::all(row.colour);
            expected.depth_write = true;
            expected.depth_test = quarn::CompareFunc::Less;
            // The other passes keep the blend value of a default DrawState.
            if (row.blended) expected.blend = over;
            EXPECT_EQ(pass.draw_parameters, expected);
        }
    }
}

}  // namespace
}  // namespace quarn_gl
