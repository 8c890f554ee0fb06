/*
 * Checks the viewmodel shader as a resource and as a GL program. The resource test looks at its
 * identity, passes and shadow block. The shading tests describe a lit point once in a Lighting
 * value, shade it with cpu_shade() and with gpu_shade(), and compare the two colours. The CPU side
 * repeats the shader's formulas, so a change to the forward pass has to be made in both places.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <limits>
#include <thread>

#include "engine/material/viewmodel_pbr.hpp"
#include "foundation/shader/shader.hpp"
#include "graphics_gl/program.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace quarn {
namespace viewmodel_pbr_test {

using quarn_gl::test::BoundTexture;
using quarn_gl::test::Texture2D;
using quarn_gl::test::UniformBlocks;

TEST(ViewmodelPbrShader, ParsedOnceForConcurrentFirstCallsWithItsFixedUuid) {
    ShaderResource seen[4];
    {
        // The threads join when this vector is destroyed at the closing brace, so the array is
        // complete before it is read. Each thread writes an element of its own and needs no lock.
        std::vector<std::jthread> threads;
        for (auto& s : seen) threads.emplace_back([&s] { s = viewmodel_pbr_shader(); });
    }
    const ShaderResource again = viewmodel_pbr_shader();
    // Equal identity hashes show that the concurrent first calls ended up with one resource, not
    // with a copy for each thread.
    for (const ShaderResource& s : seen) EXPECT_EQ(s.untyped().identity_hash(), again.untyped().identity_hash());
    EXPECT_EQ(again.kind(), ResourceKind::embedded());
    EXPECT_EQ(again.resource_uuid(), Uuid::from_literal("4f9a2b14-7c83-4f1e-9e0a-2d3a8b6e5c11"));
    auto data = again.data();
    ASSERT_TRUE(data);
    const ShaderDefinition& d = data->definition();
    EXPECT_EQ(d.name, "ViewmodelPbr");
    for (const char* pass : {"Forward", "DirectionalShadow", "SpotShadow", "PointShadow"})
        EXPECT_NE(d.find_pass(pass), nullptr) << pass;
    const ShaderResourceSpec* csm = d.find_resource("quarn_csmData");
    ASSERT_NE(csm, nullptr);
    std::vector<std::string> names;
    for (const ShaderParam& p : csm->property_group()->properties) names.push_back(p.name.str());
    // The comparison covers the order of the properties as well as their names.
    EXPECT_EQ(names, (std::vector<std::string>{"lightViewProjMatrices", "cascadeDistances", "shadowBias",
                                               "shadowsEnabled", "softShadows"}));
}

const ShaderDefinition& definition() {
    // The static handle keeps the resource for the rest of the run, because callers hold on to the
    // returned reference.
    static const ShaderResource shader = viewmodel_pbr_shader();
    return shader.data()->definition();
}

// Returns null both for an unknown pass and for a program that can't be built. Only the second
// case records a failure here, with the error text, so callers must check the pointer themselves.
std::shared_ptr<quarn_gl::GlProgram> pass_program(quarn_gl::GlGraphicsServer& context, std::string_view name) {
    const ShaderDefinition& d = definition();
    const ShaderPass* pass = d.find_pass(name);
    if (!pass) return nullptr;
    // The cast comes before the subtraction, so a line of 0 gives -1 and can't wrap round.
    auto p = quarn_gl::create_program(context, d.name + "_" + std::string(name), pass->vertex_shader,
                                      std::int64_t(pass->vertex_shader_line) - 1, pass->fragment_shader,
                                      std::int64_t(pass->fragment_shader_line) - 1, d.resources);
    if (!p) {
        ADD_FAILURE() << p.error().to_string();
        return nullptr;
    }
    return *p;
}

TEST(GlViewmodelPbr, EveryPassCompilesAndLinks) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    for (const char* pass : {"Forward", "DirectionalShadow", "SpotShadow", "PointShadow"})
        EXPECT_NE(pass_program(*context, pass), nullptr) << pass;
}

// ---- one lit point, on the GPU and on the CPU

struct Light {
    // Handed to the shader as it is; cpu_shade() raises it to the power 2.2 before using it.
    glm::vec3 color;
    // The light fades to nothing at this distance. Zero and infinity both mean that the entry is
    // skipped.
    float reach;
    // Equal values, such as the -1, -1 of the point lights, switch the cone off.
    glm::vec2 cutoffs;  // cos(hotspot / 2), cos(full cone / 2)
    glm::vec3 position;
    // Points from the lit area back towards the light, so a spot above the origin that shines down
    // has a positive y here. It needn't have unit length.
    glm::vec3 axis;  // the light's local Y
    float intensity = 1.0f;
};

struct Lighting {
    glm::vec3 normal{0, 1, 0};
    glm::vec3 camera{0, 2, 2};
    // Points from the surface towards the sun.
    glm::vec3 sun_direction{0, 0.6f, 0.8f};
    glm::vec3 sun_color{2.0f, 1.5f, 1.0f};
    float metallic = 1.0f;
    float roughness = 1.0f;
    Color diffuse = Color::WHITE;
    std::vector<Light> lights;
    // Can be set apart from the list's length, to announce more or fewer entries than there are.
    std::int32_t light_count = -1;  // -1: the number of lights
};

float srgb_to_linear(float c) { return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Steps 1 to 7 of the forward shading for a fragment at the origin, with the
// white and flat fallback texels and no shadows.
glm::vec3 cpu_shade(const Lighting& s) {
    constexpr float PI = 3.14159265f;
    const glm::vec3 albedo(srgb_to_linear(s.diffuse.r / 255.0f), srgb_to_linear(s.diffuse.g / 255.0f),
                           srgb_to_linear(s.diffuse.b / 255.0f));
    const glm::vec3 t(1, 0, 0);
    const glm::vec3 n = glm::normalize(s.normal);
    const glm::vec3 b = glm::cross(n, t);
    // The byte 128 decodes to about 0.0039 and not to 0, so the flat texel tilts the normal
    // slightly. The same tilt is kept here to match the texture used on the GPU.
    const float flat = 128.0f / 255.0f * 2.0f - 1.0f;
    const glm::vec3 texel = glm::normalize(glm::vec3(flat, flat, 1.0f));
    const glm::vec3 N = glm::normalize(t * texel.x + b * texel.y + n * texel.z);
    // The lower bound keeps the highlight finite: with roughness 0 and NoH = 1, d would be 0 and D
    // would divide zero by zero.
    const float roughness = std::clamp(s.roughness, 0.045f, 1.0f);
    const float metallic = std::clamp(s.metallic, 0.0f, 1.0f);
    const float a = roughness * roughness;
    const glm::vec3 V = glm::normalize(s.camera);
    const float NoV = std::max(glm::dot(N, V), 0.0f);
    // Dielectrics reflect 4% head on, metals reflect their own colour; metallic blends between the
    // two.
    const glm::vec3 F0 = glm::mix(glm::vec3(0.04f), albedo, metallic);
    auto brdf = [&](const glm::vec3& L, const glm::vec3& radiance) {
        const glm::vec3 H = glm::normalize(V + L);
        const float NoL = std::max(glm::dot(N, L), 0.0f);
        const float NoH = std::max(glm::dot(N, H), 0.0f);
        const float VoH = std::max(glm::dot(V, H), 0.0f);
        const float d = NoH * NoH * (a * a - 1.0f) + 1.0f;
        const float D = a * a / (PI * d * d);
        const float k = (roughness + 1.0f) * (roughness + 1.0f) * 0.125f;
        const float G = NoV / (NoV * (1 - k) + k) * NoL / (NoL * (1 - k) + k);
        const glm::vec3 F = F0 + (1.0f - F0) * std::pow(1.0f - VoH, 5.0f);
        // The floor of 0.001 keeps the division defined when the light or the camera is at or
        // below the horizon. G is 0 there too, so the term vanishes.
        const glm::vec3 specular = D * G * F / std::max(4.0f * NoL * NoV, 0.001f) * radiance * NoL;
        const glm::vec3 diffuse = (1.0f - metallic) * albedo * radiance * NoL / PI;
        return specular + diffuse;
    };
    glm::vec3 out = brdf(glm::normalize(s.sun_direction), s.sun_color);
    // A negative count stands for the list's length, and 16 is the most that is processed. The
    // loop also stops at the end of the list, so a count of 17 with 16 entries reads nothing
    // beyond it.
    const int count = std::min(s.light_count < 0 ? int(s.lights.size()) : s.light_count, 16);
    for (int i = 0; i < count && i < int(s.lights.size()); ++i) {
        const Light& l = s.lights[std::size_t(i)];
        // Infinite reach marks a directional entry, which adds nothing here. The negated
        // comparison also skips a NaN reach, which a plain "<= 0" would let through.
        if (l.reach > 1.0e30f || !(l.reach > 0.0f)) continue;
        const glm::vec3 d = -l.position;
        const float dist = glm::length(d);
        // Here `to` runs from the light to the fragment; the negated form below is the direction
        // to the light. The minimum length prevents a division by zero for a light at the origin.
        const glm::vec3 to = d / std::max(dist, 1e-6f);
        if (glm::dot(N, -to) <= 0.0f) continue;
        float cone = 1.0f;
        // Equal cutoffs would divide by zero below, so they leave the cone at 1.
        if (l.cutoffs.x != l.cutoffs.y) {
            const float x = std::clamp((glm::dot(-to, glm::normalize(l.axis)) - l.cutoffs.y) / (l.cutoffs.x - l.cutoffs.y),
                                       0.0f, 1.0f);
            // A smooth step between the two cosines: at the outer edge x = 0 and the cone is 0,
            // halfway it is 0.25 * 2 = 0.5, and from the inner edge inwards it is 1.
            cone = x * x * (3 - 2 * x);
        }
        // At distance 3 a reach of 10 leaves 1 - 9 / 100 = 0.91, while a reach of 2 gives a
        // negative value that is clamped to 0.
        const float attenuation = std::clamp(1.0f - dist * dist / (l.reach * l.reach), 0.0f, 1.0f) * cone;
        if (attenuation <= 0.0f) continue;
        // The world's lights: linear colour bytes times the intensity.
        const glm::vec3 linear(std::clamp(std::pow(l.color.r, 2.2f), 0.0f, 1.0f),
                               std::clamp(std::pow(l.color.g, 2.2f), 0.0f, 1.0f),
                               std::clamp(std::pow(l.color.b, 2.2f), 0.0f, 1.0f));
        // The intensity is applied after the colour is clamped, so the radiance of a strong lamp
        // may exceed 1.
        out += brdf(-to, linear * l.intensity * attenuation);
    }
    return out;
}

glm::vec3 gpu_shade(quarn_gl::GlProgram& program, const Lighting& s) {
    using namespace quarn_gl::test;
    static const Texture2D white(1, 1, {255, 255, 255, 255});
    static const Texture2D flat(1, 1, {128, 128, 255, 255});
    UniformBlocks blocks(program.id());
    // The defaults go in first, because the values set below replace some of them.
    blocks.set_defaults(*definition().find_resource("properties"));
    blocks.set("quarn_instanceData.worldMatrix", glm::mat4(1.0f));
    blocks.set("quarn_instanceData.worldViewProjection", to_target_centre());
    blocks.set("quarn_cameraData.position", s.camera);
    blocks.set("quarn_cameraData.sideVector", glm::vec3(1, 0, 0));
    blocks.set("quarn_cameraData.upVector", glm::vec3(0, 1, 0));
    blocks.set("quarn_csmData.cascadeDistances[0]", 10.0f);
    blocks.set("quarn_csmData.cascadeDistances[1]", 20.0f);
    blocks.set("quarn_csmData.cascadeDistances[2]", 30.0f);
    // Shadows and skybox lighting are off, as cpu_shade() has neither; what remains is the sun and
    // the list of lights.
    blocks.set("quarn_csmData.shadowsEnabled", false);
    blocks.set("quarn_iblData.skyboxLighting", false);
    blocks.set("properties.sunDirection", s.sun_direction);
    blocks.set("properties.sunColor", s.sun_color);
    blocks.set("properties.metallicFactor", s.metallic);
    blocks.set("properties.roughnessFactor", s.roughness);
    blocks.set("properties.diffuseColor", MaterialValue(s.diffuse));
    blocks.set("quarn_lightsBlock.lightCount", s.light_count < 0 ? std::int32_t(s.lights.size()) : s.light_count);
    for (std::size_t i = 0; i < s.lights.size(); ++i) {
        const Light& l = s.lights[i];
        const std::string at = "[" + std::to_string(i) + "]";
        // The result of each indexed set is checked, so that an entry that wasn't stored fails
        // here and not as a puzzling difference in colour.
        EXPECT_TRUE(blocks.set("quarn_lightsBlock.lightsColorRadius" + at, glm::vec4(l.color, l.reach)));
        EXPECT_TRUE(blocks.set("quarn_lightsBlock.lightsParameters" + at, glm::vec4(l.cutoffs, l.intensity, 0.0f)));
        EXPECT_TRUE(blocks.set("quarn_lightsBlock.lightsPosition" + at, l.position));
        EXPECT_TRUE(blocks.set("quarn_lightsBlock.lightsDirection" + at, l.axis));
    }
    VertexBytes vertex(quarn_gl::test::static_vertex_layout());
    // The attributes are position, texture coordinates, normal and tangent. The tangent (1, 0, 0)
    // has to match `t` in cpu_shade().
    vertex.floats(0, {0, 0, 0}).floats(1, {0.5f, 0.5f}).floats(2, {s.normal.x, s.normal.y, s.normal.z}).floats(3, {1, 0, 0, 1});
    const std::vector<BoundTexture> textures = {
        {0, GL_TEXTURE_2D, white.id()}, {1, GL_TEXTURE_2D, flat.id()}, {2, GL_TEXTURE_2D, white.id()}};
    const PointResult r = draw_point(program.id(), vertex, blocks, textures, 0);
    EXPECT_TRUE(r.drawn());
    EXPECT_EQ(r.colour.a, 1.0f);
    return glm::vec3(r.colour);
}

void expect_near(const glm::vec3& gpu, const glm::vec3& cpu) {
    // Allows one step of an 8-bit channel, about 0.0039.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(gpu[k], cpu[k], 1.0f / 255.0f) << "channel " << k;
}

TEST(GlViewmodelPbr, SunLightMatchesTheCpuShading) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    auto program = pass_program(*context, "Forward");
    ASSERT_NE(program, nullptr);
    Lighting defaults;
    const glm::vec3 lit = gpu_shade(*program, defaults);
    expect_near(lit, cpu_shade(defaults));
    // Rules out a match in which both sides are black.
    EXPECT_GT(lit.r, 0.05f);
    // A rough dielectric with a tint: the diffuse term too.
    Lighting tinted;
    tinted.metallic = 0.25f;
    tinted.roughness = 0.0f;  // clamped to 0.045
    tinted.diffuse = Color{200, 100, 50, 255};
    // This direction isn't of unit length, so the shader has to normalise it just as the CPU code
    // does.
    tinted.sun_direction = {0.3f, 0.8f, 0.2f};
    expect_near(gpu_shade(*program, tinted), cpu_shade(tinted));
}

TEST(GlViewmodelPbr, PointAndSpotLightsFollowTheirConesAndReach) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    auto program = pass_program(*context, "Forward");
    ASSERT_NE(program, nullptr);
    const float inf = std::numeric_limits<float>::infinity();
    const glm::vec2 spot(std::cos(0.3f), std::cos(0.5f));
    const glm::vec2 point(-1.0f, -1.0f);
    struct Case {
        const char* name;
        Light light;
        bool lit;
    };
    const Case cases[] = {
        {"point above", {{1, 0.5f, 0.25f}, 10.0f, point, {0, 3, 0}, {0, 1, 0}}, true},
        {"lamp of intensity 6 above", {{0.8f, 0.5f, 0.25f}, 10.0f, point, {0, 3, 0}, {0, 1, 0}, 6.0f}, true},
        {"spot of intensity 0.3 aiming at it", {{1, 0.5f, 0.25f}, 10.0f, spot, {0, 3, 0}, {0, 2, 0}, 0.3f}, true},
        {"spot above aiming at it", {{1, 1, 1}, 10.0f, spot, {0, 3, 0}, {0, 2, 0}}, true},
        {"spot above aiming away", {{1, 1, 1}, 10.0f, spot, {0, 3, 0}, {0, -2, 0}}, false},
        {"point out of reach", {{1, 1, 1}, 2.0f, point, {0, 3, 0}, {0, 1, 0}}, false},
        {"point below the surface", {{1, 1, 1}, 10.0f, point, {0, -3, 0}, {0, 1, 0}}, false},
        {"directional entry", {{1, 1, 1}, inf, point, {0, 3, 0}, {0, 1, 0}}, false},
        {"no reach", {{1, 1, 1}, 0.0f, point, {0, 3, 0}, {0, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lighting s;
        // With a black sun the listed light is the sole source, so an entry that is skipped must
        // leave exact black.
        s.sun_color = glm::vec3(0.0f);
        s.metallic = 0.0f;
        s.lights = {c.light};
        const glm::vec3 shaded = gpu_shade(*program, s);
        expect_near(shaded, cpu_shade(s));
        if (c.lit) EXPECT_GT(shaded.r, 0.01f);
        else EXPECT_EQ(shaded, glm::vec3(0.0f));
    }
}

TEST(GlViewmodelPbr, SeventeenEntriesProcessSixteen) {
    QUARN_REQUIRE_GL_CONTEXT(context);
    auto program = pass_program(*context, "Forward");
    ASSERT_NE(program, nullptr);
    Lighting s;
    s.sun_color = glm::vec3(0.0f);
    s.metallic = 0.0f;
    for (int i = 0; i < 16; ++i) s.lights.push_back({{0.3f, 0.3f, 0.3f}, 10.0f, {-1, -1}, {0, 3, 0}, {0, 1, 0}});
    const glm::vec3 sixteen = gpu_shade(*program, s);
    // The seventeenth entry is announced but not filled in; the result must stay that of sixteen.
    s.light_count = 17;
    expect_near(gpu_shade(*program, s), sixteen);
    expect_near(sixteen, cpu_shade(s));
    // The lights are identical, so dropping one must darken the point. This shows that the
    // sixteenth entry really counts.
    s.light_count = 15;
    EXPECT_LT(gpu_shade(*program, s).r, sixteen.r);
}

}  // namespace viewmodel_pbr_test
}  // namespace quarn
