#include "client/effects/smoke_volume.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/util/math_constants.hpp"
#include "client/presentation/game_grenade.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"

namespace client::smoke_volume {
namespace {

constexpr float GOLDEN_ANGLE = 2.3999631f;
constexpr std::array<float, 3> ROTOR_SPEEDS{0.035f, -0.025f, 0.045f};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

float fraction_of(std::uint32_t s) { return float(s >> 8) * 0x1p-24f; }

glm::vec3 unit_sphere_point(std::uint32_t ring, std::uint32_t rings, std::uint32_t column, std::uint32_t columns) {
    const float phi = float(ring) * PI / float(rings);
    const float theta = 2.0f * PI * float(column) / float(columns);
    return {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
}

quarn::SurfaceResource embed(const std::vector<quarn::StaticVertex>& vertices,
                             std::vector<quarn::TriangleDefinition> triangles) {
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    if (!bytes.empty()) std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("smoke vertices must match the static layout");
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

quarn::ResourceHandle<quarn::MaterialAsset> standard_material(quarn::Color colour) {
    quarn::MaterialAsset material(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)material.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    return quarn::MaterialResource::new_embedded(std::move(material));
}

quarn::PoolHandle<quarn::Node> mesh_at(quarn::Graph& graph, std::string_view name, glm::vec3 at,
                                       std::vector<quarn::Surface> surfaces, bool casts_shadow) {
    return quarn::MeshBuilder(quarn::BaseBuilder()
                                  .with_name(name)
                                  .with_local_transform(quarn::TransformBuilder().with_local_position(at).build())
                                  .with_cast_shadows(casts_shadow))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

struct PuffTemplate {
    std::array<glm::vec3, PUFF_VERTICES> points;
    std::array<glm::vec3, PUFF_VERTICES> tangents;
    std::array<quarn::TriangleDefinition, PUFF_TRIANGLES> triangles;
};

PuffTemplate make_template() {
    PuffTemplate t;
    for (std::uint32_t i = 0; i < 9; ++i)
        for (std::uint32_t j = 0; j < 9; ++j) {
            t.points[9 * i + j] = unit_sphere_point(i, 8, j, 8);
            t.tangents[9 * i + j] = tangent_of(t.points[9 * i + j]);
        }
    std::size_t n = 0;
    for (std::uint32_t i = 0; i < 8; ++i)
        for (std::uint32_t j = 0; j < 8; ++j) {
            const std::uint32_t a = 9 * i + j;
            t.triangles[n++] = {{a, a + 1, a + 9}};
            t.triangles[n++] = {{a + 1, a + 10, a + 9}};
        }
    return t;
}

struct Puff {
    glm::vec3 centre;
    float size;
};

quarn::SurfaceResource rotor_surface(const PuffTemplate& t, const std::vector<Puff>& puffs) {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(puffs.size() * PUFF_VERTICES);
    triangles.reserve(puffs.size() * PUFF_TRIANGLES);
    for (const Puff& p : puffs) {
        const auto base = std::uint32_t(vertices.size());
        for (std::uint32_t v = 0; v < PUFF_VERTICES; ++v) {
            quarn::StaticVertex out;
            out.position = p.centre + p.size * t.points[v];
            out.normal = t.points[v];
            out.tangent = glm::vec4(t.tangents[v], 1.0f);
            vertices.push_back(out);
        }
        for (const auto& tri : t.triangles)
            triangles.push_back({{tri.indices[0] + base, tri.indices[1] + base, tri.indices[2] + base}});
    }
    return embed(vertices, std::move(triangles));
}

// Seen from inside, so the core still hides what is behind it with the
// camera in the cloud.
quarn::SurfaceResource inner_shell(float radius) {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(15 * 15);
    triangles.reserve(14 * 14 * 2);
    game_grenade::make_double_shell_sphere(14, 14, 15, radius, true, vertices, triangles);
    for (quarn::StaticVertex& v : vertices) {
        v.tangent = glm::vec4(tangent_of(-v.normal), 1.0f);
        v.tex_coord = glm::vec2(0.0f);
    }
    return embed(vertices, std::move(triangles));
}

}  // namespace

std::uint32_t seed_of(glm::vec3 centre) {
    return (bits(centre.x) ^ std::rotl(bits(centre.y), 13) ^ std::rotl(bits(centre.z), 7)) + 0x9E3779B9u;
}

float unit_draw(std::uint32_t state, Lcg lcg) { return fraction_of(state * lcg.multiplier + lcg.increment); }

glm::vec3 tangent_of(glm::vec3 v) {
    const glm::vec3 other = std::abs(v.x) >= 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(v, other));
}

SmokeVolume build(quarn::Graph& graph, glm::vec3 centre, float radius, quarn::Color puff_colour,
                  quarn::Color core_colour, std::uint32_t puff_count) {
    puff_colour.a = 255;
    core_colour.a = 255;
    std::uint32_t s = seed_of(centre);
    const PuffTemplate puff = make_template();

    std::array<std::vector<Puff>, 3> groups;
    for (auto& g : groups) g.reserve(puff_count / 3 + 1);
    const float n = float(puff_count);
    for (std::uint32_t k = 0; k < puff_count; ++k) {
        const float y0 = 1.0f - 2.0f * (float(k) + 0.5f) / n;
        const float r = std::sqrt(std::max(1.0f - y0 * y0, 0.0f));
        const float theta = float(k) * GOLDEN_ANGLE;
        const glm::vec3 p(r * std::cos(theta) + (unit_draw(s, LCG_A) - 0.5f) * 0.25f,
                          y0 + (unit_draw(s, LCG_B) - 0.5f) * 0.25f,
                          r * std::sin(theta) + (unit_draw(s, LCG_D) - 0.5f) * 0.25f);
        s = s * 158984081u + 2868466484u;
        const float q = fraction_of(s) + 0.6f;
        const glm::vec3 d = glm::normalize(p);
        const float size = std::clamp(1.0f - 0.7f * d.y, 0.3f, 1.5f) * q * 0.75f;
        groups[k % 3].push_back(Puff{radius * d, size});
    }

    SmokeVolume volume;
    const auto puff_material = standard_material(puff_colour);
    for (std::uint32_t g = 0; g < 3; ++g) {
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(rotor_surface(puff, groups[g]), puff_material);
        // The core's sun shadow stands for the cloud's: the puffs drawn into
        // every cascade cost three times their triangles again for bumps on
        // the shadow's rim.
        const auto node = mesh_at(graph, "SmokeRotor", centre, std::move(surfaces), false);
        const float t = unit_draw(s, LCG_B) * 0.15f + 0.25f;
        const float a = unit_draw(s, LCG_A) * 0.3f + float(g) * 2.0f * PI / 3.0f;
        s = s * LCG_D.multiplier + LCG_D.increment;
        volume.rotors.push_back(SmokeRotor{node, glm::normalize(glm::vec3(t * std::cos(a), 1.0f - t, t * std::sin(a))),
                                           ROTOR_SPEEDS[g], fraction_of(s) * 2.0f * PI});
    }

    const auto core_material = standard_material(core_colour);
    std::vector<quarn::Surface> core;
    core.emplace_back(quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_sphere(14, 14, radius, glm::mat4(1.0f))),
                      core_material);
    core.emplace_back(inner_shell(radius - 0.01f), core_material);
    volume.nodes.push_back(mesh_at(graph, "SmokeCore", centre, std::move(core), true));
    volume.fade_materials.emplace_back(puff_material, puff_colour);
    volume.fade_materials.emplace_back(core_material, core_colour);
    return volume;
}

}  // namespace client::smoke_volume

namespace client::game_struct {

SmokeVolume Game::build_smoke_volume(quarn::Scene& scene, glm::vec3 centre, float radius, quarn::Color puff_colour,
                                     quarn::Color core_colour, std::uint32_t puff_count) {
    return smoke_volume::build(scene.graph, centre, radius, puff_colour, core_colour, puff_count);
}

}  // namespace client::game_struct
