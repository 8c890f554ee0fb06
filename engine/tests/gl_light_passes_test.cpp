// The lighting shaders on llvmpipe against the same formulas evaluated on
// the CPU: each pass runs once over a 2 x 2 G-buffer whose four pixels
// differ in depth, albedo (with alpha), normal and material, into a float
// target, and every channel of every pixel is compared, alpha included.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "engine/renderer/blit.hpp"
#include "engine/renderer/cache/uniform.hpp"
#include "engine/renderer/render_pass.hpp"
#include "engine/renderer/renderer_resources.hpp"
#include "engine/tests/support/plain_draw_parameters.hpp"
#include "foundation/shader/uniform_block_writer.hpp"
#include "graphics_gl/tests/support/gl_harness.hpp"

namespace gl_light_passes_test {

using namespace quarn;

constexpr std::int32_t kSize = 2;
constexpr float kPi = 3.14159f;

// ------------------------------------------------------------ the fixture

// One G-buffer pixel: what the four targets hold there.
struct Texel {
    float depth;
    std::array<std::uint8_t, 4> albedo;  // sRGB, alpha passed through
    glm::vec3 normal;                    // unit, world space
    glm::vec3 material;                  // metallic, roughness, ambient occlusion
    float ao;                            // the SSAO target
    glm::vec4 baked;                     // the G-buffer ambient target
};

// Pixels in row order from the bottom: (0, 0), (1, 0), (0, 1), (1, 1). The
// depths put them at view distances of about 6.9, 10.3, 12.7 and 16.8.
const std::array<Texel, 4> kTexels = {{
    {0.90f, {200, 120, 60, 255}, glm::normalize(glm::vec3(0.0f, 0.0f, 1.0f)), {0.0f, 0.5f, 1.0f}, 1.0f,
     {0.1f, 0.2f, 0.3f, 1.0f}},
    {0.95f, {30, 200, 90, 128}, glm::normalize(glm::vec3(0.3f, 0.2f, 0.9f)), {1.0f, 0.3f, 0.8f}, 0.5f,
     {0.0f, 0.0f, 0.0f, 0.0f}},
    {0.97f, {250, 250, 250, 64}, glm::normalize(glm::vec3(-0.4f, 0.1f, 0.8f)), {0.5f, 0.9f, 0.6f}, 0.8f,
     {0.05f, 0.1f, 0.0f, 0.5f}},
    {0.99f, {10, 80, 160, 200}, glm::normalize(glm::vec3(0.1f, -0.5f, 0.7f)), {0.2f, 0.1f, 1.0f}, 0.9f,
     {0.2f, 0.0f, 0.1f, 1.0f}},
}};

const glm::vec3 kCamera(0.0f, 0.0f, 5.0f);
const glm::mat4 kView = glm::lookAt(kCamera, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));

// A one-pass probe over the whole target: its resources, the body of its
// fragment shader (writing FragColor from texCoord) and the texture
// coordinates the vertex shader hands on.
std::string probe_shader(std::string_view name, std::string_view resources, std::string_view fragment_body,
                         std::string_view tex_coord = "vertexTexCoord") {
    return fmt::format(R"((
        name: "{}",
        resources: [{}],
        passes: [(
            name: "Primary",
            draw_parameters: {},
            vertex_shader: r#"
                layout(location = 0) in vec3 vertexPosition;
                layout(location = 1) in vec2 vertexTexCoord;
                out vec2 texCoord;
                void main() {{
                    texCoord = {};
                    gl_Position = properties.worldViewProjection * vec4(vertexPosition, 1.0);
                }}
            "#,
            fragment_shader: r#"
                out vec4 FragColor;
                in vec2 texCoord;
                void main() {{{}}}
            "#,
        )],
    ))",
                       name, resources, engine_test_support::kPlainDrawParameters, tex_coord, fragment_body);
}
const glm::mat4 kViewProjection = glm::perspective(kPi / 2.0f, 1.0f, 1.0f, 20.0f) * kView;
const glm::mat4 kInverseViewProjection = glm::inverse(kViewProjection);

glm::vec2 tex_coord(std::size_t i) { return {float(i % 2) * 0.5f + 0.25f, float(i / 2) * 0.5f + 0.25f}; }

// --------------------------------------------- the lighting formulas on the CPU

glm::vec3 un_project(glm::vec3 screen, const glm::mat4& m) {
    const glm::vec4 clip = m * glm::vec4(screen * 2.0f - 1.0f, 1.0f);
    return glm::vec3(clip) / clip.w;
}
glm::vec3 project(glm::vec3 p, const glm::mat4& m) {
    const glm::vec4 s = m * glm::vec4(p, 1.0f);
    return glm::vec3(s) / s.w * 0.5f + 0.5f;
}
glm::vec4 srgb_to_linear(const std::array<std::uint8_t, 4>& c) {
    glm::vec4 out;
    for (int k = 0; k < 3; ++k) {
        const float v = float(c[std::size_t(k)]) / 255.0f;
        out[k] = v < 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    }
    out.a = float(c[3]) / 255.0f;
    return out;
}

struct Surface {
    glm::vec3 position;
    glm::vec4 albedo;
    glm::vec3 normal;
    float metallic, roughness, material_ao;
    glm::vec3 view;  // to the camera
};

Surface surface(std::size_t i) {
    const Texel& t = kTexels[i];
    Surface s;
    s.position = un_project(glm::vec3(tex_coord(i), t.depth), kInverseViewProjection);
    s.albedo = srgb_to_linear(t.albedo);
    s.normal = t.normal;
    s.metallic = t.material.x;
    s.roughness = t.material.y;
    s.material_ao = t.material.z;
    s.view = glm::normalize(kCamera - s.position);
    return s;
}

