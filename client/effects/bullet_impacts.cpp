/*
 * Turns the frame's queued hits into what a player sees and hears. A surface hit becomes a
 * particle cluster, a bullet hole and a delayed sound; a blood hit becomes one cluster, or two for
 * the head. Results go into lists held by the game, and random-looking choices are derived from
 * position and tick or drawn from the game's per-surface bags. Presenting and dropping both empty
 * the two queues, so a hit is handled by one or the other.
 */
#include "client/effects/bullet_impacts.hpp"

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/effects/muzzle_flash.hpp"
#include "client/effects/shot_presentation.hpp"
#include "client/test_input/test_events.hpp"
#include "engine/core/built_in_resources.hpp"
#include "engine/scene/mesh/mesh.hpp"
#include "engine/scene/mesh/surface_data.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::bullet_impacts {
namespace {

using game::SurfaceMaterial;
using Mask = quarn::ResourceHandle<quarn::TextureAsset>;

// Returns a reference because picking changes the bag, and that state has to carry over to the
// next hit on the same surface. Cardboard leaves the switch and takes the final return.
ShuffleBag<2>& bag_of(game_struct::Game& game, SurfaceMaterial m) {
    switch (m) {
        case SurfaceMaterial::Concrete: return game.surface_impact_rr_concrete;
        case SurfaceMaterial::Dirt: return game.surface_impact_rr_dirt;
        case SurfaceMaterial::Wood: return game.surface_impact_rr_wood;
        case SurfaceMaterial::Glass: return game.surface_impact_rr_glass;
        case SurfaceMaterial::Metal: return game.surface_impact_rr_metal;
        case SurfaceMaterial::Steel: return game.surface_impact_rr_steel;
        case SurfaceMaterial::Tile: return game.surface_impact_rr_tile;
        case SurfaceMaterial::Carpet: return game.surface_impact_rr_carpet;
        case SurfaceMaterial::Sand: return game.surface_impact_rr_sand;
        case SurfaceMaterial::Mud: return game.surface_impact_rr_mud;
        case SurfaceMaterial::Grass: return game.surface_impact_rr_grass;
        case SurfaceMaterial::Foliage: return game.surface_impact_rr_foliage;
        case SurfaceMaterial::Cardboard: break;
    }
    return game.surface_impact_rr_cardboard;
}

// The cube and material are passed in so that holes can share a shape while the caller keeps hold
// of the material.
quarn::PoolHandle<quarn::Node> build_hole(quarn::Graph& graph, const quarn::SurfaceResource& cube, glm::vec3 at,
                                          const glm::quat& rotation,
                                          const quarn::ResourceHandle<quarn::MaterialAsset>& material) {
    std::vector<quarn::Surface> surfaces;
    surfaces.emplace_back(cube, material);
    const quarn::Transform transform = quarn::TransformBuilder()
                                           .with_local_position(at)
                                           .with_local_rotation(rotation)
                                           .with_local_scale(HOLE_SCALE)
                                           .build();
    const auto handle = quarn::MeshBuilder(quarn::BaseBuilder().with_name("BulletHole").with_local_transform(transform))
                            .with_surfaces(std::move(surfaces))
                            .build(graph);
    // Shadow and render path settings belong to the mesh, so the node has to be looked up again
    // after building; a node of another kind stops the program.
    auto* mesh = graph[handle].cast<quarn::Mesh>();
    if (!mesh) quarn::stop("bullet hole node is not a mesh");
    mesh->base.set_cast_shadows(false);
    mesh->set_render_path(quarn::RenderPath::Deferred);
    return handle;
}

}  // namespace

const impact_vfx::ImpactStyle BLOOD_SPRAY{14,   0.013f, 0.033f, 3.0f, 6.5f, 0.35f, 7.0f, 0.45f,
                                          {139, 19, 24, 255}, {}, false};
const impact_vfx::ImpactStyle HEAD_HIT_SPARKS{18,   0.006f, 0.014f, 5.5f, 10.0f, 0.3f, 9.0f, 0.28f,
                                              {255, 235, 140, 255}, {7.0f, 5.5f, 2.0f}, true};

