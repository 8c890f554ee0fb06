// The developer spatial-audio probe: test shots around the listener, layer
// after layer (dry, dry with reverb, reverb alone, occlusion near and far,
// everything), armed by its test scenario or by F9.
#include <array>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "client/audio/occlusion.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {

constexpr std::string_view LOG_SPATIAL_AUDIO_PROBE = "client::spatial_audio_probe";
// Pause between two test shots of one layer.
constexpr float BEACON_SECONDS = 1.3f;

// One step of the probe. reverb_mul goes to the global reverb scale, dry_gain to the Gameplay bus
// and occ_bypass to the occlusion switch.
struct Layer {
    std::string_view label;
    float reverb_mul;
    float dry_gain;
    bool occ_bypass;
};
// p.mode is the index into this table, so the rows must stay in the order of the ProbeMode values.
constexpr std::array<Layer, 5> LAYERS = {{
    {"DIRECT ONLY (dry HRTF)", 0.0f, 1.0f, true},
    {"DIRECT + REVERB", 1.0f, 1.0f, true},
    {"REVERB ONLY (bus soloed)", 2.5f, 0.03f, true},
    {"OCCLUSION (near vs far)", 0.0f, 1.0f, false},
    {"ALL LAYERS", 1.0f, 1.0f, false},
}};
// Must keep the order of dirs in run_spatial_audio_probe; p.dir_index picks from both, and a
// mismatch would log the wrong direction.
constexpr std::array<std::string_view, 6> DIRECTIONS = {"RIGHT", "LEFT", "FRONT", "BACK", "UP", "DOWN"};

}  // namespace

void Game::run_spatial_audio_probe(quarn::Scene& scene, float dt, quarn::ResourceHub& resources) {
    // The started flag lets the scenario arm the probe once; without it each frame would reset the
    // probe and its elapsed time.
    if (config.test_scenario == std::optional<std::string>("spatial_audio_test") && !spatial_probe_started) {
        spatial_probe_started = true;
        spatial_audio_probe = SpatialAudioProbe{};
        quarn::log::info("client::game_camera", "SPATIAL_AUDIO probe armed for spatial_audio_test scenario");
    }
    if (!spatial_audio_probe) return;
    SpatialAudioProbe& p = *spatial_audio_probe;
    p.elapsed += dt;
    if (p.elapsed < p.warmup) {
        p.status = "SPATIAL AUDIO PROBE  |  moving into room\u2026";
        return;
    }
    const Layer& layer = LAYERS[std::size_t(p.mode)];
    // The layer's three settings are written on each frame after warmup, not only when a shot
    // fires, so they hold between shots too.
    volume_scales().reverb = std::max(layer.reverb_mul, 0.0f);
    {
        // The block ends the life of state before state() is asked for again for the listener
        // position.
        auto state = scene.graph.sound_context().state();
        for (auto [h, bus] : state->bus_graph.buses.pairs())
            if (bus.name == audio::GAMEPLAY_BUS) bus.gain = layer.dry_gain;
    }
    audio::occlusion::occ_bypass = layer.occ_bypass;

    p.beacon_timer += dt;
    if (p.beacon_timer < BEACON_SECONDS) return;
    // The camera's own axes; its right is look × up, as the listener's.
    glm::vec3 look(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
    if (const quarn::Node* cam = scene.graph.try_get(camera)) {
        const glm::mat4& m = cam->base().global_transform();
        look = glm::vec3(m[2]);
        up = glm::vec3(m[1]);
    }
    // Look (0,0,1) and up (0,1,0) give (-1,0,0). Parallel or zero axes give a length near 0, and
    // the fixed X axis then stands in to avoid a division by zero.
    glm::vec3 side = glm::cross(look, up);
    const float len = glm::length(side);
    side = len > 1e-6f ? side / len : glm::vec3(1.0f, 0.0f, 0.0f);
    const std::array<glm::vec3, 6> dirs = {side, -side, look, -look, up, -up};

    const bool occlusion = p.mode == ProbeMode::Occlusion;
    // In the occlusion layer each direction is heard twice, first at 5 and then at 25, so the two
    // can be compared.
    const float distance = occlusion && p.far_phase ? 25.0f : 5.0f;
    const std::string_view suffix = occlusion ? (p.far_phase ? " FAR" : " NEAR") : "";
    const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
    const glm::vec3 at = listener + dirs[p.dir_index] * distance;
    audio::play_3d(scene, sound_tracker, resources, SoundClass::RemoteGunshot, "data/sounds/weapons/rifle_b-2.ogg", at);
    quarn::log::info(LOG_SPATIAL_AUDIO_PROBE,
                     "SPATIAL_AUDIO mode=\"{}\" dir={}{} dist={:.1f} pos=({:.2f},{:.2f},{:.2f}) reverb_mul={:.2f} "
                     "dry_gain={:.2f} occ_bypass={}",
                     layer.label, DIRECTIONS[p.dir_index], suffix, distance, at.x, at.y, at.z, layer.reverb_mul,
                     layer.dry_gain, layer.occ_bypass);
    p.status = fmt::format("SPATIAL AUDIO  |  {}  |  dir: {}{}{}", layer.label, DIRECTIONS[p.dir_index], suffix,
                           p.manual ? "   [MANUAL \u2014 press 0 to auto-cycle]" : "   [1-5 pick layer]");

    p.beacons_fired += 1;
    // The direction moves on only after the far shot; in the other layers far_phase stays false
    // and it moves on with each shot.
    if (occlusion && !p.far_phase) {
        p.far_phase = true;
    } else {
        p.far_phase = false;
        p.dir_index = (p.dir_index + 1) % 6;
    }
    // Six directions, doubled by the near and far shots of the occlusion layer. A manual choice
    // keeps the layer for as long as it is set, while beacons_fired goes on growing, hence the >=
    // below.
    const std::size_t count = occlusion ? 12 : 6;
    if (!p.manual && p.beacons_fired >= count) {
        p.mode = ProbeMode((std::size_t(p.mode) + 1) % 5);
        p.beacons_fired = 0;
        p.dir_index = 0;
        p.far_phase = false;
        // The timer starts full, so the new layer's first shot comes on the next frame instead of
        // after another pause.
        p.beacon_timer = BEACON_SECONDS;
    } else {
        p.beacon_timer = 0.0f;
    }
}

}  // namespace client::game_struct
