/*
 * Makes the parts of a muzzle flash: a two-layer mesh of spikes, its glowing materials, the white
 * mask they use and a separate point light. build_flash_mesh turns one seed into spike counts,
 * colours and strengths, and has build_layer shape each layer through push_spike. The spikes are
 * built around +Z at the origin, and the node's transform then carries them to the muzzle. Apart
 * from the graph nodes it adds, nothing is kept between calls, so the same inputs give the same
 * flash.
 */
#include "client/effects/muzzle_flash.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <glm/geometric.hpp>

#include "client/effects/effect_rotation.hpp"
#include "client/effects/seeded_random.hpp"
#include "client/util/math_constants.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/texture/texture.hpp"

namespace client {

namespace emission_mask {

// Each call makes a new embedded texture. The handle can be passed to many effects, so one call
// can serve them all.
quarn::ResourceHandle<quarn::TextureAsset> build_white_emission_texture() {
    auto texture = quarn::TextureAsset::from_bytes(quarn::TextureKind::rectangle(1, 1), quarn::TexturePixelKind::RGBA8,
                                                   {255, 255, 255, 255});
    // Four bytes are exactly one RGBA8 pixel, so a failure here is a programming error and not bad
    // input.
    if (!texture) quarn::invariant_failed("1x1 white RGBA bytes match RGBA8 layout");
    texture->set_minification_filter(quarn::TextureMinificationFilter::Linear);
    texture->set_magnification_filter(quarn::TextureMagnificationFilter::Linear);
    return quarn::ResourceHandle<quarn::TextureAsset>::new_embedded(std::move(*texture));
}

}  // namespace emission_mask

namespace muzzle_flash {
namespace {

using effects::seeded_range;

// Unit vector at `polar` radians from +Z, turned by `azimuth` around it. A polar angle of 0 gives
// (0, 0, 1) whatever the azimuth, and the unit length is what push_spike expects.
glm::vec3 cone_direction(float polar, float azimuth) {
    return {std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar)};
}

// One layer's surface: each spike i draws from seed ^ i with the layer's salts.
struct LayerLook {
    std::uint32_t count;
    float polar_min, polar_max;
    float length_min, length_max;
    float width_min, width_max;
    // A layer uses five salts in a row, 0xD1 to 0xD5 for the core and 0xE1 to 0xE5 for the petals.
    // Overlapping ranges would give both layers the same draws, since they share the seed.
    std::uint32_t salt_azimuth;  // polar, length, width and twist follow it
    const char* buffer_check;
};

// The scales multiply the drawn values, so they resize a flash without changing its pattern: a
// drawn length of 0.09 with a scale of 2 gives 0.18.
quarn::SurfaceResource build_layer(const LayerLook& look, std::uint32_t seed, float length_scale, float width_scale) {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(4 * look.count);
    triangles.reserve(4 * look.count);
    for (std::uint32_t i = 0; i < look.count; ++i) {
        // A spike depends only on the seed and its own index, so raising the count adds spikes and
        // leaves the earlier ones as they were.
        const std::uint32_t s = seed ^ i, a = look.salt_azimuth;
        const float polar = seeded_range(s, a + 1, look.polar_min, look.polar_max);
        const float azimuth = seeded_range(s, a, 0.0f, TWO_PI);
        const float length = seeded_range(s, a + 2, look.length_min, look.length_max) * length_scale;
        const float width = seeded_range(s, a + 3, look.width_min, look.width_max) * width_scale;
        const float twist = seeded_range(s, a + 4, 0.0f, TWO_PI);
        push_spike(vertices, triangles, cone_direction(polar, azimuth), length, width, twist);
    }
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes. The raw copy also relies on StaticVertex matching static_vertex_layout byte for byte.
    if (!bytes.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("{}", look.buffer_check);
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

}  // namespace

void push_spike(std::vector<quarn::StaticVertex>& vertices, std::vector<quarn::TriangleDefinition>& triangles,
                glm::vec3 direction, float length, float width, float twist) {
    // Picks the axis that is not close to the direction, so the cross product below keeps a usable
    // length.
    const glm::vec3 reference = std::abs(direction.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    glm::vec3 r = glm::cross(reference, direction);
    r = glm::length(r) > 1e-6f ? glm::normalize(r) : glm::vec3(1, 0, 0);
    // r, s and the direction form a right-handed frame, so growing angles run counter-clockwise
    // when seen from the tip. The triangle order below depends on this.
    glm::vec3 s = glm::cross(direction, r);
    s = glm::length(s) > 1e-6f ? glm::normalize(s) : glm::vec3(0, 1, 0);
    // Three corners 120 degrees apart: 2.0944 is a third of a full turn in radians and 4.1888 is
    // two thirds.
    const float angles[3] = {twist, twist + 2.0944f, twist + 4.1888f};
    const glm::vec2 uvs[3] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    // Taken before anything is pushed, so the indices stay right when several spikes share the
    // lists. The second spike has b = 4, its tip is vertex 7 and its first side is (4, 5, 7).
    const auto b = std::uint32_t(vertices.size());
    for (int k = 0; k < 3; ++k) {
        quarn::StaticVertex v;
        // `width` is the distance from the centre to a corner, not the full breadth of the base.
        // The base lies around the origin, across the direction.
        v.position = width * (std::cos(angles[k]) * r + std::sin(angles[k]) * s);
        v.tex_coord = uvs[k];
        v.normal = -direction;
        vertices.push_back(v);
    }
    quarn::StaticVertex tip;
    tip.position = length * direction;
    tip.tex_coord = {0.5f, 0.5f};
    tip.normal = direction;
    vertices.push_back(tip);
    // The base lists its corners in reverse because it faces backwards. That way all four
    // triangles run counter-clockwise seen from outside.
    triangles.push_back({{b, b + 2, b + 1}});
    triangles.push_back({{b, b + 1, b + 3}});
    triangles.push_back({{b + 1, b + 2, b + 3}});
    triangles.push_back({{b + 2, b, b + 3}});
}

// Finds the 60-degree sector of the hue, mixes the two strongest channels there and lifts all
// three by m. For hue 45 with full saturation and value, h is 0.75, so c = 1, x = 0.75 and m = 0,
// which gives (255, 191, 0).
quarn::Color hsv_to_rgba8(float hue, float saturation, float value) {
    const float c = value * saturation;
    // The wrap at 6 brings a hue of 360 back to 0, so both give red.
    const float h = std::fmod(hue / 60.0f, 6.0f);
    float h2 = std::fmod(h, 2.0f);
    if (h2 < 0.0f) h2 += 2.0f;
    const float x = c * (1.0f - std::abs(h2 - 1.0f));
    const float m = value - c;
    glm::vec3 rgb;
    if (h < 1.0f) rgb = {c, x, 0};
    else if (h < 2.0f) rgb = {x, c, 0};
    else if (h < 3.0f) rgb = {0, c, x};
    else if (h < 4.0f) rgb = {0, x, c};
    else if (h < 5.0f) rgb = {x, 0, c};
    else rgb = {c, 0, x};
    // Clamping comes before the cast because converting an out-of-range float to a byte is
    // undefined.
    const auto byte = [m](float channel) { return std::uint8_t(std::clamp((channel + m) * 255.0f, 0.0f, 255.0f)); };
    return {byte(rgb.r), byte(rgb.g), byte(rgb.b), 255};
}

quarn::ResourceHandle<quarn::MaterialAsset> build_flash_material(quarn::Color colour, glm::vec3 emission_strength,
                                                                 quarn::ResourceHandle<quarn::TextureAsset> emission_mask) {
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    (void)material.bind_texture("emissionTexture", std::move(emission_mask));
    (void)material.set_property("properties", "emissionStrength", quarn::MaterialValue(emission_strength));
    return quarn::MaterialResource::new_embedded(std::move(material));
}

quarn::PoolHandle<quarn::Node> build_flash_mesh(quarn::Graph& graph, glm::vec3 position, glm::vec3 direction,
                                                float length_scale, float width_scale,
                                                quarn::ResourceHandle<quarn::TextureAsset> emission_mask,
                                                std::uint32_t seed) {
    const std::uint32_t S = seed;
    // The lowest bit of the hash gives 3 or 4 spikes. They stay within about 12 degrees of the
    // axis and are shorter and thicker than the petals.
    const LayerLook core{3 + (quarn::fmix32((S ^ 0x11u) + effects::GOLDEN) & 1u),
                         0.0f, 0.21f, 0.04f, 0.09f, 0.03f, 0.05f, 0xD1, "core flash vertex buffer"};
    // The remainder gives 4 to 6 spikes, tilted by about 3 to 22 degrees so that they fan out
    // around the core.
    const LayerLook petals{4 + quarn::fmix32((S ^ 0x21u) + effects::GOLDEN) % 3u,
                           0.05f, 0.38f, 0.1f, 0.22f, 0.015f, 0.035f, 0xE1, "petal flash vertex buffer"};
    // Each value is picked by its own salt and not by its place in a sequence, so the unspecified
    // order of argument evaluation cannot change the colour. The core is a pale yellow, with hue
    // 40 to 60 and low saturation.
    const quarn::Color core_colour = hsv_to_rgba8(seeded_range(S, 0xA4, 40.0f, 60.0f), seeded_range(S, 0xA5, 0.2f, 0.45f),
                                                  seeded_range(S, 0xA6, 0.95f, 1.0f));
    const glm::vec3 core_strength{seeded_range(S, 0xB4, 5.5f, 7.5f), seeded_range(S, 0xB5, 4.0f, 6.0f),
                                  seeded_range(S, 0xB6, 0.8f, 1.8f)};
    // The petals run from red to orange with strong saturation, and their emission is weaker than
    // the core's in every channel, so the centre looks hottest.
    const quarn::Color petal_colour = hsv_to_rgba8(seeded_range(S, 0xA1, 0.0f, 45.0f), seeded_range(S, 0xA2, 0.8f, 1.0f),
                                                   seeded_range(S, 0xA3, 0.85f, 1.0f));
    const glm::vec3 petal_strength{seeded_range(S, 0xB1, 3.0f, 5.0f), seeded_range(S, 0xB2, 1.2f, 2.5f),
                                   seeded_range(S, 0xB3, 0.1f, 0.4f)};
    std::vector<quarn::Surface> surfaces;
    auto core_surface = build_layer(core, S, length_scale, width_scale);
    // The mask is copied here and not moved, because the core's material needs it too.
    surfaces.emplace_back(build_layer(petals, S, length_scale, width_scale),
                          build_flash_material(petal_colour, petal_strength, emission_mask));
    surfaces.emplace_back(std::move(core_surface), build_flash_material(core_colour, core_strength, emission_mask));
    // A quaternion for 180 degrees about Y, which takes +Z to -Z. A shot straight along -Z has no
    // single shortest arc from +Z, so arc_onto is handed this turn as well.
    const glm::quat half_turn_y(std::cos(std::numbers::pi_v<float> / 2.0f), 0.0f, 1.0f, 0.0f);
    // Only the node is turned towards the shot, so the vertices do not depend on the firing
    // direction.
    const quarn::Transform at = quarn::TransformBuilder()
                                    .with_local_position(position)
                                    .with_local_rotation(effects::arc_onto({0, 0, 1}, direction, half_turn_y))
                                    .build();
    return quarn::MeshBuilder(
               quarn::BaseBuilder().with_name("MuzzleFlash").with_local_transform(at).with_cast_shadows(false))
        .with_surfaces(std::move(surfaces))
        .with_render_path(quarn::RenderPath::Deferred)
        .build(graph);
}

}  // namespace muzzle_flash

namespace game_combat {

// The light takes no seed and has a fixed warm colour and a reach of 5 units. It is a node apart
// from the flash mesh, so its handle has to be tracked and removed separately.
quarn::PoolHandle<quarn::Node> create_muzzle_flash_effect(quarn::Graph& graph, glm::vec3 position) {
    const quarn::Transform at = quarn::TransformBuilder().with_local_position(position).build();
    return quarn::PointLightBuilder(quarn::BaseLightBuilder(quarn::BaseBuilder().with_local_transform(at))
                                        .with_color(quarn::Color{255, 200, 100, 255})
                                        .with_intensity(1.0f)
                                        .with_scatter(glm::vec3(0.03f))
                                        .with_scatter_enabled(true))
        .with_shadow_bias(0.025f)
        .with_radius(5.0f)
        .build(graph);
}

}  // namespace game_combat

}  // namespace client