// Indexed by the enumerator's value, so the rows must stay in the order of SurfaceMaterial. The
// sound counts below depend on the same order.
quarn::Color hole_colour(SurfaceMaterial m) {
    constexpr std::array<quarn::Color, game::surface_material::kSurfaceMaterialCount> COLOURS{{
        {30, 28, 28, 255}, {28, 20, 12, 255}, {22, 12, 6, 255},  {12, 12, 16, 255}, {20, 20, 22, 255},
        {18, 18, 20, 255}, {34, 30, 28, 255}, {20, 14, 10, 255}, {36, 28, 18, 255}, {22, 16, 10, 255},
        {18, 20, 10, 255}, {16, 18, 10, 255}, {26, 18, 10, 255},
    }};
    return COLOURS[std::size_t(m)];
}

// Says how many numbered sound files a surface has. A count above the real number would make a
// path to a file that is not there; one below it would leave files unused.
std::size_t impact_sound_count(SurfaceMaterial m) {
    constexpr std::array<std::size_t, game::surface_material::kSurfaceMaterialCount> COUNTS{5, 6, 6, 6, 5, 5, 2,
                                                                                            5, 4, 4, 4, 4, 5};
    return COUNTS[std::size_t(m)];
}

// Variants count from 0 but file names from 1, so variant 0 ends in "_impact_bullet1.ogg".
std::string impact_sound_path(SurfaceMaterial m, std::size_t variant) {
    return fmt::format("data/sounds/impacts/surface/{}_impact_bullet{}.ogg", game::surface_material::tag_name(m),
                       variant + 1);
}

// Turns the hole's +Y axis onto the surface normal, after a roll about that axis. n must have unit
// length, since its y is used directly as the cosine of the tilt.
glm::quat hole_rotation(glm::vec3 n, glm::vec3 p) {
    glm::quat onto(1, 0, 0, 0);
    const glm::vec3 axis = glm::cross(glm::vec3(0, 1, 0), n);
    const float cosine = n.y;
    // When n points almost straight up or down, the cross product is close to zero and gives no
    // axis to normalise, so the tilt stays the identity. For n = (1, 0, 0) the axis is (0, 0, -1)
    // and the angle 90 degrees, which carries +Y to +X.
    if (glm::dot(axis, axis) > 0x1p-46f && std::abs(cosine) < 1.0f) {
        const float half = 0.5f * std::acos(cosine);
        onto = glm::quat(std::cos(half), glm::normalize(axis) * std::sin(half));
    }
    const std::uint32_t x = std::bit_cast<std::uint32_t>(p.x), y = std::bit_cast<std::uint32_t>(p.y),
                        z = std::bit_cast<std::uint32_t>(p.z);
    // The roll comes from the bits of the position, so the same point gives the same roll.
    // Dropping 8 bits leaves 24, which a float holds exactly, and scaling by 2^-24 gives a
    // fraction of a turn below 1.
    const std::uint32_t h = (x ^ std::rotl(y, 13) ^ (z << 7)) >> 8;
    const float roll = 2.0f * std::numbers::pi_v<float> * float(h) * 0x1p-24f;
    // The right-hand factor acts first: the roll is about the hole's own Y axis, before the tilt.
    return onto * glm::quat(std::cos(0.5f * roll), 0.0f, std::sin(0.5f * roll), 0.0f);
}

