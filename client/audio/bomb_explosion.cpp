// The planted bomb going off: one loud positional sound with its wall
// reflections, and its whole visible aftermath started at once.
#include <numbers>

#include "client/audio/audio_gains.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "client/audio/early_reflections.hpp"
#include "client/effects/particle_burst.hpp"
#include "client/util/math_constants.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/material/material.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::game_struct {

namespace {

// The gain lookup derives its key from this path through stem_of, so renaming the sound file also
// changes which table entry is used.
constexpr std::string_view EXPLODE_PATH = "data/sounds/bomb/c4_explode1.ogg";

using particle_burst::Burst;
using particle_burst::gradient;

NodeHandle particle_burst_at(quarn::Scene& scene, std::string_view name, glm::vec3 at,
                             const quarn::MaterialResource& material, glm::vec3 acceleration,
                             quarn::ColorGradient colours, const Burst& burst) {
    return particle_burst::build(scene.graph, name, at, material, acceleration, std::move(colours), burst);
}

}  // namespace

void Game::spawn_bomb_explosion(quarn::Scene& scene, quarn::ResourceHub& hub, glm::vec3 p) {
    using quarn::Color;
    // The sound, twice the table gain and unclamped; the cull may drop it,
    // the reflections and visuals go on regardless.
    const auto buffer = hub.request<quarn_sound::SoundBuffer>(std::string(EXPLODE_PATH));
    // The reflections receive this doubled gain too, so their loudness follows the direct sound: a
    // table gain of 0.8 sends 1.6 to both calls.
    const float gain = 2.0f * audio_gains::audio_gain(audio::stem_of(EXPLODE_PATH));
    audio::spawn_3d(scene, sound_tracker, SoundClass::BombExplode, buffer, p, gain, 1.0);
    const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
    early_reflections::schedule_for_source(scheduled_audio, scene, surface_colliders, p, listener,
                                           services.clock->now(), buffer, gain, "bomb-er");

    spawn_char_patch_below(scene, p, 2.4f, Color::rgba(22, 16, 12, 235));
    spawn_blast_radius_indicator_curved(scene, p, 25.0f, 0.5f, glm::vec3(1.0f, 0.35f, 0.05f), "BombBlastShell",
                                        BlastCurve::BombShockWave);

    const auto material = particle_burst::puff_material();
    // The last gradient key has alpha 0, as in the shock burst below, so particles fade out
    // instead of popping. The fireball starts 1 unit above the bomb and accelerates upwards, while
    // the shock burst starts at the bomb itself and is pulled down at 9.81.
    const NodeHandle fireball = particle_burst_at(
        scene, "BombFireball", p + glm::vec3(0.0f, 1.0f, 0.0f), material, glm::vec3(0.0f, 1.5f, 0.0f),
        gradient({{0.0f, Color::rgba(255, 255, 200, 255)},
                  {0.1f, Color::rgba(255, 180, 50, 255)},
                  {0.4f, Color::rgba(180, 50, 20, 220)},
                  {0.7f, Color::rgba(40, 40, 40, 180)},
                  {1.0f, Color::rgba(20, 20, 20, 0)}}),
        Burst{600, 48000, {0.8f, 1.6f}, {3.0f, 5.0f}, {2.5f, 4.0f}, {-18.0f, 18.0f}, {3.0f, 14.0f},
              {-18.0f, 18.0f}, {-0.5f, 0.5f}, {0.0f, 2.0f * PI}, 4.0f});
    const NodeHandle shock = particle_burst_at(
        scene, "BombShockwave", p, material, glm::vec3(0.0f, -9.81f, 0.0f),
        gradient({{0.0f, Color::rgba(200, 200, 200, 150)}, {1.0f, Color::rgba(100, 100, 100, 0)}}),
        Burst{260, 20800, {0.7f, 1.2f}, {1.8f, 3.2f}, {0.0005f, 0.001f}, {-22.0f, 22.0f}, {0.0f, 1.5f},
              {-22.0f, 22.0f}, {-0.02f, 0.02f}, {-PI, PI}, 3.0f});

    SmokeVolume smoke = build_smoke_volume(scene, p + glm::vec3(0.0f, 1.2f, 0.0f), 12.5f, Color::rgb(55, 50, 45),
                                           Color::rgb(30, 28, 26), 1500);
    SmokeCloud cloud;
    // The two bursts join the smoke's nodes, so a single entry in smoke_clouds holds the handles
    // of all three particle effects and their shared lifetime. A node left out here would not be
    // reachable through that entry.
    cloud.nodes = {fireball, shock};
    cloud.nodes.insert(cloud.nodes.end(), smoke.nodes.begin(), smoke.nodes.end());
    // Rotors and fade materials are moved out of the smoke volume, so it must not be read for them
    // after this point.
    cloud.rotors = std::move(smoke.rotors);
    cloud.fade_materials = std::move(smoke.fade_materials);
    // The cloud is centred on the bomb itself, not on the raised point where the smoke volume was
    // built.
    cloud.position = p;
    cloud.lifetime = 8.0f;
    cloud.age = 0.0f;
    // Equal to the lifetime, so the bloom spans the whole life of the cloud; the alpha fade starts
    // at age 3 and has the remaining 5 to run. Changing the lifetime alone would break both
    // relations.
    cloud.bloom_duration = 8.0f;
    cloud.bloom_start_scale = 0.0f;
    cloud.overlay_radius = 12.5f;
    cloud.final_scale = 2.5f;
    cloud.fade_alpha_start_age = 3.0f;
    cloud.is_smoke_wall = false;
    cloud.overlay_tint = Color::rgba(18, 18, 18, 255);
    smoke_clouds.push_back(std::move(cloud));
}

}  // namespace client::game_struct