// Cook-Torrance with no attenuation.
glm::vec3 pbr_light(const Surface& s, glm::vec3 light_color, glm::vec3 l) {
    const glm::vec3 n = s.normal, v = s.view;
    const glm::vec3 f0 = glm::mix(glm::vec3(0.04f), glm::vec3(s.albedo), s.metallic);
    const glm::vec3 h = glm::normalize(v + l);
    const float a = s.roughness * s.roughness, a2 = a * a;
    const float n_dot_h = std::max(glm::dot(n, h), 0.0f);
    const float denominator = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    const float d = a2 / (kPi * denominator * denominator);
    const float k = (s.roughness + 1.0f) * (s.roughness + 1.0f) / 8.0f;
    const float n_dot_v = std::max(glm::dot(n, v), 0.0f), n_dot_l = std::max(glm::dot(n, l), 0.0f);
    const float g = n_dot_v / (n_dot_v * (1.0f - k) + k) * (n_dot_l / (n_dot_l * (1.0f - k) + k));
    const glm::vec3 f = f0 + (1.0f - f0) * std::pow(1.0f - std::max(glm::dot(h, v), 0.0f), 5.0f);
    const glm::vec3 specular = d * g * f / (4.0f * n_dot_v * n_dot_l + 0.001f);
    const glm::vec3 kd = (1.0f - f) * (1.0f - s.metallic);
    return (kd * glm::vec3(s.albedo) / kPi + specular) * light_color * n_dot_l;
}

float distance_attenuation(float distance, float radius) {
    return std::clamp(1.0f - distance * distance / (radius * radius), 0.0f, 1.0f);
}

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// ------------------------------------------------------------- the GL rig

struct Rig {
    std::shared_ptr<GraphicsBackend> backend;
    RendererResources resources;
    UniformBufferCache uniforms;
    std::shared_ptr<BackendFrameBuffer> output;
    std::shared_ptr<BackendTexture> depth, color, normal, material, ao, baked;

    explicit Rig(std::shared_ptr<GraphicsBackend> b)
        : backend(std::move(b)), resources(RendererResources::create(*backend).value()), uniforms(backend) {
        auto target = backend->create_2d_render_target("Lit", GpuPixelFormat::RGBA32F, kSize, kSize).value();
        output = backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, target, 0}}).value();
        std::vector<float> depths, normals, materials, aos, bakeds;
        std::vector<std::uint8_t> albedos;
        for (const Texel& t : kTexels) {
            depths.push_back(t.depth);
            albedos.insert(albedos.end(), t.albedo.begin(), t.albedo.end());
            const glm::vec3 n = t.normal * 0.5f + 0.5f;
            normals.insert(normals.end(), {n.x, n.y, n.z, 1.0f});
            materials.insert(materials.end(), {t.material.x, t.material.y, t.material.z, 1.0f});
            aos.push_back(t.ao);
            bakeds.insert(bakeds.end(), {t.baked.r, t.baked.g, t.baked.b, t.baked.a});
        }
        depth = texture(GpuPixelFormat::R32F, TextureShape::rectangle(kSize, kSize), depths);
        color = texture(GpuPixelFormat::RGBA8, TextureShape::rectangle(kSize, kSize), albedos);
        normal = texture(GpuPixelFormat::RGBA32F, TextureShape::rectangle(kSize, kSize), normals);
        material = texture(GpuPixelFormat::RGBA32F, TextureShape::rectangle(kSize, kSize), materials);
        ao = texture(GpuPixelFormat::R32F, TextureShape::rectangle(kSize, kSize), aos);
        baked = texture(GpuPixelFormat::RGBA32F, TextureShape::rectangle(kSize, kSize), bakeds);
    }

    template <class T>
    std::shared_ptr<BackendTexture> texture(GpuPixelFormat format, TextureShape shape, const std::vector<T>& values) {
        std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return backend->create_texture(TextureSpec{"Fixture", shape, format, 1, 0, 0, std::move(bytes)}).value();
    }
    // Every texel (and every face) the same floats.
    std::shared_ptr<BackendTexture> uniform(GpuPixelFormat format, TextureShape shape, std::vector<float> value) {
        const std::size_t texels = std::size_t(shape.width) * shape.height * (shape.kind == TextureShape::Kind::Cube ? 6 : 1);
        std::vector<float> all;
        for (std::size_t i = 0; i < texels; ++i) all.insert(all.end(), value.begin(), value.end());
        return texture(format, shape, all);
    }
    GpuResourceBinding nearest(const std::shared_ptr<BackendTexture>& t) const {
        return GpuResourceBinding::texture(t, resources.nearest_clamp_sampler);
    }

    // Rows from the bottom, four floats a pixel.
    std::array<glm::vec4, 4> read() const {
        const auto bytes = output->read_pixels(ReadTarget::Color, 0).value();
        std::array<glm::vec4, 4> out;
        std::memcpy(out.data(), bytes.data(), sizeof out);
        return out;
    }
};

glm::vec4 clear_color() { return glm::vec4(51.0f, 102.0f, 153.0f, 255.0f) / 255.0f; }

// ----------------------------------------------------------------- the table

struct Pass {
    const char* name;
    // Draws the pass into the cleared target.
    std::function<GraphicsResult<DrawCounters>(Rig&)> draw;
    // What the target holds at pixel i afterwards.
    std::function<glm::vec4(std::size_t)> expected;
};

