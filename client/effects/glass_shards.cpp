/*
 * Breaks a glass pane into a fan of cells around the impact point and gives each one a dynamic
 * body, a box collider and a mesh that fades on its own. handle_glass_breaks drains the queue in
 * the game state, gets the pure geometry from cut_pane and turns it into scene nodes with
 * spawn_shard. The resulting records are appended to game.glass_shards, so the oldest stand first,
 * and the cap on their number relies on that order. age_glass_shards then has to run with the
 * frame time to fade and remove them. Every random number comes from unit() fed with the break's
 * seed, so no generator state is kept between calls.
 */
#include "client/effects/glass_shards.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include <fmt/core.h>
#include <glm/geometric.hpp>

#include "client/audio/sound_class.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/map_load/custom_shaders.hpp"
#include "client/util/math_constants.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/physics/collider.hpp"
#include "engine/scene/physics/rigid_body.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/util/seed_mix.hpp"

namespace client::glass {
namespace {

using NodeHandle = quarn::PoolHandle<quarn::Node>;

constexpr const char* TARGET = "client::glass";
// With 5 rings a pane gives at most 60 shards. ring_radii spells out its values for exactly this
// ring count, so the two must change together: a larger RINGS would leave the extra radii at zero.
constexpr std::uint32_t SECTORS = 12;
constexpr std::uint32_t RINGS = 5;
// Square metres: a cell of 2 cm by 2 cm is just large enough.
constexpr float MIN_CELL_AREA = 0.0004f;
// Keeps a sliver's collider at least 3 cm wide along both pane axes.
constexpr float MIN_HALF_SIZE = 0.015f;
constexpr quarn::Color SHARD_COLOUR{180, 220, 255, 255};
// Shards are of group 3 and meet everything but groups 1 to 3, so never
// each other.
constexpr std::uint32_t SHARD_MEMBERSHIPS = 8u;
constexpr std::uint32_t SHARD_FILTER = 0xFFFF'FFF1u;

// Edges lie 30 degrees (0.524 rad) apart and each moves by at most 0.22 rad, so two neighbours
// stay at least 0.083 rad apart and never cross. A jitter of 0.262 or more could turn a sector
// inside out.
std::array<float, SECTORS + 1> sector_angles(std::uint32_t seed) {
    std::array<float, SECTORS + 1> theta{};
    for (std::uint32_t i = 0; i < SECTORS; ++i) {
        // The unsigned sum may wrap, which is well defined and gives the same angle on each
        // client.
        const float jitter = i == 0 ? 0.0f : -0.22f + 0.44f * unit(0x9E3779B9u + seed * 0x9E3779B1u + i);
        theta[i] = TWO_PI * float(i) / float(SECTORS) + jitter;
    }
    // The last sector closes on the unjittered first edge.
    theta[SECTORS] = TWO_PI;
    return theta;
}

// Each fixed radius is 1.55 times the one before, so the pieces are smallest near the impact. The
// last ring reaches 1.2 times the pane's half diagonal: half extents of 0.5 and 1.0 give 1.34 m.
// The lower bound, one more step of 1.55, keeps the radii rising on a tiny pane.
std::array<float, RINGS + 1> ring_radii(glm::vec2 half_extents) {
    return {0.0f, 0.04f, 0.062f, 0.0961f, 0.14895497f, std::max(1.2f * glm::length(half_extents), 0.23088022f)};
}

// Shoelace formula over the corners in order. Coinciding corners simply add nothing, so it also
// holds for the innermost cells, which are triangles, and for cells flattened by clamping.
float cell_area(const std::array<glm::vec2, 4>& c) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        const glm::vec2 p = c[i], q = c[(i + 1) % 4];
        sum += p.x * q.y - q.x * p.y;
    }
    return 0.5f * std::abs(sum);
}

// Half the corners' spread along one pane axis, at least the minimum.
float half_spread(const std::array<glm::vec2, 4>& c, int axis) {
    float lo = c[0][axis], hi = c[0][axis];
    for (const glm::vec2& p : c) lo = std::min(lo, p[axis]), hi = std::max(hi, p[axis]);
    return std::max(0.5f * (hi - lo), MIN_HALF_SIZE);
}

