/*
 * Turns a sound class, a buffer and a gain into a playing sound node on the Gameplay bus. play_2d
 * and play_3d find the buffer and its table gain from a path and hand them to spawn_2d and
 * spawn_3d. The spawn functions limit the gain by class, build the node and then register its
 * handle with the tracker. Positional sounds also take a gain factor and a low-pass cutoff from
 * the occlusion between listener and source, worked out once at the start.
 */
#include "client/audio/spawning.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "client/audio/audio_gains.hpp"
#include "client/audio/occlusion.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::audio {

namespace {

constexpr float MAX_GAIN = 4.0f;
// About -60 dB, as 20 * log10(0.001) = -60.
constexpr float INAUDIBLE = 0.001f;

// The finite test has to come first: both range comparisons are false for NaN, so it would pass as
// a good gain.
void check_gain(std::string_view name, float gain) {
    if (!std::isfinite(gain))
        quarn::invariant_failed("audio: {} = {} (non-finite f32 reaching audio engine — would poison filter / envelope "
                                "state and pin the bus to silence)",
                                name, gain);
    if (gain < 0.0f || gain > MAX_GAIN)
        quarn::invariant_failed("audio: {} = {} out of range [0, 4] (negative inverts phase, runaway risks clipping)",
                                name, gain);
}

void check_position(std::string_view operation, glm::vec3 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        quarn::invariant_failed("audio: {} position non-finite: Vec3({}, {}, {})", operation, p.x, p.y, p.z);
}

glm::vec3 listener_position(const quarn::Scene& scene) {
    return scene.graph.sound_context().state()->listener.position;
}

bool is_flyby(SoundClass c) { return c == SoundClass::FlybyCrack || c == SoundClass::FlybyWhiz; }

// Shared by one-shots and loops. Play-once and looping are set as opposites from the one flag, so
// a node is either left to finish or runs until it is stopped.
NodeHandle add_positional(quarn::Scene& scene, const SoundClassConfig& cfg, quarn_sound::SoundBufferResource buffer,
                          glm::vec3 position, float gain, double pitch, float cutoff_hz, bool looping) {
    return quarn::sound::SoundBuilder(
               quarn::BaseBuilder().with_local_transform(
                   quarn::TransformBuilder().with_local_position(position).build()))
        .with_buffer(std::move(buffer))
        .with_status(quarn::sound::Status::Playing)
        .with_play_once(!looping)
        .with_looping(looping)
        .with_gain(gain)
        .with_panning(0.0f)
        .with_pitch(pitch)
        .with_radius(cfg.radius)
        .with_max_distance(cfg.max_distance)
        .with_rolloff_factor(cfg.rolloff)
        .with_lowpass_cutoff_hz(cutoff_hz)
        .with_reverb_send(send_amount(cfg.reverb_send))
        .with_spatial_blend(1.0f)
        .with_playback_time(0.0f)
        .with_audio_bus(std::string(GAMEPLAY_BUS))
        .build(scene.graph);
}

}  // namespace

// "data/sounds/weapons/rifle_b-2.ogg" becomes "rifle_b-2". The result is a view into path, so it
// is valid only as long as the caller's text is.
std::string_view stem_of(std::string_view path) {
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    if (path.size() >= 4 && path.ends_with(".ogg")) path.remove_suffix(4);
    return path;
}

float class_gain(SoundClass c, float gain) {
    // Decibels to a linear factor: a cap of -6 dB is about 0.5, so a gain of 0.8 comes out as 0.5
    // times the volume scale. The scale is applied after the cap, so it still acts on a sound that
    // has hit its ceiling.
    const float cap = std::pow(10.0f, config(c).gain_cap_db / 20.0f);
    return std::min(gain, cap) * volume_scale(c);
}

NodeHandle spawn_2d(quarn::Scene& scene, SoundTracker& tracker, SoundClass c, quarn_sound::SoundBufferResource buffer,
                    float gain) {
    // Tests the gain as the caller gave it, before the class cap could hide a value that is too
    // large.
    check_gain("spawn_2d.gain", gain);
    const float g = class_gain(c, gain);
    const NodeHandle h = quarn::sound::SoundBuilder(quarn::BaseBuilder())
                             .with_buffer(std::move(buffer))
                             .with_status(quarn::sound::Status::Playing)
                             .with_play_once(true)
                             .with_looping(false)
                             .with_gain(g)
                             .with_panning(0.0f)
                             .with_pitch(1.0)
                             .with_spatial_blend(0.0f)
                             .with_reverb_send(send_amount(config(c).reverb_send))
                             .with_audio_bus(std::string(GAMEPLAY_BUS))
                             .build(scene.graph);
    tracker.register_sound(scene, c, h);
    return h;
}

