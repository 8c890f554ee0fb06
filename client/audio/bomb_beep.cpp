/*
 * Turns one short beep sample into a complete countdown track and keeps one 3D sound node playing
 * it while the bomb is planted. A fixed-step walk over the fuse yields beep times and pitches, the
 * renderer mixes the source in at those places, and the result becomes a sound buffer kept in the
 * game record. The per-frame update starts the node at the offset matching the bomb timer, then
 * steers its gain and low-pass by occlusion. The flashing light runs on a separate phase with the
 * same rate formula, so a schedule change has to be made in both places.
 */
#include "client/audio/bomb_beep.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "client/audio/audio_gains.hpp"
#include "client/audio/occlusion.hpp"
#include "client/audio/spawning.hpp"
#include "client/core/game_struct.hpp"
#include "engine/scene/light/point_light.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace client::bomb_beep {

namespace {

constexpr float RENDER_STEP = 0.0001f;
constexpr float TRACK_RADIUS = 8.0f;
constexpr float TRACK_MAX_DISTANCE = 500.0f;
constexpr float TRACK_ROLLOFF = 0.35f;

// The walk over the fuse in steps of 0.0001 s; M is k × step, not a running
// sum (a sum drifts the last beep by 0.07 s).
template <class F>
void walk_schedule(F&& on_beep) {
    // Starting at 1 makes the very first step cross the threshold, so a beep falls at 0 s. The
    // phase then gains one per beep interval, which shrinks from about 1 s at a full fuse (n = 1)
    // to about 0.15 s at its end (n = 0).
    float a = 1.0f;
    for (std::uint32_t k = 0;; ++k) {
        const float m = float(k) * RENDER_STEP;
        if (!(m < FUSE_SECONDS)) break;
        const float n = std::clamp((FUSE_SECONDS - m) / FUSE_SECONDS, 0.0f, 1.0f);
        a += RENDER_STEP / (0.85f * n + 0.15f);
        if (a >= 1.0f) {
            // Subtracting 1 instead of zeroing keeps the small overshoot, so the spacing does not
            // lose a fraction of a step at each beep. Halfway through the fuse n is 0.5 and the
            // pitch is 1 + 0.3 × 0.25 = 1.075; it comes close to 1.3 at the end.
            a -= 1.0f;
            on_beep(Beep{m, 1.0f + 0.3f * (1.0f - n) * (1.0f - n)});
        }
    }
}

glm::vec3 listener_position(const quarn::Scene& scene) {
    return scene.graph.sound_context().state()->listener.position;
}

}  // namespace

std::vector<Beep> beep_schedule() {
    std::vector<Beep> out;
    walk_schedule([&](Beep b) { out.push_back(b); });
    return out;
}

std::vector<float> render_bomb_beep_track(std::span<const float> source, std::size_t rate) {
    const std::size_t n = source.size();
    // The extra n samples leave room for a beep that starts just before the fuse ends: the pitch
    // is at least 1, so no beep outlasts the source.
    const std::size_t total = n + std::size_t(std::ceil(double(FUSE_SECONDS) * double(rate)));
    std::vector<float> out(total, 0.0f);
    walk_schedule([&](Beep b) {
        const std::size_t s0 = std::size_t(std::floor(double(b.at) * double(rate)));
        for (std::size_t i = 0;; ++i) {
            const double x = double(i) * double(b.pitch);
            const std::size_t q = std::size_t(std::floor(x));
            const float f = float(x - double(q));
            // Interpolation needs a right neighbour, so a beep stops at the last source sample,
            // and a source of one sample or none gives silence. With pitch 1.075, output sample 2
            // reads position 2.15: 0.85 of source[2] plus 0.15 of source[3].
            if (q + 1 >= n || s0 + i >= total) break;
            float& o = out[s0 + i];
            o = std::clamp(o + (1.0f - f) * source[q] + f * source[q + 1], -1.0f, 1.0f);
        }
    });
    return out;
}

quarn_sound::SoundBufferResource build_bomb_beep_track(quarn::ResourceHub& resources) {
    const auto beep = resources.request<quarn_sound::SoundBuffer>(std::string(BEEP_PATH));
    beep.wait();
    if (auto error = beep.load_error())
        quarn::invariant_failed("bomb beep track: failed to load {}: {}", BEEP_PATH, error->text());
    std::vector<float> samples;
    std::size_t rate = 0;
    {
        auto data = beep.data();
        if (data->streaming())
            quarn::invariant_failed("bomb beep track: {} loaded as streaming buffer, expected generic", BEEP_PATH);
        const auto& generic = data->generic();
        if (generic.channel_count != 1)
            quarn::invariant_failed("bomb beep track: {} must be mono (the asset build enforces mono for every sound "
                                    "file)",
                                    BEEP_PATH);
        if (generic.samples.empty())
            quarn::invariant_failed("bomb beep track: {} decoded to zero samples", BEEP_PATH);
        // Copied out so that the long render, which runs after this block, does not hold on to the
        // loaded buffer's data.
        samples = generic.samples;
        rate = generic.sample_rate;
    }
    auto track = quarn_sound::new_generic(
        quarn_sound::DataSource::raw(rate, 1, render_bomb_beep_track(samples, rate)));
    if (!track) quarn::invariant_failed("bomb beep track: raw buffer rejected: {}", track.error().debug_text());
    return std::move(*track);
}