TEST(GlLightPasses, EveryPassMatchesItsFormulasOnATwoByTwoGBuffer) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    const MaterialValue frame(make_viewport_matrix(kSize, kSize)), inverse(kInverseViewProjection), camera(kCamera);
    static const InternedString properties_name("properties"), primary("Primary");
    auto n = [](const char* s) { return InternedString(s); };

    // Ambient: two probes of flat colours blended a quarter of the way (or
    // wholly one), a flat BRDF table, over a sky-coloured target
    // (source-alpha blending); drawn by the program reading the probes of
    // `probes_read`, over the white placeholder for occlusion when
    // `white_ao`.
    struct Ambient {
        const char* name;
        bool skybox;
        float blend = 0.25f;
        std::size_t probes_read = 3;
        bool white_ao = false;
    };
    auto ambient_pass = [&](Ambient a) {
        return Pass{
            a.name,
            [&, a](Rig& r) {
                const auto cube = TextureShape::cube(1);
                const auto specular0 = r.uniform(GpuPixelFormat::RGBA32F, cube, {0.8f, 0.6f, 0.4f, 1.0f});
                const auto specular1 = r.uniform(GpuPixelFormat::RGBA32F, cube, {0.2f, 0.4f, 0.9f, 1.0f});
                const auto irradiance0 = r.uniform(GpuPixelFormat::RGBA32F, cube, {0.5f, 0.5f, 0.3f, 1.0f});
                const auto irradiance1 = r.uniform(GpuPixelFormat::RGBA32F, cube, {0.1f, 0.7f, 0.2f, 1.0f});
                const auto brdf = r.uniform(GpuPixelFormat::RGBA32F, TextureShape::rectangle(1, 1), {0.7f, 0.1f, 0, 1});
                const MaterialValue ambient_color(glm::vec4(0.3f, 0.25f, 0.2f, 1.0f)), skybox(a.skybox),
                    brightness(1.5f), blend(a.blend), zero3(glm::vec3(0.0f)), off(0.0f);
                const auto properties = PropertyGroup<15>::from({{
                    {n("worldViewProjection"), &frame},
                    {n("ambientColor"), &ambient_color},
                    {n("cameraPosition"), &camera},
                    {n("invViewProj"), &inverse},
                    {n("skyboxLighting"), &skybox},
                    {n("environmentLightingBrightness"), &brightness},
                    {n("probeBlend"), &blend},
                    {n("probeBoxMin0"), &zero3},
                    {n("probeBoxMax0"), &zero3},
                    {n("probeBoxCenter0"), &zero3},
                    {n("probeParallaxEnabled0"), &off},
                    {n("probeBoxMin1"), &zero3},
                    {n("probeBoxMax1"), &zero3},
                    {n("probeBoxCenter1"), &zero3},
                    {n("probeParallaxEnabled1"), &off},
                }});
                const auto material = RenderMaterial<12>::from({{
                    {n("diffuseTexture"), r.nearest(r.color)},
                    {n("aoSampler"), r.nearest(a.white_ao ? r.resources.white_dummy : r.ao)},
                    {n("bakedLightingTexture"), r.nearest(r.baked)},
                    {n("depthTexture"), r.nearest(r.depth)},
                    {n("normalTexture"), r.nearest(r.normal)},
                    {n("materialTexture"), r.nearest(r.material)},
                    {n("prefilteredSpecularMap0"), r.nearest(specular0)},
                    {n("irradianceMap0"), r.nearest(irradiance0)},
                    {n("brdfLUT"), r.nearest(brdf)},
                    {n("prefilteredSpecularMap1"), r.nearest(specular1)},
                    {n("irradianceMap1"), r.nearest(irradiance1)},
                    {properties_name, GpuResourceBinding::property_group(properties.values())},
                }});
                return r.resources.shaders.ambient_light_reading[a.probes_read]->run_pass(
                    primary, *r.output, *r.resources.quad, Rect{0, 0, kSize, kSize}, material, r.uniforms,
                    DrawRange{DrawRange::All{}}, std::nullopt);
            },
            [a](std::size_t i) {
                const Surface s = surface(i);
                const Texel& t = kTexels[i];
                const float n_dot_v = std::max(glm::dot(s.normal, s.view), 0.0f);
                const glm::vec3 ambient(0.3f, 0.25f, 0.2f);
                const glm::vec3 reflection =
                    a.skybox ? glm::mix(glm::vec3(0.8f, 0.6f, 0.4f), glm::vec3(0.2f, 0.4f, 0.9f), a.blend) : ambient;
                const glm::vec3 irradiance =
                    a.skybox ? glm::mix(glm::vec3(0.5f, 0.5f, 0.3f), glm::vec3(0.1f, 0.7f, 0.2f), a.blend) : ambient;
                const glm::vec3 f0 = glm::mix(glm::vec3(0.04f), glm::vec3(s.albedo), s.metallic);
                const glm::vec3 f =
                    f0 + (glm::max(glm::vec3(1.0f - s.roughness), f0) - f0) * std::pow(1.0f - n_dot_v, 5.0f);
                const glm::vec3 kd = (1.0f - f) * (1.0f - s.metallic);
                const glm::vec3 specular = reflection * (f * 0.7f + 0.1f);
                const glm::vec3 diffuse = 1.5f * irradiance * glm::vec3(s.albedo);
                const glm::vec4 src((glm::vec3(t.baked) + kd * diffuse + specular) * (t.ao * s.material_ao), t.baked.a);
                const glm::vec4 dst = clear_color();
                return src * src.a + dst * (1.0f - src.a);
            }};
    };

    // The sun: pixel i falls in cascade i (the last one beyond all three);
    // cascades 0 and 2 hold an occluder everywhere, cascade 1 none. Soft,
    // every window's corners agree, so the factor is as exact as the hard
    // one, and a pixel the sun lights must read its cascade.
    const glm::vec3 sun_direction = glm::normalize(glm::vec3(0.2f, 0.5f, 1.0f));
    const glm::vec3 sun_color(1.0f, 0.9f, 0.8f);
    auto view_depth = [](std::size_t i) { return std::abs((kView * glm::vec4(surface(i).position, 1.0f)).z); };
    const std::vector<float> cascade_ends = {(view_depth(0) + view_depth(1)) / 2, (view_depth(1) + view_depth(2)) / 2,
                                             (view_depth(2) + view_depth(3)) / 2};
    const glm::mat4 light_matrix = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f / 30.0f));
    const auto directional_pass = [&](const char* name, bool soft_shadows) {
        return Pass{name, [&, soft_shadows](Rig& r) {
            const auto shape = TextureShape::rectangle(4, 4);
            const auto occluded = r.uniform(GpuPixelFormat::R32F, shape, {0.0f});
            const auto open = r.uniform(GpuPixelFormat::R32F, shape, {1.0f});
            const MaterialValue view(kView), matrices(std::vector<glm::mat4>(3, light_matrix)),
                color(glm::vec4(sun_color, 1.0f)), direction(sun_direction), intensity(2.0f), on(true), bias(0.001f),
                soft(soft_shadows), distances(cascade_ends);
            const auto properties = PropertyGroup<12>::from({{
                {n("worldViewProjection"), &frame},
                {n("viewMatrix"), &view},
                {n("invViewProj"), &inverse},
                {n("lightViewProjMatrices"), &matrices},
                {n("lightColor"), &color},
                {n("lightDirection"), &direction},
                {n("cameraPosition"), &camera},
                {n("lightIntensity"), &intensity},
                {n("shadowsEnabled"), &on},
                {n("shadowBias"), &bias},
                {n("softShadows"), &soft},
                {n("cascadeDistances"), &distances},
            }});
            const auto material = RenderMaterial<8>::from({{
                {n("depthTexture"), r.nearest(r.depth)},
                {n("colorTexture"), r.nearest(r.color)},
                {n("normalTexture"), r.nearest(r.normal)},
                {n("materialTexture"), r.nearest(r.material)},
                {n("shadowCascade0"), r.nearest(occluded)},
                {n("shadowCascade1"), r.nearest(open)},
                {n("shadowCascade2"), r.nearest(occluded)},
                {properties_name, GpuResourceBinding::property_group(properties.values())},
            }});
            return r.resources.shaders.deferred_directional_light->run_pass(
                primary, *r.output, *r.resources.quad, Rect{0, 0, kSize, kSize}, material, r.uniforms,
                DrawRange{DrawRange::All{}}, std::nullopt);
        },
        [&](std::size_t i) {
            const Surface s = surface(i);
            const float shadow = i == 0 || i == 2 ? 0.0f : 1.0f;
            return clear_color() + shadow * glm::vec4(2.0f * pbr_light(s, sun_color, sun_direction), s.albedo.a);
        }};
    };

    // A spot above the camera shining down the view: every pixel lies in
    // its falloff band, fully in shadow at shadowAlpha 0.25, under a
    // coloured cookie that scales alpha too.
    const glm::vec3 spot_position(0.0f, 0.0f, 4.0f), spot_axis(0.0f, 0.0f, 1.0f), spot_color(0.9f, 1.0f, 0.7f);
    const float hotspot_cos = std::cos(0.5f), cone_cos = std::cos(0.8f);
    const std::array<std::uint8_t, 4> cookie_bytes = {128, 64, 255, 191};
    const Pass spot{
        "spot with cookie and shadow",
        [&](Rig& r) {
            const auto cookie = r.texture(GpuPixelFormat::RGBA8, TextureShape::rectangle(1, 1),
                                          std::vector<std::uint8_t>(cookie_bytes.begin(), cookie_bytes.end()));
            const auto shadow = r.uniform(GpuPixelFormat::R32F, TextureShape::rectangle(4, 4), {0.0f});
            const MaterialValue matrix(light_matrix), position(spot_position), color(glm::vec4(spot_color, 1.0f)),
                direction(spot_axis), radius(25.0f), hotspot(hotspot_cos), cone(cone_cos), inv_size(0.25f),
                bias(0.001f), intensity(3.0f), alpha(0.25f), on(true), soft(false);
            const auto properties = PropertyGroup<17>::from({{
                {n("worldViewProjection"), &frame},
                {n("lightViewProjMatrix"), &matrix},
                {n("invViewProj"), &inverse},
                {n("lightPos"), &position},
                {n("lightColor"), &color},
                {n("cameraPosition"), &camera},
                {n("lightDirection"), &direction},
                {n("lightRadius"), &radius},
                {n("halfHotspotConeAngleCos"), &hotspot},
                {n("halfConeAngleCos"), &cone},
                {n("shadowMapInvSize"), &inv_size},
                {n("shadowBias"), &bias},
                {n("lightIntensity"), &intensity},
                {n("shadowAlpha"), &alpha},
                {n("cookieEnabled"), &on},
                {n("shadowsEnabled"), &on},
                {n("softShadows"), &soft},
            }});
            const auto material = RenderMaterial<7>::from({{
                {n("depthTexture"), r.nearest(r.depth)},
                {n("colorTexture"), r.nearest(r.color)},
                {n("normalTexture"), r.nearest(r.normal)},
                {n("materialTexture"), r.nearest(r.material)},
                {n("spotShadowTexture"), r.nearest(shadow)},
                {n("cookieTexture"), r.nearest(cookie)},
                {properties_name, GpuResourceBinding::property_group(properties.values())},
            }});
            return r.resources.shaders.deferred_spot_light->run_pass(primary, *r.output, *r.resources.quad,
                                                                     Rect{0, 0, kSize, kSize}, material, r.uniforms,
                                                                     DrawRange{DrawRange::All{}}, std::nullopt);
        },
        [&](std::size_t i) {
            const Surface s = surface(i);
            const float distance = glm::length(spot_position - s.position);
            const glm::vec3 l = (spot_position - s.position) / distance;
            const float cone = smoothstep(cone_cos, hotspot_cos, glm::dot(spot_axis, l));
            EXPECT_GT(cone, 0.0f) << i;
            EXPECT_LT(cone, 1.0f) << i;
            const float final_shadow = 0.75f;  // mix(1, 0, 0.25)
            const glm::vec4 cookie = glm::vec4(cookie_bytes[0], cookie_bytes[1], cookie_bytes[2], cookie_bytes[3]) / 255.0f;
            const glm::vec3 lit = distance_attenuation(distance, 25.0f) * 3.0f * cone * final_shadow *
                                  pbr_light(s, spot_color, l);
            return clear_color() + cookie * glm::vec4(lit, s.albedo.a);
        }};

    // A point light whose cube map stores an occluder 10.5 away in every
    // direction: the two near pixels are lit, the far ones shadowed at
    // shadowAlpha 0.6.
    const glm::vec3 point_position(1.0f, 1.0f, 0.0f), point_color(1.0f, 0.6f, 0.9f);
    const Pass point{
        "point with shadow",
        [&](Rig& r) {
            const auto cube = r.uniform(GpuPixelFormat::R32F, TextureShape::cube(4), {10.5f});
            const MaterialValue color(glm::vec4(point_color, 1.0f)), position(point_position), radius(20.0f),
                bias(0.01f), intensity(1.5f), alpha(0.6f), soft(false), on(true);
            const auto properties = PropertyGroup<11>::from({{
                {n("worldViewProjection"), &frame},
                {n("invViewProj"), &inverse},
                {n("lightColor"), &color},
                {n("lightPos"), &position},
                {n("cameraPosition"), &camera},
                {n("lightRadius"), &radius},
                {n("shadowBias"), &bias},
                {n("lightIntensity"), &intensity},
                {n("shadowAlpha"), &alpha},
                {n("softShadows"), &soft},
                {n("shadowsEnabled"), &on},
            }});
            const auto material = RenderMaterial<6>::from({{
                {n("depthTexture"), r.nearest(r.depth)},
                {n("colorTexture"), r.nearest(r.color)},
                {n("normalTexture"), r.nearest(r.normal)},
                {n("materialTexture"), r.nearest(r.material)},
                {n("pointShadowTexture"), r.nearest(cube)},
                {properties_name, GpuResourceBinding::property_group(properties.values())},
            }});
            return r.resources.shaders.deferred_point_light->run_pass(primary, *r.output, *r.resources.quad,
                                                                      Rect{0, 0, kSize, kSize}, material, r.uniforms,
                                                                      DrawRange{DrawRange::All{}}, std::nullopt);
        },
        [&](std::size_t i) {
            const Surface s = surface(i);
            const float distance = glm::length(point_position - s.position);
            EXPECT_GT(std::abs(distance - 0.01f - 10.5f), 0.1f) << "pixel " << i << " sits on the occluder";
            EXPECT_EQ(distance - 0.01f > 10.5f, i >= 2) << i;
            const float shadow = distance - 0.01f > 10.5f ? 0.0f : 1.0f;
            const float final_shadow = 1.0f + (shadow - 1.0f) * 0.6f;
            const glm::vec3 l = (point_position - s.position) / distance;
            const glm::vec3 lit = 1.5f * distance_attenuation(distance, 20.0f) * final_shadow * pbr_light(s, point_color, l);
            return clear_color() + glm::vec4(lit, s.albedo.a);
        }};

    const Pass passes[] = {ambient_pass({"ambient from the probes", true}),
                           ambient_pass({"ambient colour", false}),
                           ambient_pass({"ambient from the first probe alone", true, 0.0f, 1}),
                           ambient_pass({"ambient from the second probe alone", true, 1.0f, 2}),
                           ambient_pass({"ambient colour, no probe read", false, 0.25f, 0}),
                           directional_pass("directional with cascades", false),
                           directional_pass("directional with soft cascades", true),
                           spot,
                           point};
    auto draw = [&](const Pass& pass) -> std::optional<std::array<glm::vec4, 4>> {
        rig.output->clear(Rect{0, 0, kSize, kSize}, Rgba8{51, 102, 153, 255}, std::nullopt, std::nullopt);
        auto drawn = pass.draw(rig);
        EXPECT_TRUE(drawn.has_value()) << drawn.error().to_string();
        rig.uniforms.mark_all_unused();
        if (!drawn) return std::nullopt;
        return rig.read();
    };
    // A program reading fewer probes, or taking the occlusion map for the
    // placeholder, gives what the one reading everything does there, to the
    // bit.
    for (const Ambient& a : {Ambient{"first probe", true, 0.0f, 1}, Ambient{"second probe", true, 1.0f, 2},
                             Ambient{"no probe", false, 0.25f, 0}, Ambient{"no probe, blended", false, 0.0f, 0},
                             Ambient{"occlusion placeholder", true, 0.25f, 7, true},
                             Ambient{"first probe, occlusion placeholder", true, 0.0f, 5, true},
                             Ambient{"no probe, occlusion placeholder", false, 0.25f, 4, true}}) {
        SCOPED_TRACE(a.name);
        Ambient every = a;
        every.probes_read = 3;
        const auto fewer = draw(ambient_pass(a)), both = draw(ambient_pass(every));
        ASSERT_TRUE(fewer && both);
        EXPECT_EQ(std::memcmp(fewer->data(), both->data(), sizeof(*fewer)), 0);
    }
    for (const Pass& pass : passes) {
        SCOPED_TRACE(pass.name);
        const auto drawn = draw(pass);
        ASSERT_TRUE(drawn.has_value());
        const auto& pixels = *drawn;
        for (std::size_t i = 0; i < 4; ++i) {
            const glm::vec4 want = pass.expected(i);
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(pixels[i][c], want[c], 1e-4f + 1e-4f * std::abs(want[c]))
                    << "pixel " << i << " channel " << c;
        }
    }
}

