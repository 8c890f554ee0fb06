/*
 * Builds a smoke cloud as scene nodes: one core mesh, and three puff meshes that can turn
 * separately. The cloud's centre is hashed into a seed, and one random state runs from it through
 * the puff layout and then the rotor axes and start turns, so the order of draws is part of the
 * result. Puffs are copies of one template sphere, merged per group, with triangles buried in a
 * neighbouring puff left out. The returned volume carries the node handles, the rotors and the two
 * materials with their base colours.
 */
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

// In radians, about 137.5 degrees. Successive puffs turned by this much never line up in columns,
// which spreads them evenly over the sphere.
constexpr float GOLDEN_ANGLE = 2.3999631f;
// One speed per group; the middle one is negative, so neighbouring groups turn against each other.
constexpr std::array<float, 3> ROTOR_SPEEDS{0.035f, -0.025f, 0.045f};

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Drops the low 8 bits so the remaining 24 fit a float exactly. The largest result is
// 16777215/16777216, so 1 is never reached.
float fraction_of(std::uint32_t s) { return float(s >> 8) * 0x1p-24f; }

// Ring 0 is the top pole (+y) and ring `rings` the bottom. Column `columns` lands on column 0
// again, up to rounding, which closes the seam.
glm::vec3 unit_sphere_point(std::uint32_t ring, std::uint32_t rings, std::uint32_t column, std::uint32_t columns) {
    const float phi = float(ring) * PI / float(rings);
    const float theta = 2.0f * PI * float(column) / float(columns);
    return {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
}

// The vertices are copied as raw bytes, so StaticVertex must match static_vertex_layout() exactly;
// a refused buffer ends in invariant_failed. An empty list skips the memcpy, as its data pointer
// may be null.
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

// A unit sphere about the origin. Its points serve as normals too, and every puff is this shape
// scaled and moved.
struct PuffTemplate {
    std::array<glm::vec3, PUFF_VERTICES> points;
    std::array<glm::vec3, PUFF_VERTICES> tangents;
    std::array<quarn::TriangleDefinition, PUFF_TRIANGLES> triangles;
};

PuffTemplate make_template() {
    PuffTemplate t;
    // Nine by nine points for eight by eight cells: the last column repeats the first and each
    // pole is stored nine times, giving the 81 of PUFF_VERTICES.
    for (std::uint32_t i = 0; i < 9; ++i)
        for (std::uint32_t j = 0; j < 9; ++j) {
            t.points[9 * i + j] = unit_sphere_point(i, 8, j, 8);
            t.tangents[9 * i + j] = tangent_of(t.points[9 * i + j]);
        }
    // The pole rings' triangles with two corners on the pole cover no pixel;
    // the top pole's copies are one vertex, so it is shaded once.
    std::size_t n = 0;
    // Each cell gives two triangles, except one in the top and one in the bottom row: 2 * 64 - 8 -
    // 8 = 112. That must equal PUFF_TRIANGLES, since n indexes a fixed array without a check.
    for (std::uint32_t i = 0; i < 8; ++i)
        for (std::uint32_t j = 0; j < 8; ++j) {
            const std::uint32_t a = 9 * i + j;
            if (i > 0) t.triangles[n++] = {{a, a + 1, a + 9}};
            if (i < 7) t.triangles[n++] = {{i == 0 ? 0 : a + 1, a + 10, a + 9}};
        }
    return t;
}

// The radius of the largest ball about the centre inside the template's
// faceted sphere: a point nearer than that is inside the drawn puff.
float template_inradius(const PuffTemplate& t) {
    float r = 1.0f;
    for (const auto& tri : t.triangles) {
        const glm::vec3 a = t.points[tri[0]], b = t.points[tri[1]], c = t.points[tri[2]];
        // The distance from the origin to the triangle's plane. Flat facets cut inside the unit
        // sphere, so the smallest of these is below 1.
        r = std::min(r, std::abs(glm::dot(glm::normalize(glm::cross(b - a, c - a)), a)));
    }
    return r;
}

// The group turns as one, so a puff's part inside another puff of its group
// stays inside it; a margin keeps float rounding on the hidden side.
constexpr float INSIDE_MARGIN = 0.999f;

// Merges a group into one mesh, puff by puff: place the template, mark covered triangles, then
// write the rest. Coverage is tested against the other puffs' full spheres, so the outcome doesn't
// depend on the order in which they are handled.
PuffGeometry group_mesh(const PuffTemplate& t, std::span<const Puff> puffs, bool drop_covered) {
    const float inradius = template_inradius(t) * INSIDE_MARGIN;
    PuffGeometry out;
    out.vertices.reserve(puffs.size() * PUFF_VERTICES);
    out.triangles.reserve(puffs.size() * PUFF_TRIANGLES);
    std::array<glm::vec3, PUFF_VERTICES> at{};
    std::array<bool, PUFF_VERTICES> inside{};
    std::array<bool, PUFF_TRIANGLES> covered{};
    std::array<std::uint32_t, PUFF_VERTICES> index{};
    for (std::size_t k = 0; k < puffs.size(); ++k) {
        const Puff& p = puffs[k];
        for (std::uint32_t v = 0; v < PUFF_VERTICES; ++v) at[v] = p.centre + p.size * t.points[v];
        covered.fill(false);
        // A triangle is hidden when one puff holds all three corners.
        for (std::size_t other = 0; drop_covered && other < puffs.size(); ++other) {
            const Puff& q = puffs[other];
            const float reach = q.size * inradius;
            // All corners of p lie p.size from its centre, so none can be within reach of q at
            // this distance. With p.size 0.5 and reach 0.6, centres 1.1 or more apart are skipped.
            if (other == k || glm::distance(p.centre, q.centre) >= p.size + reach) continue;
            // The ball is convex: once three corners are in it, the whole triangle is. Corners
            // held by different puffs prove nothing, so `inside` is judged anew for each q while
            // `covered` adds up.
            for (std::uint32_t v = 0; v < PUFF_VERTICES; ++v) inside[v] = glm::distance(at[v], q.centre) < reach;
            for (std::size_t i = 0; i < PUFF_TRIANGLES; ++i) {
                const auto& tri = t.triangles[i];
                covered[i] = covered[i] || (inside[tri[0]] && inside[tri[1]] && inside[tri[2]]);
            }
        }
        // UINT32_MAX marks a template vertex not yet written for this puff. Vertices are written
        // on first use, so even without dropping, a puff takes 72 of the 81: the spare pole copies
        // are never referenced.
        index.fill(UINT32_MAX);
        for (std::size_t i = 0; i < PUFF_TRIANGLES; ++i) {
            const auto& tri = t.triangles[i];
            if (covered[i]) continue;
            quarn::TriangleDefinition kept;
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t v = tri[c];
                if (index[v] == UINT32_MAX) {
                    index[v] = std::uint32_t(out.vertices.size());
                    quarn::StaticVertex vertex;
                    vertex.position = at[v];
                    // Moving and scaling evenly leaves directions alone, so the unit point still
                    // serves as the normal.
                    vertex.normal = t.points[v];
                    vertex.tangent = glm::vec4(t.tangents[v], 1.0f);
                    out.vertices.push_back(vertex);
                }
                kept.indices[c] = index[v];
            }
            out.triangles.push_back(kept);
        }
    }
    return out;
}