NodeHandle spawn_3d_track(quarn::Scene& scene, quarn_sound::SoundBufferResource buffer, float gain,
                          glm::vec3 position, float start) {
    if (!std::isfinite(gain))
        quarn::invariant_failed("audio: spawn_3d_track.gain = {} (non-finite f32 reaching audio engine — would poison "
                                "filter / envelope state and pin the bus to silence)",
                                gain);
    // NaN compares false with both bounds, which is why the finite test comes first. Values up to
    // 4 are accepted but count as 1 at most: 1.5 becomes 1.0 before the volume scale and the
    // occlusion gain apply.
    if (gain < 0.0f || gain > 4.0f)
        quarn::invariant_failed(
            "audio: spawn_3d_track.gain = {} out of range [0, 4] (negative inverts phase, runaway risks clipping)",
            gain);
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
        quarn::invariant_failed("audio: spawn_3d_track position non-finite: Vec3({}, {}, {})", position.x, position.y,
                                position.z);
    if (!std::isfinite(start) || start < 0.0f)
        quarn::invariant_failed("audio: spawn_3d_track start_time invalid: {}", start);

    const float g = std::min(gain, 1.0f) * volume_scales().combat;
    const auto occ = audio::occlusion::compute_occlusion_params(scene, listener_position(scene), position, false);
    return quarn::sound::SoundBuilder(quarn::BaseBuilder().with_local_transform(
                                          quarn::TransformBuilder().with_local_position(position).build()))
        .with_buffer(std::move(buffer))
        .with_status(quarn::sound::Status::Playing)
        .with_playback_time(start)
        .with_gain(g * occ.gain)
        .with_radius(TRACK_RADIUS)
        .with_max_distance(TRACK_MAX_DISTANCE)
        .with_rolloff_factor(TRACK_ROLLOFF)
        .with_lowpass_cutoff_hz(occ.cutoff_hz)
        .with_reverb_send(0.0f)
        .with_audio_bus(std::string(audio::GAMEPLAY_BUS))
        .build(scene.graph);
}

void refresh_3d_track(quarn::Scene& scene, NodeHandle node, float gain, float cutoff) {
    auto* sound = scene.graph[node].cast<quarn::sound::Sound>();
    if (!sound) quarn::invariant_failed("refresh_3d_track: handle is not a Sound node");
    sound->set_gain(gain);
    sound->set_lowpass_cutoff_hz(std::max(cutoff, 0.0f));
}

}  // namespace client::bomb_beep

namespace client::game_struct {

using namespace client::bomb_beep;

void Game::update_bomb_beep(quarn::Scene& scene, float dt, quarn::ResourceHub& resources) {
    auto& graph = scene.graph;
    // This branch runs on every update without a planted bomb, so the node may already be gone.
    // The rendered track is left in place for the next plant.
    if (!bomb_state.planted) {
        if (graph.try_get(bomb_beep_source)) graph.remove_node(bomb_beep_source);
        bomb_beep_source = {};
        bomb_beep_phase = 1.0f;
        bomb_beep_elapsed = 0.0f;
        return;
    }
    // Counted down before the node is looked up, and held at 0, because the start offset further
    // down is derived from it.
    bomb_state.timer = std::max(bomb_state.timer - dt, 0.0f);

    bomb_beacon_phase = std::max(bomb_beacon_phase - dt / BEACON_DECAY, 0.0f);
    if (auto* node = graph.try_get(bomb_beacon_light))
        if (auto* light = node->cast<quarn::PointLight>()) light->base_light.intensity.set(0.5f + 4.0f * bomb_beacon_phase);

    const float g = audio_gains::audio_gain(BEEP_STEM);
    if (auto* node = graph.try_get(bomb_beep_source)) {
        const glm::vec3 at = node->base().global_position();
        const glm::vec3 listener = graph.sound_context().state()->listener.position;
        const auto occ = audio::occlusion::compute_occlusion_params(scene, listener, at, false);
        const float target_gain = std::min(g, 1.0f) * volume_scales().combat * occ.gain;
        // An exponential step, so the smoothing speed does not depend on the frame length. At dt =
        // 1/60 s, k is 1 − exp(−0.833), about 0.57: over half of the gap closes in one frame.
        const float k = 1.0f - std::exp(-dt / OCCLUSION_TAU);
        const auto smooth = [k](std::optional<float>& stored, float target) {
            stored = stored ? *stored + (target - *stored) * k : target;
            return *stored;
        };
        const float gain = smooth(bomb_beep_occ_gain, target_gain);
        const float cutoff = smooth(bomb_beep_occ_cutoff, occ.cutoff_hz);
        refresh_3d_track(scene, bomb_beep_source, gain, cutoff);
    } else {
        if (!bomb_beep_track) bomb_beep_track = build_bomb_beep_track(resources);
        // A timer at 20 s starts the track at 15 s, so a node that vanished during the countdown
        // is replaced at the place the fuse has reached.
        const float start = std::clamp(FUSE_SECONDS - bomb_state.timer, 0.0f, FUSE_SECONDS);
        bomb_beep_elapsed = start;
        bomb_beep_phase = 1.0f;
        bomb_beep_source = spawn_3d_track(scene, *bomb_beep_track, g, bomb_state.position, start);
        // Emptied so that the first refresh of this node takes its targets at once instead of
        // gliding from the previous node's values.
        bomb_beep_occ_gain.reset();
        bomb_beep_occ_cutoff.reset();
    }

    bomb_beep_elapsed += dt;
    const float left = std::clamp(FUSE_SECONDS - bomb_beep_elapsed, 0.0f, FUSE_SECONDS);
    bomb_beep_phase += dt / ((left / FUSE_SECONDS) * 0.85f + 0.15f);
    if (bomb_beep_phase >= 1.0f) {
        bomb_beep_phase -= 1.0f;
        // The light is written earlier in this function, so the flash shows on the next update,
        // already decayed once: with dt = 1/60 s the phase is then about 0.89 and the intensity
        // about 4.06.
        bomb_beacon_phase = 1.0f;
    }
}

}  // namespace client::game_struct
