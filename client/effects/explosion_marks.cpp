/*
 * Builds the scene nodes for explosion effects and returns or stores the records that age them.
 * Fragment streaks are spread by a hash of the blast origin, cut short by a ray cast and filed as
 * bullet tracers. A scorch patch is a flat disc laid on the ground found by a downward ray, and a
 * blast shell starts almost invisible in size and grows later. The Game methods at the end pass in
 * the game's own lists, shader and surface, and keep what the builders return.
 */
#include "client/effects/explosion_marks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include <glm/geometric.hpp>

#include "client/core/game_struct.hpp"
#include "client/effects/effect_rotation.hpp"
#include "client/effects/streak_mesh.hpp"
#include "client/util/math_constants.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/physics/physics_world.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/util/seed_mix.hpp"
#include "game/scene_util.hpp"

namespace client::explosion_marks {
namespace {

constexpr std::uint32_t GOLDEN = 0x9E3779B9u;
// Distance the disc is raised along the surface normal, so that it does not lie in the same plane
// as the ground and flicker against it.
constexpr float PATCH_LIFT = 0.008f;
constexpr float PATCH_THICKNESS = 0.001f;

// The raw bit pattern, used as hash input: positions that differ in the last bit give different
// values, and so do 0.0 and -0.0.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Reads the bits as a signed number and scales it to the range -1 to 1: 0x40000000 gives 0.5 and
// 0x80000000 gives -1.
float signed_unit(std::uint32_t v) { return float(std::int32_t(v)) * 0x1p-31f; }

// A fan of 16 triangles around a centre vertex, radius 1 in the XZ plane and facing +Y. The node's
// scale gives it its real radius, and its rotation lays it on the surface.
quarn::SurfaceResource unit_disc() {
    std::vector<quarn::StaticVertex> vertices(17);
    const auto vertex = [](glm::vec3 p, glm::vec2 uv) {
        quarn::StaticVertex v;
        v.position = p;
        v.tex_coord = uv;
        v.normal = {0, 1, 0};
        v.tangent = {1, 0, 0, 1};
        return v;
    };
    // Vertex 0 is the centre and 1 to 16 are the rim. The texture coordinates map the circle into
    // the unit square, so the rim point at angle 0 gets (1, 0.5).
    vertices[0] = vertex({0, 0, 0}, {0.5f, 0.5f});
    for (std::uint32_t i = 0; i < 16; ++i) {
        const float a = TWO_PI * float(i) / 16.0f;
        const float c = std::cos(a), s = std::sin(a);
        vertices[i + 1] = vertex({c, 0, s}, {0.5f + 0.5f * c, 0.5f + 0.5f * s});
    }
    std::vector<quarn::TriangleDefinition> triangles;
    triangles.reserve(16);
    // Counter-clockwise seen from above, so that back-face culling keeps the
    // disc visible from where it is looked at.
    for (std::uint32_t i = 0; i < 15; ++i) triangles.push_back({{0, i + 2, i + 1}});
    // Closes the fan from the last rim vertex to the first. The loop's pattern would ask for
    // vertex 17 here, which does not exist.
    triangles.push_back({{0, 1, 16}});
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("scorch disc vertices must match the static layout");
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

}  // namespace

glm::vec3 fragment_direction(glm::vec3 origin, std::uint32_t j, std::uint32_t n) {
    // The rotations keep equal coordinates from cancelling out in the xor. The same origin gives
    // the same h, and so the same burst.
    const std::uint32_t h = bits(origin.x) ^ std::rotl(bits(origin.y), 11) ^ std::rotl(bits(origin.z), 22);
    const std::uint32_t a = quarn::fmix32(((j * GOLDEN) ^ h) + GOLDEN);
    const std::uint32_t b = quarn::fmix32(((j * 0x85EBCA6Bu) ^ (h + 1u)) + GOLDEN);
    // Each streak turns by about the golden angle from the one before, so neighbours in height do
    // not line up; the hash adds up to 0.35 rad either way.
    const float theta = float(j) * 2.3999631f + signed_unit(a) * 0.35f;
    // Height runs evenly from 1 for j = 0 to -1 for j = n - 1; with n = 5, j = 2 gives 0, a level
    // streak, before the small jitter. The max avoids a division by zero for n = 1, and the clamp
    // keeps the jitter from leaving the unit sphere.
    const float c = std::clamp(
        1.0f - 2.0f * float(j) / float(std::max<std::uint32_t>(n - 1, 1)) + signed_unit(b) * 0.04f, -1.0f, 1.0f);
    const float rho = std::sqrt(std::max(1.0f - c * c, 0.0f));
    return glm::normalize(glm::vec3(rho * std::cos(theta), c, rho * std::sin(theta)));
}

void spawn_fragment_burst(quarn::Graph& graph, std::vector<BulletTracer>& tracers, glm::vec3 origin, std::uint32_t n,
                          float range, float duration, quarn::Color colour, glm::vec3 streak_scale) {
    for (std::uint32_t j = 0; j < n; ++j) {
        const glm::vec3 d = fragment_direction(origin, j, n);
        const auto hit = game::scene_util::raycast_scene_and_get_hit_details(graph, game::WorldPos(origin),
                                                                             game::WorldVec(d), range);
        // A fragment that meets nothing flies the full range.
        const glm::vec3 end = origin + d * (hit ? hit->distance : range);
        const auto node = game_combat::create_streak_mesh(graph, origin, end - origin, colour, streak_scale,
                                                          "FragmentStreak", std::nullopt);
        // Filed with the bullet tracers, so the same update moves the node from origin to end over
        // duration and then removes it.
        tracers.push_back(BulletTracer{node, origin, end, 0.0f, duration});
    }
}

glm::quat char_patch_rotation(glm::vec3 hit, glm::vec3 normal) {
    // The shift leaves 24 bits, which a float holds exactly, and the factor 2^-24 below turns them
    // into a fraction of a full turn. For k = 0x400000 that is a quarter turn, so half is 45
    // degrees.
    const std::uint32_t k = (bits(hit.x) ^ (bits(hit.z) << 7) ^ std::rotl(bits(hit.y), 13)) >> 8;
    const float half = 0.5f * TWO_PI * float(k) * 0x1p-24f;
    const glm::quat spin(std::cos(half), 0.0f, std::sin(half), 0.0f);
    // The product applies the right factor first: the disc spins about its own +Y, and then +Y is
    // tilted onto the normal. In the other order the spin would swing the tilted disc off the
    // surface.
    return effects::arc_onto({0, 1, 0}, normal, effects::HALF_TURN_X) * spin;
}

std::optional<CharPatch> spawn_char_patch_below(quarn::Graph& graph, glm::vec3 point, float radius,
                                                quarn::Color colour,
                                                std::optional<quarn::PoolHandle<quarn::Collider>> invisible) {
    // A bomb site's sensor box stands over its decks: a patch laid on it
    // would hang in the air.
    const glm::vec3 from = point + glm::vec3(0, 1, 0);
    // The ray starts 1 above the point, so a point on the floor or slightly under it still finds
    // that floor.
    const auto hit = game::scene_util::raycast_scene_first_solid(graph, game::WorldPos(from), game::WorldVec(0, -1, 0),
                                                                 100.0f, game::scene_util::kSceneRayFilter, invisible);
    if (!hit) return std::nullopt;
    const glm::vec3 at = from - glm::vec3(0, hit->distance, 0);
    const float length = glm::length(glm::vec3(hit->normal));
    // A normal too short to normalise is replaced by straight up.
    const glm::vec3 n = length > 1e-5f ? glm::vec3(hit->normal) / length : glm::vec3(0, 1, 0);

    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    // A new material for each patch: the fade writes its colour, and a shared one would fade all
    // patches together. The record keeps a handle to it for that purpose.
    auto material = quarn::MaterialResource::new_embedded(std::move(asset));
    const glm::vec3 scale(radius, PATCH_THICKNESS, radius);
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(unit_disc(), material);
    const auto node = quarn::MeshBuilder(quarn::BaseBuilder().with_name("CharPatch").with_local_transform(
                                             quarn::TransformBuilder()
                                                 .with_local_position(at + n * PATCH_LIFT)
                                                 .with_local_rotation(char_patch_rotation(at, n))
                                                 .with_local_scale(scale)
                                                 .build()))
                          .with_surfaces(std::move(surfaces))
                          .build(graph);
    auto* mesh = graph[node].cast<quarn::Mesh>();
    if (!mesh) quarn::stop("scorch patch node is not a mesh");
    mesh->set_render_path(quarn::RenderPath::Deferred);
    mesh->base.set_cast_shadows(false);
    return CharPatch{node, std::move(material), colour, scale, 0.0f};
}

BlastIndicator spawn_blast_indicator(quarn::Graph& graph, const quarn::ResourceHandle<quarn::ShaderAsset>& shader,
                                     const quarn::ResourceHandle<quarn::SurfaceData>& surface, glm::vec3 position,
                                     float target_radius, float duration, glm::vec3 colour, std::string_view name,
                                     BlastCurve curve) {
    // Shader and surface come from the caller and can be shared, but the material is made here,
    // since its alpha changes with the age of this one shell.
    quarn::MaterialAsset asset(shader);
    (void)asset.set_property("properties", "color", quarn::MaterialValue(colour));
    (void)asset.set_property("properties", "alpha", quarn::MaterialValue(BLAST_PEAK_ALPHA));
    auto material = quarn::MaterialResource::new_embedded(std::move(asset));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(surface, material);
    // Tiny at first: only the update grows it.
    const auto node = quarn::MeshBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                             quarn::TransformBuilder()
                                                 .with_local_position(position)
                                                 .with_local_scale(glm::vec3(0.001f))
                                                 .build()))
                          .with_surfaces(std::move(surfaces))
                          .build(graph);
    auto* mesh = graph[node].cast<quarn::Mesh>();
    if (!mesh) quarn::stop("blast indicator node is not a mesh");
    mesh->base.set_cast_shadows(false);
    // The peak alpha is stored because the update multiplies it by the curve's factor on each
    // step.
    return BlastIndicator{node, std::move(material), 0.0f, duration, target_radius, BLAST_PEAK_ALPHA, curve};
}

}  // namespace client::explosion_marks