// The state goes on from `s`, as the rotors draw their turns from it next.
std::array<std::vector<Puff>, 3> lay_out(float radius, std::uint32_t puff_count, std::uint32_t& s) {
    std::array<std::vector<Puff>, 3> groups;
    for (auto& g : groups) g.reserve(puff_count / 3 + 1);
    const float n = float(puff_count);
    for (std::uint32_t k = 0; k < puff_count; ++k) {
        // Heights step evenly from top to bottom, at the middle of each slice: four puffs get
        // 0.75, 0.25, -0.25 and -0.75.
        const float y0 = 1.0f - 2.0f * (float(k) + 0.5f) / n;
        const float r = std::sqrt(std::max(1.0f - y0 * y0, 0.0f));
        const float theta = float(k) * GOLDEN_ANGLE;
        // Each axis is shifted by up to 0.125 using a different multiplier on the same state,
        // which moves on only afterwards. The shift is too small to bring p near zero, so
        // normalizing it is well defined.
        const glm::vec3 p(r * std::cos(theta) + (unit_draw(s, LCG_A) - 0.5f) * 0.25f,
                          y0 + (unit_draw(s, LCG_B) - 0.5f) * 0.25f,
                          r * std::sin(theta) + (unit_draw(s, LCG_D) - 0.5f) * 0.25f);
        s = s * 158984081u + 2868466484u;
        const float q = fraction_of(s) + 0.6f;
        const glm::vec3 d = glm::normalize(p);
        // Puffs grow towards the bottom: the clamped factor is 0.3 at d.y = 1 and 1.5 at d.y = -1,
        // where 1.7 is cut. With q from 0.6 to about 1.6, sizes run from 0.135 to about 1.8,
        // whatever the cloud's radius.
        const float size = std::clamp(1.0f - 0.7f * d.y, 0.3f, 1.5f) * q * 0.75f;
        // Dealing in turn spreads each group over the whole sphere, so no group covers just one
        // side.
        groups[k % 3].push_back(Puff{radius * d, size});
    }
    return groups;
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

// Works on exact bit patterns, so the slightest difference in a coordinate gives another cloud,
// even 0.0 against -0.0. The rotations keep equal coordinates from cancelling out in the xor.
std::uint32_t seed_of(glm::vec3 centre) {
    return (bits(centre.x) ^ std::rotl(bits(centre.y), 13) ^ std::rotl(bits(centre.z), 7)) + 0x9E3779B9u;
}

float unit_draw(std::uint32_t state, Lcg lcg) { return fraction_of(state * lcg.multiplier + lcg.increment); }

// Runs the same seed and layout as build, but stops before the rotor draws, so the puffs are
// identical to the ones drawn.
std::array<std::vector<Puff>, 3> puff_groups(glm::vec3 centre, float radius, std::uint32_t puff_count) {
    std::uint32_t s = seed_of(centre);
    return lay_out(radius, puff_count, s);
}

PuffGeometry group_geometry(std::span<const Puff> puffs, bool drop_covered) {
    return group_mesh(make_template(), puffs, drop_covered);
}

glm::vec3 tangent_of(glm::vec3 v) {
    // The helper axis must not be nearly parallel to v, or the cross product would shrink to zero.
    // Up to |x| = 0.9 the x axis is far enough off; beyond that y is. For v = (0, 1, 0) the
    // tangent is (0, 0, -1).
    const glm::vec3 other = std::abs(v.x) >= 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(v, other));
}