glm::vec3 collider_half_extents(const std::array<glm::vec2, 4>& corners, glm::vec3 n, float t) {
    const float ea = half_spread(corners, 0), eb = half_spread(corners, 1);
    const float big = std::max(ea, eb), small = std::max(std::min(ea, eb), MIN_HALF_SIZE);
    const glm::vec3 a = glm::abs(n);
    if (a.x >= a.y && a.x >= a.z) return {t, big, small};
    if (a.y >= a.z) return {big, t, small};
    return {big, small, t};
}

// The vertices are copied as raw bytes, so ShardCut's vertex type has to stay the one that
// static_vertex_layout describes. A refused buffer is treated as fatal rather than skipped.
quarn::SurfaceResource shard_surface(const ShardCut& cut) {
    std::vector<std::uint8_t> bytes(cut.vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), cut.vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(cut.vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::stop("shard vertex buffer");
    std::vector<quarn::TriangleDefinition> triangles;
    triangles.reserve(shard_triangles().size());
    for (const auto& t : shard_triangles()) triangles.push_back({{t[0], t[1], t[2]}});
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

// The body is the parent of collider and mesh. The record keeps the body for removal and the mesh
// for fading; the collider's handle is not needed again.
GlassShard spawn_shard(quarn::Graph& graph, std::uint16_t pane_id, const ShardCut& cut,
                       const quarn::ShaderResource& shader) {
    const NodeHandle body =
        quarn::RigidBodyBuilder(
            quarn::BaseBuilder()
                .with_name(fmt::format("GlassShard_{}_{}_{}", pane_id, cut.sector, cut.ring))
                .with_local_transform(quarn::TransformBuilder().with_local_position(cut.position).build()))
            .with_body_type(quarn::RigidBodyType::Dynamic)
            .with_mass(0.03f)
            .with_lin_damping(0.15f)
            .with_ang_damping(0.6f)
            .with_gravity_scale(1.0f)
            .with_ccd_enabled(false)
            .with_can_sleep(false)
            .with_dominance(0)
            .with_lin_vel(cut.linear_velocity)
            .with_ang_vel(cut.angular_velocity)
            .build(graph);
    const NodeHandle collider = quarn::ColliderBuilder(quarn::BaseBuilder())
                                    .with_shape(quarn::CuboidShape{cut.collider_half_extents})
                                    .with_friction(0.85f)
                                    .with_restitution(0.05f)
                                    .with_sensor(false)
                                    .with_collision_groups(quarn::InteractionGroups::of(SHARD_MEMBERSHIPS, SHARD_FILTER))
                                    .with_solver_groups(quarn::InteractionGroups::all())
                                    .build(graph);
    graph.link_nodes(collider, body);

    // Its own material, so that it fades alone.
    quarn::MaterialAsset asset(shader);
    (void)asset.set_property("properties", "tintColor", quarn::MaterialValue(SHARD_COLOUR));
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(shard_surface(cut), quarn::MaterialResource::new_embedded(std::move(asset)));
    const NodeHandle mesh =
        quarn::MeshBuilder(quarn::BaseBuilder().with_name("GlassShardMesh").with_cast_shadows(false))
            .with_surfaces(std::move(surfaces))
            // The glass shader draws in the forward pass only, as the panes do.
            .with_render_path(quarn::RenderPath::Forward)
            .build(graph);
    graph.link_nodes(mesh, body);
    return GlassShard{body, mesh, 0.0f};
}

// A NaN or infinity here would spread through the corners and launch velocities into the physics
// bodies, so handle_glass_breaks tests this before it touches the pane.
bool finite(const PendingGlassBreak& b) {
    return std::isfinite(b.impact_local_xy.x) && std::isfinite(b.impact_local_xy.y) &&
           std::isfinite(b.impact_velocity.x) && std::isfinite(b.impact_velocity.y) &&
           std::isfinite(b.impact_velocity.z);
}

// Rewrites the whole tint with the shard's fixed colour and a new alpha. A stale handle, a node
// that is no mesh or a mesh without surfaces is left alone.
void set_alpha(quarn::Graph& graph, NodeHandle mesh_handle, std::uint8_t alpha) {
    const quarn::Node* node = graph.try_get(mesh_handle);
    const quarn::Mesh* mesh = node ? node->cast<quarn::Mesh>() : nullptr;
    if (!mesh || mesh->surfaces().empty()) return;
    const quarn::MaterialResource& material = *mesh->surfaces().front().material;
    // Skipped while the material is not loaded.
    auto data = material.data();
    if (!data) return;
    // The glass shader scales its coverage by the tint's alpha.
    (void)data->set_property("properties", "tintColor",
                             quarn::MaterialValue(quarn::Color{SHARD_COLOUR.r, SHARD_COLOUR.g, SHARD_COLOUR.b, alpha}));
}

}  // namespace

// The shift leaves 24 bits, which a float holds exactly, so the largest result is just below 1.
// Converting all 32 bits could round up to 1.0 and break the half-open range.
float unit(std::uint32_t x) { return float(quarn::fmix32(x) >> 8) * 0x1p-24f; }

// Indices follow the vertex order that cut_pane fills: 0 to 3 front corners, 4 front centre, 5 to
// 8 back corners, 9 back centre. The back fan runs the other way round, {6, 5, 9} against {0, 1,
// 4}, so that it faces outwards. The sides reuse the face vertices and with them the face normals.
const std::array<std::array<std::uint32_t, 3>, 16>& shard_triangles() {
    static constexpr std::array<std::array<std::uint32_t, 3>, 16> TRIANGLES{{{0, 1, 4},
                                                                             {6, 5, 9},
                                                                             {1, 2, 4},
                                                                             {7, 6, 9},
                                                                             {2, 3, 4},
                                                                             {8, 7, 9},
                                                                             {3, 0, 4},
                                                                             {5, 8, 9},
                                                                             {0, 5, 6},
                                                                             {0, 6, 1},
                                                                             {1, 6, 7},
                                                                             {1, 7, 2},
                                                                             {2, 7, 8},
                                                                             {2, 8, 3},
                                                                             {3, 8, 5},
                                                                             {3, 5, 0}}};
    return TRIANGLES;
}

// Works in the pane's own two axes and moves to world space only for positions, vertices and
// velocities. It reads nothing but its arguments, so changing a constant or the use of a random
// number here changes the shards for that client alone.
std::vector<ShardCut> cut_pane(const game::GlassPane& pane, const PendingGlassBreak& shatter) {
    const glm::vec2 p = shatter.impact_local_xy;
    const glm::vec2 he = pane.half_extents;
    const glm::vec3 n = pane.normal;
    const std::uint32_t seed = shatter.seed;
    const auto world = [&](glm::vec2 q) { return pane.origin + q.x * pane.basis_x + q.y * pane.basis_y; };
    const auto theta = sector_angles(seed);
    const auto rho = ring_radii(he);
    // Half the thickness, at least 1 cm: a 6 mm pane still gives shards 2 cm thick, for mesh and
    // collider alike.
    const float t = std::max(0.5f * pane.thickness, 0.01f);

    std::vector<ShardCut> cuts;
    cuts.reserve(SECTORS * RINGS);
    for (std::uint32_t s = 0; s < SECTORS; ++s) {
        const glm::vec2 e0(std::cos(theta[s]), std::sin(theta[s]));
        const glm::vec2 e1(std::cos(theta[s + 1]), std::sin(theta[s + 1]));
        for (std::uint32_t r = 0; r < RINGS; ++r) {
            // Rings reach past the pane, so corners are pulled back to its border. A cell whose
            // corners all lie beyond one side collapses onto that side, has no area and is dropped
            // below.
            const auto clamped = [&](glm::vec2 q) { return glm::clamp(q, -he, he); };
            const std::array<glm::vec2, 4> c{clamped(p + rho[r] * e0), clamped(p + rho[r + 1] * e0),
                                             clamped(p + rho[r + 1] * e1), clamped(p + rho[r] * e1)};
            // This also drops narrow cells at the impact itself. An innermost cell has an area of
            // 0.5 * 0.04^2 * sin(angle), which is 0.0004 at 30 degrees but only about 0.00027 at
            // 20 degrees.
            if (cell_area(c) < MIN_CELL_AREA) continue;

            ShardCut cut;
            cut.sector = s;
            cut.ring = r;
            cut.corners = c;
            const glm::vec2 m = (c[0] + c[1] + c[2] + c[3]) / 4.0f;
            const std::uint32_t g = s * 257u + r + seed * 0x68E31DA4u;
            const float ux = unit(g + 0x9E3779B9u), uy = unit(g + 0x9E3779BAu);
            const float span_a = std::max(std::abs(c[0].x - c[2].x), std::abs(c[1].x - c[3].x));
            const float span_b = std::max(std::abs(c[0].y - c[2].y), std::abs(c[1].y - c[3].y));
            // Moves the fan's centre by up to 0.3 of the cell's span, for instance 3 cm in a span
            // of 10 cm, to make the facets uneven. The body's origin stays at m.
            cut.centre = m + glm::vec2((0.6f * ux - 0.3f) * span_a, (0.6f * uy - 0.3f) * span_b);
            cut.position = world(m);

            const glm::vec3 up = t * n;
            for (std::size_t i = 0; i < 4; ++i) {
                const glm::vec3 corner = world(c[i]) - cut.position;
                cut.vertices[i].position = corner + up;
                cut.vertices[i].normal = n;
                cut.vertices[5 + i].position = corner - up;
                cut.vertices[5 + i].normal = -n;
            }
            const glm::vec3 centre = world(cut.centre) - cut.position;
            cut.vertices[4].position = centre + up;
            cut.vertices[4].normal = n;
            cut.vertices[9].position = centre - up;
            cut.vertices[9].normal = -n;
            cut.collider_half_extents = collider_half_extents(c, n, t);

            // The push of the shot falls off with distance from the impact: all of it at 0 m,
            // about 37 % at 0.5 m and 14 % at 1 m.
            const float d = glm::length(m - p);
            const std::uint32_t h = s * 31u + r + seed * 0x27D4EB2Du;
            float u[7];
            for (std::uint32_t k = 0; k < 7; ++k) u[k] = unit(h + 0x9E3779B9u + k);
            // On top of the push come up to 1 m/s either way along the normal, up to 1.5 m/s along
            // each pane axis and 0.5 to 2.5 m/s upwards.
            cut.linear_velocity = std::exp(-2.0f * d) * shatter.impact_velocity + (2.0f * u[0] - 1.0f) * n +
                                  (3.0f * u[1] - 1.5f) * pane.basis_x + (3.0f * u[2] - 1.5f) * pane.basis_y +
                                  glm::vec3(0.0f, 0.5f + 2.0f * u[6], 0.0f);
            cut.angular_velocity = {50.0f * u[3] - 25.0f, 50.0f * u[4] - 25.0f, 50.0f * u[5] - 25.0f};
            cuts.push_back(cut);
        }
    }
    return cuts;
}

void handle_glass_breaks(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub) {
    if (game.pending_glass_breaks.empty()) return;
    // The queue is taken out first, so a break added during the loop waits for the next call and
    // cannot disturb the iteration. The clear() is needed because a moved-from vector has no
    // guaranteed content.
    const std::vector<PendingGlassBreak> breaks = std::move(game.pending_glass_breaks);
    game.pending_glass_breaks.clear();
    quarn::Graph& graph = scene.graph;
    // Loaded on demand and shared by the breaks of this call. After a failed load it stays empty,
    // and the next pane tries again.
    std::optional<quarn::ShaderResource> shader;
    for (const PendingGlassBreak& shatter : breaks) {
        if (!finite(shatter)) {
            quarn::log::warn(TARGET, "GLASS: break of pane {} dropped: non-finite impact", shatter.pane_id);
            continue;
        }
        // 1, 2: once a round; an unknown id stays recorded.
        if (!game.scene_shattered_pane_ids.insert(shatter.pane_id).second) continue;
        auto& panes = game.glass_registry.panes;
        const auto pane =
            std::find_if(panes.begin(), panes.end(), [&](const game::GlassPane& g) { return g.id == shatter.pane_id; });
        if (pane == panes.end()) continue;

        // 3
        if (quarn::Node* mesh = graph.try_get(pane->mesh_handle); mesh && mesh->base().visibility())
            mesh->base_mut().set_visibility(false);
        game::glass::break_pane(scene, *pane);

        // 4 to 6. Nobody watches a hidden window's shards, nothing it casts
        // can meet them, and awake on the floor they cost its physics step
        // more than the rest of its world together.
        std::vector<ShardCut> cuts;
        if (!game.unseen_window) {
            // The file is read at the first break, long after the map load: one
            // saved broken meanwhile costs the shards, never the match.
            if (!shader) {
                if (auto loaded = custom_shaders::try_load_shader_resource("glass_window"))
                    shader = std::move(*loaded);
                else
                    quarn::log::error(TARGET, "GLASS: pane {} breaks without shards: {}", shatter.pane_id, loaded.error());
            }
            if (shader) cuts = cut_pane(*pane, shatter);
        }
        quarn::log::info(TARGET, "GLASS: pane_id={} shattered → {} shards (impact_local_xy=[{:.2f},{:.2f}], seed={})",
                         shatter.pane_id, cuts.size(), shatter.impact_local_xy.x, shatter.impact_local_xy.y,
                         shatter.seed);
        // cuts is only filled when the shader was loaded, so *shader always has a value inside
        // this loop.
        for (const ShardCut& cut : cuts) game.glass_shards.push_back(spawn_shard(graph, pane->id, cut, *shader));

        // 7
        const glm::vec3 at =
            pane->origin + shatter.impact_local_xy.x * pane->basis_x + shatter.impact_local_xy.y * pane->basis_y;
        // Taken from the seed rather than from a local random source, so that clients hear the
        // same variant: seed 6 plays "a", seed 7 plays "c".
        const char* variant = shatter.seed % 2 == 0 ? "a" : "c";
        audio::play_3d(scene, game.sound_tracker, hub, SoundClass::SurfaceImpact,
                       fmt::format("data/sounds/impacts/surface/glass_shatter_{}.ogg", variant), at);
    }
    // Runs once after all breaks, so the list may pass the cap in between. With 240 old shards and
    // 60 new ones, the first 44 go. Their nodes must be removed before the erase, which discards
    // the handles.
    if (game.glass_shards.size() > MAX_SHARDS) {
        const auto excess = std::ptrdiff_t(game.glass_shards.size() - MAX_SHARDS);
        for (auto it = game.glass_shards.begin(); it != game.glass_shards.begin() + excess; ++it)
            effects::remove_if_live(graph, it->body);
        game.glass_shards.erase(game.glass_shards.begin(), game.glass_shards.begin() + excess);
    }
}

// The predicate also does the ageing, which works because each element is visited exactly once.
// Expiry is tested before the fade, so no material is written for a shard about to go.
void age_glass_shards(game_struct::Game& game, quarn::Graph& graph, float dt) {
    std::erase_if(game.glass_shards, [&](GlassShard& shard) {
        shard.age += dt;
        if (shard.age >= SHARD_LIFETIME) {
            effects::remove_if_live(graph, shard.body);
            return true;
        }
        if (shard.age > SHARD_FADE_START) {
            // The difference serves directly as a fraction only because the fade lasts exactly one
            // second. At age 5.5 it is 0.5 and the alpha becomes 127. Other lifetimes would need a
            // division by the fade's length.
            const float fade = std::clamp(shard.age - SHARD_FADE_START, 0.0f, 1.0f);
            set_alpha(graph, shard.mesh, std::uint8_t(255.0f * (1.0f - fade)));
        }
        return false;
    });
}

}  // namespace client::glass