void present_bullet_impacts(game_struct::Game& game, quarn::Scene& scene, quarn::ResourceHub& hub) {
    // Leaves before the fallback mask is built, so a frame without hits costs next to nothing.
    if (game.pending_impact_particles.empty() && game.pending_blood_vfx.empty()) return;
    quarn::Graph& graph = scene.graph;
    const Mask mask = game.vfx_emission_tex ? *game.vfx_emission_tex : emission_mask::build_white_emission_texture();
    const std::uint32_t tick = std::uint32_t(game.game_tick);

    if (!game.pending_impact_particles.empty()) {
        const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
        // Read once, so that the sounds of one frame are timed from the same instant.
        const quarn::Instant now = game.services.clock->now();
        const auto shader = quarn::built_ins::standard_shader().resource.typed<quarn::ShaderAsset>();
        // The frame's holes share one unit cube; each has its own material to fade.
        const auto cube = quarn::SurfaceResource::new_embedded(quarn::SurfaceData::make_cube(glm::mat4(1.0f)));
        for (const auto& [at, delay, material, queued_normal] : game.pending_impact_particles) {
            const float length = glm::length(queued_normal);
            // A normal too short to give a direction is replaced by straight up, which avoids
            // dividing by a length near zero.
            const glm::vec3 n = length > 1e-4f ? queued_normal / length : glm::vec3(0, 1, 0);
            game.impact_clusters.push_back(impact_vfx::spawn(graph, at, n, impact_vfx::style_for(material),
                                                             shot_presentation::position_seed(at, tick),
                                                             game.sun_dir, mask));
            const quarn::Color colour = hole_colour(material);
            quarn::MaterialAsset asset(shader);
            (void)asset.set_property("properties", "diffuseColor", quarn::MaterialValue(colour));
            auto hole_material = quarn::MaterialResource::new_embedded(std::move(asset));
            // Moves the hole's centre off the hit point along the normal by HOLE_LIFT.
            const auto node = build_hole(graph, cube, at + HOLE_LIFT * n, hole_rotation(n, at), hole_material);
            // The stored handle is the material the node was built with, so changing it later
            // changes the visible hole. The handle is moved here, after its last other use.
            game.bullet_holes.push_back(BulletHole{node, std::move(hole_material), colour, HOLE_SCALE, 0.0f});

            const std::string path = impact_sound_path(material, bag_of(game, material).pick(impact_sound_count(material)));
            // Sound travels at about 343 m/s: a hit 34.3 m from the listener is heard 0.1 s after
            // its own delay has run out.
            const double seconds = double(delay) + double(glm::distance(at, listener)) / 343.0;
            game.scheduled_audio.schedule(
                ScheduledSound{now + std::chrono::duration_cast<quarn::Instant::duration>(
                                         std::chrono::duration<double>(seconds)),
                               at, SoundClass::SurfaceImpact, hub.request<quarn_sound::SoundBuffer>(path),
                               audio_gains::audio_gain(audio::stem_of(path)), 1.0, true, "surface_impact"},
                now);
            // Recorded once per surface hit, with the same tag that drop_bullet_impacts records,
            // so the count does not depend on which of the two ran.
            if (game.test_player)
                record_event(*game.test_player,
                             test_event::SurfaceImpact{std::string(game::surface_material::tag_name(material))});
        }
        // Emptied only after the loop, whose bindings refer into the queue. Left full, it would
        // spawn the same hits again on the next call.
        game.pending_impact_particles.clear();
    }

    for (const auto& [at, spray, head_hit] : game.pending_blood_vfx) {
        // Mixes position bits with the tick, so the same hit in the same tick repeats its spray,
        // while a later hit at that point gets another seed.
        const std::uint32_t seed = shot_presentation::seed_from((std::bit_cast<std::uint32_t>(at.x) * 0xC2B2AE35u) ^
                                                                (std::bit_cast<std::uint32_t>(at.y) * 0x27D4EB2Fu) ^
                                                                tick);
        game.impact_clusters.push_back(impact_vfx::spawn(graph, at, spray, BLOOD_SPRAY, seed, game.sun_dir, mask));
        // A head hit adds sparks to the blood. The changed seed keeps the two clusters from
        // starting out with the same one.
        if (head_hit)
            game.impact_clusters.push_back(
                impact_vfx::spawn(graph, at, spray, HEAD_HIT_SPARKS, seed ^ 0xA5A55A5Au, game.sun_dir, mask));
    }
    game.pending_blood_vfx.clear();
}

void drop_bullet_impacts(game_struct::Game& game) {
    // The scenario log counts hits by surface whether or not they are drawn.
    if (game.test_player)
        for (const auto& [at, delay, material, normal] : game.pending_impact_particles)
            record_event(*game.test_player,
                         test_event::SurfaceImpact{std::string(game::surface_material::tag_name(material))});
    game.pending_impact_particles.clear();
    game.pending_blood_vfx.clear();
}

}  // namespace client::bullet_impacts