SmokeVolume build(quarn::Graph& graph, glm::vec3 centre, float radius, quarn::Color puff_colour,
                  quarn::Color core_colour, std::uint32_t puff_count) {
    // Both materials start opaque whatever alpha was passed in, and the same opaque colours are
    // kept in fade_materials.
    puff_colour.a = 255;
    core_colour.a = 255;
    // From here the state is shared: lay_out advances it once per puff, the loop below once per
    // rotor. An added or moved draw changes every cloud.
    std::uint32_t s = seed_of(centre);
    const auto groups = lay_out(radius, puff_count, s);
    const PuffTemplate puff = make_template();

    SmokeVolume volume;
    // One material for all three groups, so a single colour change reaches every puff.
    const auto puff_material = standard_material(puff_colour);
    for (std::uint32_t g = 0; g < 3; ++g) {
        PuffGeometry mesh = group_mesh(puff, groups[g], true);
        std::vector<quarn::Surface> surfaces;
        surfaces.emplace_back(embed(mesh.vertices, std::move(mesh.triangles)), puff_material);
        // The core's sun shadow stands for the cloud's: the puffs drawn into
        // every cascade cost three times their triangles again for bumps on
        // the shadow's rim.
        const auto node = mesh_at(graph, "SmokeRotor", centre, std::move(surfaces), false);
        // The axis leans from the vertical by about 18 degrees at t = 0.25 and up to about 34 near
        // t = 0.4. The angle a sets the direction of the lean, roughly a third of a turn apart
        // from group to group.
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
    // Slightly smaller than the outer sphere, so the two surfaces don't coincide.
    core.emplace_back(inner_shell(radius - 0.01f), core_material);
    volume.nodes.push_back(mesh_at(graph, "SmokeCore", centre, std::move(core), true));
    volume.fade_materials.emplace_back(puff_material, puff_colour);
    volume.fade_materials.emplace_back(core_material, core_colour);
    return volume;
}

}  // namespace client::smoke_volume

namespace client::game_struct {

// Only forwards to the scene's graph; nothing is stored in the game, so the caller must keep the
// returned volume to reach the nodes again.
SmokeVolume Game::build_smoke_volume(quarn::Scene& scene, glm::vec3 centre, float radius, quarn::Color puff_colour,
                                     quarn::Color core_colour, std::uint32_t puff_count) {
    return smoke_volume::build(scene.graph, centre, radius, puff_colour, core_colour, puff_count);
}

}  // namespace client::game_struct