// The soft shadow reads each texel under its 81 taps once; its factor must
// be the one the 81 nearest reads give, tap by tap, for every pixel of a
// noisy map: inside it, past its edges (clamped taps), at the half-texel
// steps the lights use and at wider ones.
TEST(GlLightPasses, SoftShadowFactorCountsEveryTapAsTheEightyOneReadsDo) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    auto shader = RenderPassContainer::from_str(
        *backend, probe_shader("SoftShadowProbe", R"(
            (name: "shadowMap", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
            (name: "properties", kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "invSize", kind: Float()),
            ]), binding: 0),
        )",
                               R"(
                    // Centres from a fifth of the map before it to a fifth past it,
                    // depths sweeping the stored range.
                    vec3 position = vec3((texCoord * 1.4 - 0.2) * 2.0 - 1.0, fract(texCoord.x * 7.0 + texCoord.y * 3.0) * 2.0 - 1.0);
                    vec3 p = S_Project(position, mat4(1.0));
                    float shadowed = 0.0;
                    for (int y = -4; y <= 4; ++y) {
                        for (int x = -4; x <= 4; ++x) {
                            vec2 at = p.xy + vec2(float(x), float(y)) * 0.5 * properties.invSize;
                            if (p.z > textureLod(shadowMap, at, 0.0).r) {
                                shadowed += 1.0;
                            }
                        }
                    }
                    FragColor = vec4(S_SpotShadowFactor(true, true, 0.0, position, mat4(1.0), properties.invSize, shadowMap),
                                     clamp(1.0 - shadowed / 81.0, 0.0, 1.0), 0.0, 1.0);
)"));
    ASSERT_TRUE(shader.has_value()) << shader.error().to_string();

    constexpr std::int32_t kMap = 16, kPixels = 96;
    std::vector<float> depths(kMap * kMap);
    std::uint32_t seed = 12345;
    for (float& d : depths) {
        seed = seed * 1664525u + 1013904223u;
        d = float(seed >> 8) / float(1u << 24);
    }
    const auto map = rig.texture(GpuPixelFormat::R32F, TextureShape::rectangle(kMap, kMap), depths);
    auto target = backend->create_2d_render_target("Factors", GpuPixelFormat::RGBA32F, kPixels, kPixels).value();
    auto frame_buffer =
        backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, target, 0}}).value();

    const struct {
        const char* name;
        float inv_size;
    } steps[] = {{"half-texel steps", 1.0f / kMap}, {"steps of 1.5 texels", 3.0f / kMap}, {"a size that is not the map's", 1.0f / 13.0f}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const MaterialValue frame(make_viewport_matrix(kPixels, kPixels)), inv_size(step.inv_size);
        const auto properties = PropertyGroup<2>::from({{{InternedString("worldViewProjection"), &frame},
                                                         {InternedString("invSize"), &inv_size}}});
        const auto material = RenderMaterial<2>::from({{
            {InternedString("shadowMap"), rig.nearest(map)},
            {InternedString("properties"), GpuResourceBinding::property_group(properties.values())},
        }});
        auto drawn = (*shader)->run_pass(render_pass_names().primary, *frame_buffer, *rig.resources.quad,
                                         Rect{0, 0, kPixels, kPixels}, material, rig.uniforms,
                                         DrawRange{DrawRange::All{}}, std::nullopt);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
        rig.uniforms.mark_all_unused();
        const auto bytes = frame_buffer->read_pixels(ReadTarget::Color, 0).value();
        std::size_t differing = 0, partly_shadowed = 0;
        for (std::size_t i = 0; i < std::size_t(kPixels * kPixels); ++i) {
            float rgba[4];
            std::memcpy(rgba, bytes.data() + i * 16, 16);
            if (rgba[0] != rgba[1] && differing++ < 5)
                ADD_FAILURE() << "pixel " << i << ": " << rgba[0] << " where the taps give " << rgba[1];
            if (rgba[1] > 0.0f && rgba[1] < 1.0f) ++partly_shadowed;
        }
        EXPECT_EQ(differing, 0u);
        // The fixture shows something: most pixels are neither fully lit nor fully shadowed.
        EXPECT_GT(partly_shadowed, std::size_t(kPixels * kPixels / 2));
    }
}