namespace client::game_struct {

void Game::spawn_fragment_burst(quarn::Scene& scene, glm::vec3 origin, std::uint32_t count, float range,
                                float duration, quarn::Color colour, glm::vec3 streak_scale) {
    explosion_marks::spawn_fragment_burst(scene.graph, bullet_tracers, origin, count, range, duration, colour,
                                          streak_scale);
}

void Game::spawn_char_patch_below(quarn::Scene& scene, glm::vec3 position, float radius, quarn::Color colour) {
    std::optional<PoolHandle<Collider>> invisible;
    // The stored handle has another type than the ray cast expects, so it is converted, and only
    // when it is set; otherwise no collider is excluded.
    if (invisible_collider.is_some()) invisible = invisible_collider.transmute<Collider>();
    // Without ground below there is no patch, and nothing is added to the list.
    if (auto patch = explosion_marks::spawn_char_patch_below(scene.graph, position, radius, colour, invisible))
        char_patches.push_back(std::move(*patch));
}

void Game::spawn_blast_radius_indicator_curved(quarn::Scene& scene, glm::vec3 position, float target_radius,
                                               float duration, glm::vec3 colour, std::string_view node_name,
                                               BlastCurve curve) {
    blast_indicators.push_back(explosion_marks::spawn_blast_indicator(scene.graph, blast_indicator_shader,
                                                                      blast_indicator_surface, position,
                                                                      target_radius, duration, colour, node_name,
                                                                      curve));
}

}  // namespace client::game_struct
