/*
 * Turns the grenade detonations reported by the server into scene nodes and timed records.
 * handle_server_grenade_detonations empties the pending queue, takes the flying grenade out of the
 * graph, queues a sound and then branches on the kind. Flash, smoke and HE end as a SmokeCloud in
 * smoke_clouds, a Molotov as a FireZone in fire_zones. build_fire_zone lays out tiles and flame
 * clusters with a FlameRandom seeded from the burst point, so the same point and tiles give the
 * same flames. In an unseen window the records and sounds are still made, but flash, HE and smoke
 * get no nodes.
 */
#include "client/effects/detonation_effects.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numbers>
#include <string>

#include <glm/geometric.hpp>

#include "client/audio/occlusion.hpp"
#include "client/audio/sound_class.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/node_writes.hpp"
#include "client/effects/particle_burst.hpp"
#include "client/util/math_constants.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/mesh/vertex_buffer.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "game/scene_util.hpp"

namespace client::detonation_effects {
namespace {

using NodeHandle = quarn::PoolHandle<quarn::Node>;
constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Embeds a new material on each call, so every tile and flame batch holds its own and can be
// recoloured without touching its neighbours.
quarn::ResourceHandle<quarn::MaterialAsset> coloured(quarn::Color colour) {
    quarn::MaterialAsset asset(quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>());
    (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
    return quarn::MaterialResource::new_embedded(std::move(asset));
}

// The surface keeps its full size and the node's scale shrinks it: a tile of radius 1.3 starts out
// 0.0013 wide from its centre. Whatever shows the mesh later has to raise the scale.
NodeHandle tiny_mesh(quarn::Graph& graph, std::string_view name, quarn::SurfaceResource surface,
                     const quarn::ResourceHandle<quarn::MaterialAsset>& material, glm::vec3 at) {
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(std::move(surface), material);
    return quarn::MeshBuilder(quarn::BaseBuilder().with_name(name).with_local_transform(
                                  quarn::TransformBuilder()
                                      .with_local_position(at)
                                      .with_local_scale(glm::vec3(0.001f))
                                      .build()))
        .with_surfaces(std::move(surfaces))
        .build(graph);
}

// Bit 0 of the index picks the x side, bit 1 the z side and bit 2 the y side: corner 5 is 4 + 1,
// so (1, 1, -1). CUBE_TRIANGLES depends on this order.
constexpr std::array<glm::vec3, 8> CORNERS{{{-1, -1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1},
                                            {-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}};
// Two triangles per face. The cross product of the first two edges points into the block for all
// twelve, so an edited entry has to keep that winding to match the rest.
constexpr std::array<std::array<std::uint32_t, 3>, 12> CUBE_TRIANGLES{{{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                                       {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5},
                                                                       {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7}}};

// Ten blocks of four draws each, as one surface.
quarn::SurfaceResource flame_cluster(FlameRandom& random) {
    std::vector<quarn::StaticVertex> vertices;
    std::vector<quarn::TriangleDefinition> triangles;
    vertices.reserve(8 * FLAME_BLOCKS);
    triangles.reserve(12 * FLAME_BLOCKS);
    for (std::uint32_t b = 0; b < FLAME_BLOCKS; ++b) {
        // The four draws sit in separate statements because their order is part of the result; as
        // arguments of one call their order would be unspecified.
        const double theta = TWO_PI * random.next();
        // The square root spreads the blocks evenly over the disc's area instead of crowding the
        // middle: a draw of 0.25 gives 0.845, half the radius, and a quarter of the area lies
        // inside it.
        const double rho = 1.69 * std::sqrt(random.next());
        const double h = 0.15 + 0.9 * random.next();
        // Half the block's edge, since the corners run from -1 to 1. It stays below 0.13 and the
        // centre at 0.15 or higher, so a block never dips under the cluster's origin.
        const double w = 0.06 + 0.07 * random.next();
        const glm::vec3 centre(float(rho * std::cos(theta)), float(h), float(rho * std::sin(theta)));
        // Offset of this block's corners in the shared vertex list. The third block starts at 16,
        // which turns triangle {0, 2, 1} into {16, 18, 17}.
        const auto first = std::uint32_t(vertices.size());
        for (const glm::vec3& c : CORNERS) {
            quarn::StaticVertex v;
            v.position = c * float(w) + centre;
            // Three faces share each corner, so the normal points out along the diagonal and
            // shading runs smoothly round the edges. Flat faces would take 24 vertices per block
            // instead of 8.
            v.normal = glm::normalize(c);
            // An axis nearly parallel to the normal would leave a cross product with almost no
            // length to normalise, hence the switch at 0.9. A corner's normal has 0.577 there and
            // takes the X axis.
            const glm::vec3 axis = std::abs(v.normal.x) >= 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            v.tangent = glm::vec4(glm::normalize(glm::cross(v.normal, axis)), 1.0f);
            vertices.push_back(v);
        }
        for (const auto& t : CUBE_TRIANGLES) triangles.push_back({{first + t[0], first + t[1], first + t[2]}});
    }
    // The vertices are copied as raw bytes, so StaticVertex has to stay trivially copyable and
    // agree with static_vertex_layout. A buffer that is refused counts as a broken invariant, not
    // as a runtime case to recover from.
    std::vector<std::uint8_t> bytes(vertices.size() * sizeof(quarn::StaticVertex));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    auto buffer = quarn::VertexBuffer::new_with_layout(quarn::static_vertex_layout(), std::uint32_t(vertices.size()),
                                                       std::move(bytes));
    if (!buffer) quarn::invariant_failed("flame cluster vertices must match the static layout");
    return quarn::SurfaceResource::new_embedded(
        quarn::SurfaceData(std::move(*buffer), quarn::TriangleBuffer(std::move(triangles))));
}

// Height is left out, so a tile down a step blooms as early as a level one equally far away.
float horizontal_distance(glm::vec3 a, glm::vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

// Works on the bit patterns, so the tiniest change in one coordinate gives another seed. Shifting
// z keeps it from cancelling against an equal x, as a plain XOR would.
FlameRandom::FlameRandom(glm::vec3 at)
    : state_(std::bit_cast<std::uint64_t>(double(at.x)) ^ std::bit_cast<std::uint64_t>(double(at.y)) ^
             (std::bit_cast<std::uint64_t>(double(at.z)) << 21)) {}

// The unsigned product wraps modulo 2^64, which the generator relies on. The top 31 bits are used
// because the low bits of such a generator repeat after short periods; dividing by 2^31 keeps the
// result below 1. From state 0 the first draw is about 0.078.
double FlameRandom::next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return double(state_ >> 33) / 2147483648.0;
}

// Returns the zone by value and leaves ambient_sound for the caller to fill. With no tile points
// the zone comes back without tiles or flame batches.
FireZone build_fire_zone(quarn::Graph& graph, glm::vec3 at, const std::vector<glm::vec3>& tile_points) {
    FireZone zone;
    zone.position = at;
    zone.lifetime = FIRE_ZONE_LIFETIME;
    zone.bloom_duration = FIRE_TILE_BLOOM;

    // Starts above zero so that a lone tile right at the burst point does not divide zero by zero
    // in the bloom delay.
    float d_max = 0.001f;
    for (const glm::vec3& t : tile_points) d_max = std::max(d_max, horizontal_distance(at, t));
    const auto tile_surface = [] {
        return quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cylinder(16, 1.3f, 0.05f, glm::mat4(1.0f)));
    };
    for (const glm::vec3& t : tile_points) {
        FireTile tile;
        tile.center_x = t.x;
        tile.center_z = t.z;
        tile.ground_y = t.y;
        tile.material = coloured(quarn::Color{255, 80, 0, 255});
        tile.handle = tiny_mesh(graph, "", tile_surface(), tile.material, {t.x, t.y + 0.05f, t.z});
        // The fire spreads outward: with tiles 0, 2 and 4 away the delays are 0, 0.15 and 0.3.
        tile.bloom_delay = FARTHEST_BLOOM_DELAY * std::min(horizontal_distance(at, t) / d_max, 1.0f);
        // The sine serves as a hash of the tile's place, so the spin needs no draw from
        // FlameRandom. Its sign sets the direction and 0.4 is a floor on the speed: -0.25 becomes
        // -0.65, and no tile stands still.
        const float s = std::sin(17.37f * t.x + 9.71f * t.z);
        tile.rotation_speed = std::copysign(std::abs(s) + 0.4f, s);
        zone.tiles.push_back(std::move(tile));
    }

    constexpr std::array<quarn::Color, FLAME_COLOURS> FLAME_COLOUR{
        {{255, 200, 30, 255}, {255, 120, 0, 255}, {255, 60, 0, 255}}};
    // One generator runs through all tiles and colours. Each batch takes 43 draws, forty for its
    // blocks and three for its motion, so an extra draw or a reordered tile changes every flame
    // after it.
    FlameRandom random(at);
    for (std::size_t i = 0; i < zone.tiles.size(); ++i) {
        const FireTile& tile = zone.tiles[i];
        for (const quarn::Color& colour : FLAME_COLOUR) {
            FlameBatch batch;
            batch.material = coloured(colour);
            batch.base_y = tile.ground_y + 0.1f;
            batch.handle = tiny_mesh(graph, "MolotovFlameCluster", flame_cluster(random), batch.material,
                                     {tile.center_x, batch.base_y, tile.center_z});
            graph[batch.handle].base_mut().set_cast_shadows(false);
            batch.amplitude = float(0.5 + 0.7 * random.next());
            batch.frequency = float(5.0 + 4.0 * random.next());
            batch.phase = float(TWO_PI * random.next());
            // The batch finds its tile by index, so zone.tiles must not be reordered or thinned
            // out while the batches live.
            batch.tile_idx = i;
            batch.base_color = colour;
            zone.flame_batches.push_back(std::move(batch));
        }
    }
    return zone;
}

}  // namespace client::detonation_effects

namespace client::game_struct {
namespace {

constexpr std::string_view GRENADE_LOG = "client::game_grenade";
constexpr std::string_view FIRE_LOG = "client::game_grenade_fire";
constexpr std::string_view FIRE_LOOP = "data/sounds/grenades/fire_loop.ogg";
constexpr float FLASH_LIFETIME = 0.9f;
constexpr float HE_LIFETIME = 1.4f;
constexpr float SMOKE_LIFETIME = 60.0f;
constexpr float INF = std::numeric_limits<float>::infinity();

using particle_burst::Burst;
using particle_burst::gradient;

bool finite(glm::vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A short burst of particles or a smoke cloud: what `smoke_clouds` holds.
SmokeCloud burst_cloud(std::vector<NodeHandle> nodes, glm::vec3 at, float lifetime) {
    SmokeCloud cloud;
    cloud.nodes = std::move(nodes);
    cloud.position = at;
    cloud.lifetime = lifetime;
    // Equal start and final scales mean no growth, and an infinite fade age is never reached, so
    // the record by itself only counts down its lifetime. The smoke case then overrides the bloom
    // fields.
    cloud.bloom_start_scale = 1.0f;
    cloud.final_scale = 1.0f;
    cloud.fade_alpha_start_age = INF;
    return cloud;
}

NodeHandle burst(quarn::Graph& graph, std::string_view name, glm::vec3 at, std::optional<glm::vec3> acceleration,
                 quarn::ColorGradient colours, const Burst& b) {
    return particle_burst::build(graph, name, at, particle_burst::puff_material(), acceleration, std::move(colours), b);
}

}  // namespace

void Game::handle_server_grenade_detonations(quarn::Scene& scene, quarn::ResourceHub& hub) {
    using quarn::Color;
    auto& graph = scene.graph;
    // A moved-from vector has unspecified contents, so the clear is what guarantees an empty
    // queue. Entries skipped below are consumed as well and do not come back.
    auto queue = std::move(pending_server_detonations);
    pending_server_detonations.clear();
    for (const auto& [grenade_id, kind_tag, position] : queue) {
        // Tested before the cast, and silently. It relies on Flashbang having the lowest and HE
        // the highest value of the grenade kinds; one added outside that range would be ignored
        // here.
        if (kind_tag < std::uint8_t(WeaponType::Flashbang) || kind_tag > std::uint8_t(WeaponType::HE)) continue;
        const auto kind = WeaponType(kind_tag);
        const glm::vec3 p(position[0], position[1], position[2]);
        // Comes before the lookup, the sound and the effects, so a NaN or infinity reaches neither
        // a node's transform nor the seed of FlameRandom.
        if (!finite(p)) {
            quarn::log::warn(GRENADE_LOG, "GrenadeDetonated id {} type {} at a non-finite position dropped",
                             grenade_id, game::weapon::debug_name(kind));
            continue;
        }
        const std::uint32_t id = grenade_id;
        // Both id and type must match; an id that belongs to another kind of grenade counts as
        // unknown.
        const auto flying = std::find_if(grenades.begin(), grenades.end(), [&](const Grenade& g) {
            return g.id == id && g.grenade_type == std::uint8_t(kind);
        });
        if (flying != grenades.end()) {
            // The nodes go first, because erasing the record destroys the handles that lead to
            // them.
            effects::remove_if_live(graph, flying->handle);
            effects::remove_if_live(graph, flying->shadow_handle);
            grenades.erase(flying);
        } else {
            // A warning and nothing more: sound and effect still follow at the server's position.
            quarn::log::warn(GRENADE_LOG, "GrenadeDetonated for unknown id {} type {} — likely lost GrenadeThrown",
                             grenade_id, game::weapon::debug_name(kind));
        }
        // Queued ahead of the unseen-window exit, so detonations there enter the sound queue too.
        pending_grenade_sounds.emplace_back(p, kind);

        // A flash or blast is only pictures, but its record times the same as a seen one.
        if (unseen_window && (kind == WeaponType::Flashbang || kind == WeaponType::HE)) {
            // Mirrors the event recorded by the HE case below, so the two have to change together;
            // a flash records none in either path.
            if (kind == WeaponType::HE && test_player) record_event(*test_player, test_event::FireZoneCreated{p});
            smoke_clouds.push_back(burst_cloud({}, p, kind == WeaponType::HE ? HE_LIFETIME : FLASH_LIFETIME));
            continue;
        }

        switch (kind) {
            case WeaponType::Flashbang: {
                const glm::vec3 at = p + glm::vec3(0.0f, 0.3f, 0.0f);
                spawn_blast_radius_indicator_curved(scene, p, 19.0f, 0.05f, glm::vec3(1.0f), "FlashBlastIndicator",
                                                    BlastCurve::Linear);
                spawn_fragment_burst(scene, at, 40, 2.5f, 0.18f, Color::rgba(255, 255, 250, 255),
                                     glm::vec3(0.05f, 0.5f, 0.05f));
                const NodeHandle pop = burst(
                    graph, "FlashbangPop", at, std::nullopt,
                    gradient({{0.0f, Color::rgba(255, 255, 255, 255)},
                              {0.5f, Color::rgba(255, 250, 220, 220)},
                              {1.0f, Color::rgba(255, 240, 180, 0)}}),
                    Burst{1, 80, {0.12f, 0.18f}, {0.25f, 0.35f}, {0.8f, 1.2f}, {-0.001f, 0.001f}, {-0.001f, 0.001f},
                          {-0.001f, 0.001f}, {-0.02f, 0.02f}, {0.0f, 2.0f * PI}, 0.01f});
                const NodeHandle sparks = burst(
                    graph, "FlashbangSparks", at, glm::vec3(0.0f, -10.0f, 0.0f),
                    gradient({{0.0f, Color::rgba(255, 255, 240, 255)},
                              {0.6f, Color::rgba(255, 230, 180, 220)},
                              {1.0f, Color::rgba(230, 200, 140, 0)}}),
                    Burst{40, 3200, {0.35f, 0.7f}, {0.04f, 0.09f}, {-0.06f, 0.0f}, {-6.0f, 6.0f}, {0.5f, 6.0f},
                          {-6.0f, 6.0f}, {-0.02f, 0.02f}, {-PI, PI}, 0.1f});
                // Both bursts hang on one record and so share one age. It keeps the burst point p,
                // not the raised point the particles start from.
                smoke_clouds.push_back(burst_cloud({pop, sparks}, p, FLASH_LIFETIME));
                break;
            }
            case WeaponType::Smoke: {
                if (test_player) record_event(*test_player, test_event::SmokeDeployed{p});
                SmokeCloud cloud = burst_cloud({}, p, SMOKE_LIFETIME);
                // Grows from nothing to the full scale of 1 that burst_cloud set, over 0.8.
                cloud.bloom_duration = 0.8f;
                cloud.bloom_start_scale = 0.0f;
                // build_smoke_wall_volume passes the same 6.0 to build_smoke_volume; changing one
                // alone would part the overlay from the visible cloud.
                cloud.overlay_radius = 6.0f;
                cloud.overlay_tint = Color::rgba(115, 115, 120, 255);
                cloud.is_smoke_wall = true;
                // The wall still blocks sight: only its volume waits for someone to see it.
                if (!unseen_window) detonation_effects::build_smoke_wall_volume(*this, scene, cloud);
                smoke_clouds.push_back(std::move(cloud));
                break;
            }
            case WeaponType::Molotov: {
                quarn::log::info(FIRE_LOG, "MOLOTOV fire at Vec3({}, {}, {})", p.x, p.y, p.z);
                if (test_player) record_event(*test_player, test_event::FireZoneCreated{p});
                std::vector<glm::vec3> points;
                for (const game::WorldPos& t : game::scene_util::compute_molotov_fire_tiles(graph, game::WorldPos(p)))
                    points.emplace_back(t.x, t.y, t.z);
                // Built in an unseen window as well, unlike the nodes of the other three kinds.
                // The order of the points decides which draws each tile's flames receive.
                FireZone zone = detonation_effects::build_fire_zone(graph, p, points);
                if (test_player) {
                    float lowest = p.y, highest = p.y;
                    // The range starts from the first tile, not from the burst point, which may
                    // lie higher: a burst at 1.2 over tiles at 0 and 0.4 reports 0 and 0.4.
                    // Without tiles both ends stay at the burst's height.
                    if (!points.empty()) {
                        lowest = highest = points.front().y;
                        for (const glm::vec3& t : points) lowest = std::min(lowest, t.y), highest = std::max(highest, t.y);
                    }
                    record_event(*test_player, test_event::FireTilesPlaced{std::uint32_t(points.size()), lowest, highest});
                }
                // If the file is absent the zone burns without a loop and ambient_sound keeps its
                // initial value.
                if (std::filesystem::exists(FIRE_LOOP)) {
                    const glm::vec3 at = p + glm::vec3(0.0f, 0.3f, 0.0f);
                    auto buffer = hub.request<quarn_sound::SoundBuffer>(std::string(FIRE_LOOP));
                    const glm::vec3 listener = graph.sound_context().state()->listener.position;
                    // Measured once, for where the listener is at this moment, and used for both
                    // gain and cutoff. With a volume scale of 0.8 and an occlusion gain of 0.5 the
                    // loop starts at 0.35 * 0.8 * 0.5 = 0.14.
                    const auto occlusion = audio::occlusion::compute_occlusion_params(scene, listener, at, false);
                    zone.ambient_sound =
                        quarn::sound::SoundBuilder(quarn::BaseBuilder().with_local_transform(
                                                       quarn::TransformBuilder().with_local_position(at).build()))
                            .with_buffer(std::move(buffer))
                            .with_status(quarn::sound::Status::Playing)
                            .with_looping(true)
                            .with_play_once(false)
                            .with_gain(0.35f * volume_scale(SoundClass::Ambience) * occlusion.gain)
                            .with_lowpass_cutoff_hz(occlusion.cutoff_hz)
                            .with_radius(8.0f)
                            .with_max_distance(25.0f)
                            .with_rolloff_factor(1.0f)
                            .with_spatial_blend(1.0f)
                            .with_audio_bus(std::string(audio::GAMEPLAY_BUS))
                            .build(graph);
                    sound_tracker.register_sound(scene, SoundClass::Ambience, zone.ambient_sound);
                }
                fire_zones.push_back(std::move(zone));
                break;
            }
            case WeaponType::HE: {
                const glm::vec3 at = p + glm::vec3(0.0f, 0.5f, 0.0f);
                // The same event a Molotov records, but nothing joins fire_zones here and no
                // FireTilesPlaced follows.
                if (test_player) record_event(*test_player, test_event::FireZoneCreated{p});
                spawn_char_patch_below(scene, p, 0.85f, Color::rgba(18, 14, 12, 230));
                spawn_blast_radius_indicator_curved(scene, p, 15.0f, 0.05f, glm::vec3(1.0f, 0.45f, 0.08f),
                                                    "HEBlastIndicator", BlastCurve::Linear);
                spawn_fragment_burst(scene, at, 60, 15.0f, 0.28f, Color::rgba(255, 245, 180, 255),
                                     glm::vec3(0.08f, 0.8f, 0.08f));
                const NodeHandle fireball = burst(
                    graph, "HEFireball", at, glm::vec3(0.0f, -2.0f, 0.0f),
                    gradient({{0.0f, Color::rgba(255, 240, 180, 255)},
                              {0.3f, Color::rgba(255, 140, 40, 240)},
                              {0.7f, Color::rgba(120, 70, 60, 180)},
                              {1.0f, Color::rgba(80, 80, 80, 0)}}),
                    Burst{45, 3600, {0.45f, 0.75f}, {0.7f, 1.4f}, {0.4f, 1.0f}, {-1.5f, 1.5f}, {0.5f, 2.5f},
                          {-1.5f, 1.5f}, {-1.0f, 1.0f}, {0.0f, 2.0f * PI}, 2.25f});
                const NodeHandle sparks = burst(
                    graph, "HESparks", at, glm::vec3(0.0f, -12.0f, 0.0f),
                    gradient({{0.0f, Color::rgba(255, 230, 140, 255)},
                              {0.5f, Color::rgba(255, 140, 40, 255)},
                              {1.0f, Color::rgba(180, 60, 20, 0)}}),
                    Burst{80, 6400, {0.5f, 1.1f}, {0.05f, 0.12f}, {-0.08f, 0.0f}, {-7.0f, 7.0f}, {1.0f, 9.0f},
                          {-7.0f, 7.0f}, {-0.02f, 0.02f}, {-PI, PI}, 0.1f});
                smoke_clouds.push_back(burst_cloud({fireball, sparks}, p, HE_LIFETIME));
                break;
            }
            default: break;
        }
    }
}

}  // namespace client::game_struct

namespace client::detonation_effects {

// Needs cloud.position set beforehand. The cloud's node and rotor lists are replaced, not
// extended, so it should arrive with none; handles already in them would be lost while their nodes
// stayed in the scene.
void build_smoke_wall_volume(game_struct::Game& game, quarn::Scene& scene, SmokeCloud& cloud) {
    SmokeVolume volume = game.build_smoke_volume(scene, cloud.position, 6.0f, quarn::Color::rgb(200, 200, 205),
                                                 quarn::Color::rgb(150, 150, 155), 720);
    cloud.nodes = std::move(volume.nodes);
    cloud.rotors = std::move(volume.rotors);
    // The volume's fade materials are let go: a smoke cloud never fades.
}

}  // namespace client::detonation_effects