// The sun's factor places the soft-shadow window once and reads only the
// chosen cascade: each pixel must get what the first cascade whose distance
// reaches its view depth gives, and 1 beyond the last one. Hard, that is
// S_SpotShadowFactor's; soft too, except where the window's four corner
// texels (those of its four extreme taps) agree: there it is exactly 0 or
// 1 as they say, although the 81 taps on these noisy maps give a part. The
// three maps differ, so reading the wrong one shows.
TEST(GlLightPasses, CascadeShadowFactorIsThatOfTheFirstCascadeReachingTheDepthUnlessItsCornersAgree) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    auto shader = RenderPassContainer::from_str(
        *backend, probe_shader("CascadeShadowProbe", R"(
            (name: "cascade0", kind: Texture(kind: Sampler2D, fallback: White), binding: 0),
            (name: "cascade1", kind: Texture(kind: Sampler2D, fallback: White), binding: 1),
            (name: "cascade2", kind: Texture(kind: Sampler2D, fallback: White), binding: 2),
            (name: "properties", kind: PropertyGroup([
                (name: "worldViewProjection", kind: Matrix4()),
                (name: "soft", kind: Bool()),
            ]), binding: 0),
        )",
                               R"(
                    // Each cascade's matrix moves the map under the fragment
                    // differently; the view depth runs from 0 to 4 across the
                    // pixels, past the last cascade's 3. No tap lands on a
                    // texel's edge, where the last bit of a product decides.
                    vec3 position = vec3((texCoord * 1.2 - 0.1) * 2.0 - 0.9873, fract(texCoord.x * 7.0 + texCoord.y * 3.0) * 2.0 - 1.0);
                    float viewDepth = fract(texCoord.x * 5.0 + texCoord.y * 11.0) * 4.0;
                    vec3 distances = vec3(1.0, 2.0, 3.0);
                    mat4 m0 = mat4(1.0);
                    mat4 m1 = mat4(vec4(-1.0, 0.0, 0.0, 0.0), vec4(0.0, 1.0, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0), vec4(0.1037, 0.0, 0.0, 1.0));
                    mat4 m2 = mat4(vec4(0.0, 1.0, 0.0, 0.0), vec4(1.0, 0.0, 0.0, 0.0), vec4(0.0, 0.0, 1.0, 0.0), vec4(0.0, -0.1071, 0.0, 1.0));
                    bool soft = properties.soft;
                    // The extreme taps lie two texels either way of the centre.
                    #define SHADOWED_AT(map, p, dx, dy) float(p.z - 0.01 > textureLod(map, p.xy + vec2(dx, dy) * 2.0 / vec2(textureSize(map, 0)), 0.0).r)
                    #define CORNERS(map, p) (SHADOWED_AT(map, p, -1.0, -1.0) + SHADOWED_AT(map, p, 1.0, -1.0) + SHADOWED_AT(map, p, -1.0, 1.0) + SHADOWED_AT(map, p, 1.0, 1.0))
                    float taps = 1.0, corners = 1.0;
                    if (viewDepth <= distances.x) {
                        taps = S_SpotShadowFactor(true, soft, 0.01, position, m0, 1.0 / float(textureSize(cascade0, 0).x), cascade0);
                        corners = CORNERS(cascade0, S_Project(position, m0));
                    } else if (viewDepth <= distances.y) {
                        taps = S_SpotShadowFactor(true, soft, 0.01, position, m1, 1.0 / float(textureSize(cascade1, 0).x), cascade1);
                        corners = CORNERS(cascade1, S_Project(position, m1));
                    } else if (viewDepth <= distances.z) {
                        taps = S_SpotShadowFactor(true, soft, 0.01, position, m2, 1.0 / float(textureSize(cascade2, 0).x), cascade2);
                        corners = CORNERS(cascade2, S_Project(position, m2));
                    }
                    bool stops = soft && (corners == 0.0 || corners == 4.0);
                    float expected = stops ? 1.0 - corners / 4.0 : taps;
                    // Alpha 2 marks a pixel where stopping changes the factor.
                    FragColor = vec4(S_CascadeShadowFactor(true, soft, 0.01, position, viewDepth, distances, m0, m1, m2,
                                                           cascade0, cascade1, cascade2),
                                     expected, viewDepth, stops && taps != expected ? 2.0 : 1.0);
)"));
    ASSERT_TRUE(shader.has_value()) << shader.error().to_string();

    constexpr std::int32_t kMap = 16, kPixels = 96;
    std::uint32_t seed = 777;
    std::vector<std::shared_ptr<BackendTexture>> maps;
    for (int m = 0; m < 3; ++m) {
        std::vector<float> depths(kMap * kMap);
        for (float& d : depths) {
            seed = seed * 1664525u + 1013904223u;
            d = float(seed >> 8) / float(1u << 24);
        }
        maps.push_back(rig.texture(GpuPixelFormat::R32F, TextureShape::rectangle(kMap, kMap), depths));
    }
    auto target = backend->create_2d_render_target("Factors", GpuPixelFormat::RGBA32F, kPixels, kPixels).value();
    auto frame_buffer =
        backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, target, 0}}).value();

    for (const bool soft : {true, false}) {
        SCOPED_TRACE(soft ? "soft" : "hard");
        const MaterialValue frame(make_viewport_matrix(kPixels, kPixels)), soft_value(soft);
        const auto properties = PropertyGroup<2>::from(
            {{{InternedString("worldViewProjection"), &frame}, {InternedString("soft"), &soft_value}}});
        const auto material = RenderMaterial<4>::from({{
            {InternedString("cascade0"), rig.nearest(maps[0])},
            {InternedString("cascade1"), rig.nearest(maps[1])},
            {InternedString("cascade2"), rig.nearest(maps[2])},
            {InternedString("properties"), GpuResourceBinding::property_group(properties.values())},
        }});
        auto drawn = (*shader)->run_pass(render_pass_names().primary, *frame_buffer, *rig.resources.quad,
                                         Rect{0, 0, kPixels, kPixels}, material, rig.uniforms,
                                         DrawRange{DrawRange::All{}}, std::nullopt);
        ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
        rig.uniforms.mark_all_unused();
        const auto bytes = frame_buffer->read_pixels(ReadTarget::Color, 0).value();
        std::size_t differing = 0, partly_shadowed[4] = {}, stopped_short[4] = {}, by_cascade[4] = {};
        for (std::size_t i = 0; i < std::size_t(kPixels * kPixels); ++i) {
            float rgba[4];
            std::memcpy(rgba, bytes.data() + i * 16, 16);
            if (rgba[0] != rgba[1] && differing++ < 5)
                ADD_FAILURE() << "pixel " << i << " at depth " << rgba[2] << ": " << rgba[0] << " where "
                              << rgba[1] << " is due";
            const int cascade = std::max(std::min(int(std::ceil(rgba[2])) - 1, 3), 0);
            ++by_cascade[cascade];
            if (rgba[1] > 0.0f && rgba[1] < 1.0f) ++partly_shadowed[cascade];
            if (rgba[3] == 2.0f) ++stopped_short[cascade];
        }
        EXPECT_EQ(differing, 0u);
        // The fixture shows something: every cascade holds pixels; soft, each
        // has pixels read in full to a part and pixels where the corners
        // decide against the taps.
        for (int c = 0; c < 4; ++c) EXPECT_GT(by_cascade[c], std::size_t(kPixels * kPixels / 8)) << c;
        if (soft) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_GT(partly_shadowed[c], by_cascade[c] / 3) << c;
                EXPECT_GT(stopped_short[c], by_cascade[c] / 20) << c;
            }
        }
    }
}

