/*
 * Builds one burst of small cubes at a bullet hit, with count, size, speed and colour taken from a
 * per-material style. spawn first makes a frame around the surface normal, then tests once whether
 * the spot is in shade, and then draws each chip's launch from a seeded sequence. The chips share
 * one mesh and one material. Nothing here moves them: the returned cluster carries the velocities,
 * gravity and lifetime that a later step needs.
 */
#include "client/effects/impact_vfx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "client/effects/seeded_random.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "foundation/material/material.hpp"
#include "game/scene_util.hpp"

namespace client::impact_vfx {
namespace {

// Indexed directly by the SurfaceMaterial value, so the rows must keep the order of that enum. The
// first row reads as 10 chips of 1 to 2.4 cm at 2 to 4.5 m/s, launched up to about 66 degrees from
// the normal (cosine 0.4), with gravity 9.8 and a life of 0.55 s.
constexpr std::array<ImpactStyle, game::surface_material::kSurfaceMaterialCount> STYLES{{
    {10, 0.01f, 0.024f, 2.0f, 4.5f, 0.4f, 9.8f, 0.55f, {180, 172, 156, 255}, {}, false},     // concrete
    {12, 0.012f, 0.029f, 1.5f, 3.5f, 0.5f, 11.0f, 0.45f, {93, 63, 36, 255}, {}, false},      // dirt
    {10, 0.011f, 0.03f, 2.0f, 4.5f, 0.45f, 8.0f, 0.55f, {138, 95, 52, 255}, {}, false},      // wood
    {14, 0.007f, 0.021f, 3.0f, 6.5f, 0.3f, 9.8f, 0.5f, {210, 228, 240, 255}, {}, false},     // glass
    {14, 0.005f, 0.012f, 4.0f, 8.5f, 0.45f, 11.0f, 0.35f, {255, 215, 80, 255}, {6.0f, 4.5f, 1.5f}, true},   // metal
    {11, 0.004f, 0.01f, 5.0f, 9.0f, 0.5f, 11.0f, 0.3f, {235, 240, 255, 255}, {4.0f, 4.5f, 5.5f}, true},     // steel
    {13, 0.008f, 0.02f, 3.0f, 5.5f, 0.35f, 9.8f, 0.5f, {232, 228, 216, 255}, {}, false},     // tile
    {6, 0.008f, 0.017f, 0.8f, 2.0f, 0.6f, 13.0f, 0.3f, {110, 96, 80, 255}, {}, false},       // carpet
    {16, 0.005f, 0.012f, 1.2f, 3.0f, 0.25f, 12.0f, 0.4f, {207, 180, 124, 255}, {}, false},   // sand
    {9, 0.013f, 0.03f, 1.0f, 2.8f, 0.55f, 13.5f, 0.4f, {64, 42, 26, 255}, {}, false},        // mud
    {12, 0.007f, 0.016f, 1.5f, 3.5f, 0.3f, 7.5f, 0.45f, {90, 135, 50, 255}, {}, false},      // grass
    {14, 0.009f, 0.02f, 2.0f, 4.5f, 0.25f, 6.0f, 0.55f, {72, 96, 42, 255}, {}, false},       // foliage
    {10, 0.01f, 0.024f, 2.2f, 4.2f, 0.4f, 8.5f, 0.45f, {189, 151, 102, 255}, {}, false},     // cardboard
}};

std::uint8_t shaded(std::uint8_t channel, float light) {
    return std::uint8_t(std::clamp(std::round(float(channel) * light), 0.0f, 255.0f));
}

}  // namespace

// There is no range check, so the material must be a valid enum value below kSurfaceMaterialCount.
const ImpactStyle& style_for(game::SurfaceMaterial material) { return STYLES[std::size_t(material)]; }

ImpactCluster spawn(quarn::Graph& graph, glm::vec3 position, glm::vec3 normal, const ImpactStyle& style,
                    std::uint32_t seed, glm::vec3 sun_direction,
                    quarn::ResourceHandle<quarn::TextureAsset> emission_mask) {
    const glm::vec3 n = glm::length(normal) > 1e-6f ? glm::normalize(normal) : glm::vec3(0, 1, 0);
    // A reference nearly parallel to the normal would make the cross product vanish, so floors and
    // ceilings use X instead of Y. t1 and t2 then span the surface plane.
    const glm::vec3 reference = std::abs(n.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 t1 = glm::normalize(glm::cross(n, reference));
    const glm::vec3 t2 = glm::normalize(glm::cross(t1, n));

    // One test at the hit point decides for the whole burst. The ray runs against the sunlight for
    // up to 60 m and starts 2 cm off the surface so that it does not hit the surface itself.
    // Emissive sparks skip it and keep full colour.
    float light = 1.0f;
    if (!style.emissive && glm::length(sun_direction) > 1e-4f) {
        // Zones, players and glass cast no shadow on the chips.
        if (game::scene_util::raycast_scene_blocked(graph, game::WorldPos(position + 0.02f * n),
                                                    game::WorldVec(-glm::normalize(sun_direction)), 60.0f))
            light = 0.2f;
    }
    ImpactCluster cluster;
    cluster.base_color = {shaded(style.color.r, light), shaded(style.color.g, light), shaded(style.color.b, light),
                          style.color.a};
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(cluster.base_color));
    if (style.emissive) {
        (void)material.bind_texture("emissionTexture", std::move(emission_mask));
        (void)material.set_property("properties", "emissionStrength", quarn::MaterialValue(style.emission));
    }
    // The chips hold this same handle, so a later change to the material shows on the whole burst
    // at once.
    cluster.material = quarn::MaterialResource::new_embedded(std::move(material));
    cluster.lifetime = style.lifetime;
    cluster.gravity = style.gravity;

    // Each chip takes seven values from this one sequence, so adding, removing or reordering a
    // draw changes the look of a given seed.
    effects::ChainedDraws draws{seed};
    cluster.chips.reserve(style.chip_count);
    // One cube for the whole burst: it looks the same as one per chip.
    const auto cube = style.chip_count > 0
                          ? quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1.0f)))
                          : quarn::SurfaceResource();
    for (std::uint32_t i = 0; i < style.chip_count; ++i) {
        // Drawing the cosine evenly spreads directions evenly over the cap around the normal;
        // drawing the angle would crowd them at its centre. With min_cos 0.4 and a fraction of 0.5
        // the cosine is 0.7, about 46 degrees.
        const float cos_theta = style.min_cos + draws.fraction() * (1.0f - style.min_cos);
        // The max keeps rounding from handing sqrt a negative number when the cosine is close to
        // 1.
        const float sin_theta = std::sqrt(std::max(0.0f, 1.0f - cos_theta * cos_theta));
        const float phi = draws.fraction() * 2.0f * std::numbers::pi_v<float>;
        const float speed = style.speed_min + draws.fraction() * (style.speed_max - style.speed_min);
        const float size = style.size_min + draws.fraction() * (style.size_max - style.size_min);
        // Drawn into named values first, because the order in which constructor arguments are
        // evaluated is not fixed and the axes could swap their draws.
        const float jx = draws.fraction(), jy = draws.fraction(), jz = draws.fraction();
        // Spreads the starts by up to 2 cm either way on each axis.
        const glm::vec3 start = position + glm::vec3((jx - 0.5f) * 0.04f, (jy - 0.5f) * 0.04f, (jz - 0.5f) * 0.04f);
        const glm::vec3 velocity =
            speed * (cos_theta * n + sin_theta * (std::cos(phi) * t1 + std::sin(phi) * t2));

        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(cube, cluster.material);
        const quarn::Transform at =
            quarn::TransformBuilder().with_local_position(start).with_local_scale(glm::vec3(size)).build();
        const auto handle = quarn::MeshBuilder(quarn::BaseBuilder().with_name("ImpactChip").with_local_transform(at))
                                .with_surfaces(std::move(surfaces))
                                .build(graph);
        auto* mesh = graph[handle].cast<quarn::Mesh>();
        mesh->set_render_path(quarn::RenderPath::Deferred);
        mesh->base.set_cast_shadows(false);
        // The previous position starts equal to the start position, so the chip has no movement
        // behind it yet.
        cluster.chips.push_back(Chip{handle, start, start, velocity, size});
    }
    return cluster;
}

}  // namespace client::impact_vfx