void spawn_3d(quarn::Scene& scene, SoundTracker& tracker, SoundClass c, quarn_sound::SoundBufferResource buffer,
              glm::vec3 position, float gain, double pitch) {
    check_gain("spawn_3d.gain", gain);
    // A NaN position would slip through the cull below: audible would be NaN too, and NaN <
    // INAUDIBLE is false.
    check_position("spawn_3d", position);
    if (!std::isfinite(pitch) || !(pitch > 0.0))
        quarn::invariant_failed("audio: spawn_3d pitch non-finite or non-positive: {}", pitch);
    const SoundClassConfig cfg = config(c);
    if (c == SoundClass::Ui)
        quarn::invariant_failed("audio: spawn_3d with 2D-only class {} (radius={}, max_distance={}) — use spawn_2d or "
                                "give the class a spatial config",
                                to_string(c), cfg.radius, cfg.max_distance);
    const float g = class_gain(c, gain);

    const float d = glm::distance(position, listener_position(scene));
    // Nearer than the radius the gain no longer rises, and past max_distance it no longer falls.
    const float clamped = std::min(std::max(d, cfg.radius), cfg.max_distance);
    // Estimates the gain at the listener by inverse distance. With radius 2, rolloff 1, g 1 and a
    // distance of 10 it is 2 / (2 + 8) = 0.2. The small floor prevents a division by zero; a
    // radius of 0 gives 0 and is culled.
    const float audible = cfg.radius * g / std::max(cfg.radius + cfg.rolloff * (clamped - cfg.radius), 0.000001f);
    // Comes before the occlusion work, so an unheard sound costs neither that nor a node. Nothing
    // is registered, and the caller is not told. The occlusion gain plays no part in this test.
    if (audible < INAUDIBLE) return;

    const occlusion::OcclusionParams occ =
        occlusion::compute_occlusion_params(scene, listener_position(scene), position, is_flyby(c));
    const NodeHandle h = add_positional(scene, cfg, std::move(buffer), position, g * occ.gain, pitch, occ.cutoff_hz,
                                        false);
    tracker.register_sound(scene, c, h);
}

// Unlike spawn_3d, a loop gets its node at any distance, so the returned handle refers to a built
// node even when the listener is far off. Pitch is fixed at 1, and occlusion is computed as for a
// non-flyby sound whatever the class.
NodeHandle spawn_3d_loop(quarn::Scene& scene, SoundTracker& tracker, SoundClass c,
                         quarn_sound::SoundBufferResource buffer, glm::vec3 position, float gain) {
    check_position("spawn_3d_loop", position);
    const SoundClassConfig cfg = config(c);
    const float g = class_gain(c, gain);
    const occlusion::OcclusionParams occ =
        occlusion::compute_occlusion_params(scene, listener_position(scene), position, false);
    const NodeHandle h = add_positional(scene, cfg, std::move(buffer), position, g * occ.gain, 1.0, occ.cutoff_hz,
                                        true);
    tracker.register_sound(scene, c, h);
    return h;
}

NodeHandle play_2d(quarn::Scene& scene, SoundTracker& tracker, quarn::ResourceHub& resources, SoundClass c,
                   std::string_view path) {
    auto buffer = resources.request<quarn_sound::SoundBuffer>(std::string(path));
    // The table is asked by stem alone, so files of the same name in different folders share one
    // gain.
    const float gain = audio_gains::audio_gain(stem_of(path));
    return spawn_2d(scene, tracker, c, std::move(buffer), gain);
}

// Returns no handle, because spawn_3d may decide not to start the sound.
void play_3d(quarn::Scene& scene, SoundTracker& tracker, quarn::ResourceHub& resources, SoundClass c,
             std::string_view path, glm::vec3 position) {
    auto buffer = resources.request<quarn_sound::SoundBuffer>(std::string(path));
    const float gain = audio_gains::audio_gain(stem_of(path));
    spawn_3d(scene, tracker, c, std::move(buffer), position, gain, 1.0);
}

}  // namespace client::audio