// A material without a texture draws its placeholder: a pass may then read
// the placeholder's one texel, or a constant for the white and black ones,
// instead of filtering it, but only if that gives every channel to the bit,
// wherever and however far the coordinates wander (wrapping, between
// texels, far outside 0..1). Parallax steps over such a height map take no
// read at all; with the map above the centre they still step.
TEST(GlLightPasses, PlaceholdersReadAsOneTexelGiveTheirFilteredValueToTheBit) {
    QUARN_REQUIRE_OWN_GL_BACKEND(backend);
    Rig rig(backend);
    constexpr std::int32_t kPixels = 48;
    auto target = backend->create_2d_render_target("Reads", GpuPixelFormat::RGBA32F, kPixels, kPixels).value();
    auto frame_buffer =
        backend->create_frame_buffer(std::nullopt, {FrameAttachment{AttachmentRole::Color, target, 0}}).value();
    const MaterialValue frame(make_viewport_matrix(kPixels, kPixels));
    const Rect viewport{0, 0, kPixels, kPixels};
    const InternedString primary = render_pass_names().primary;
    constexpr std::string_view kParallax = R"(
                    vec3 eye = normalize(vec3(fract(texCoord * 0.37) * 2.0 - 1.0, 0.35));
                    FragColor = vec4(S_ComputeParallaxTextureCoordinates(picture, eye, texCoord, {}, 0.08), eye.xy);
)";
    const std::pair<const char*, std::string> bodies[] = {
        {"reads", R"(
                    FragColor = texture(picture, texCoord) * 2.0 - texture(picture, texCoord * 0.013, 0.5);
)"},
        {"parallax, centre 0", fmt::format(kParallax, "0.0")},
        {"parallax, centre below", fmt::format(kParallax, "-0.3")},
        {"parallax, centre within", fmt::format(kParallax, "0.45")},
    };
    for (const auto& [what, body] : bodies)
        for (const auto& [placeholder, fallback] : {std::pair{SamplerDefault::White, "White"},
                                                    std::pair{SamplerDefault::Normal, "Normal"},
                                                    std::pair{SamplerDefault::Black, "Black"}}) {
            SCOPED_TRACE(std::string(what) + ", " + fallback);
            auto shader = RenderPassContainer::from_str(
                *backend, probe_shader("PlaceholderProbe", fmt::format(R"(
            (name: "picture", kind: Texture(kind: Sampler2D, fallback: {}), binding: 0),
            (name: "properties", kind: PropertyGroup([(name: "worldViewProjection", kind: Matrix4())]), binding: 0),
        )", fallback),
                                       body, "vertexTexCoord * vec2(37.3, -11.7) + vec2(-5.1, 2.35)"));
            ASSERT_TRUE(shader.has_value()) << shader.error().to_string();
            const RenderPassData* single = (*shader)->pass_reading_placeholders(*backend, primary, 1);
            ASSERT_NE(single, (*shader)->pass(primary));
            std::vector<std::uint8_t> reads[2];
            for (const RenderPassData* pass : {(*shader)->pass(primary), single}) {
                std::vector<GpuBinding> bindings{
                    GpuBinding{GpuTextureBinding{rig.resources.sampler_fallback(placeholder),
                                                 rig.resources.linear_wrap_sampler, 0}}};
                UniformBlockWriter<256> block;
                block.write_value(frame, 0);
                bindings.push_back(GpuBinding{GpuBufferBinding{rig.uniforms.write(block).value(), 0, std::nullopt}});
                const GpuBindingGroup group{std::move(bindings)};
                auto drawn =
                    frame_buffer->draw(*rig.resources.quad, viewport, *pass->program, pass->draw_params,
                                       std::span<const GpuBindingGroup>(&group, 1), DrawRange{DrawRange::All{}});
                ASSERT_TRUE(drawn.has_value()) << drawn.error().to_string();
                rig.uniforms.mark_all_unused();
                reads[pass == single] = frame_buffer->read_pixels(ReadTarget::Color, 0).value();
            }
            EXPECT_EQ(reads[0], reads[1]);
        }
}

}  // namespace gl_light_passes_test
