// The client's once-a-frame pass over its audio environment, in a fixed
// order: room and reverb, ringing and wind, bus gains, voice, ambience,
// reflection-probe weights, the loops, the master drive, the volume cells,
// the no-sound mute and the once-a-second diagnostics.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include "client/audio/ambient_sounds.hpp"
#include "client/audio/audio_assert.hpp"
#include "client/audio/audio_gains.hpp"
#include "client/audio/reverb.hpp"
#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/decoder/data_source.hpp"
#include "sound/effects/effect.hpp"

namespace client::game_struct {

namespace {

// Turns the state of the player heard through, the listener's position and the volume settings
// into bus gains, loop gains and probe weights, once a frame. The accumulators are advanced first,
// because the bus gains and the ringing and wind loops read their smoothed values later in the
// same pass. Sound state is taken from the scene's sound context in short scopes, and both loops
// are created on first use and afterwards changed by gain alone. HdriProbeSystem::tick, called
// from the same pass, eases the probe weights and leaves the scene with at most two probes and a
// blend.
constexpr std::string_view LOG_GAME_REVERB = "client::audio";
constexpr std::size_t POOL_WARN = 128;
constexpr std::size_t POOL_STOP = 256;

using audio::audio_assert_finite;

quarn_sound::LimiterEffect* root_limiter(quarn_sound::AudioBusGraph& graph) {
    quarn_sound::AudioBus* root = graph.bus(graph.root);
    if (!root) quarn::invariant_failed("audio: the root bus must exist (root = {})", graph.root.index);
    // The limiter is recognised only as the first effect of the root bus. With another effect in
    // front this returns null, and the callers then skip the drive and the meter. The pointer
    // leads into the graph, so use it while the state it came from is still held.
    if (root->effects.empty()) return nullptr;
    return std::get_if<quarn_sound::LimiterEffect>(&root->effects.front().kind);
}

// The loop starts at gain 0 and without spatial blend, so it makes no sound until set_node_gain
// raises it, and its loudness does not depend on a position.
quarn::PoolHandle<quarn::Node> add_loop(quarn::Scene& scene, quarn_sound::SoundBufferResource buffer) {
    return quarn::sound::SoundBuilder(quarn::BaseBuilder())
        .with_buffer(std::move(buffer))
        .with_status(quarn::sound::Status::Playing)
        .with_looping(true)
        .with_play_once(false)
        .with_gain(0.0f)
        .with_spatial_blend(0.0f)
        .with_audio_bus("Primary")
        .build(scene.graph);
}

void set_node_gain(quarn::Scene& scene, quarn::PoolHandle<quarn::Node> h, float gain) {
    // A handle whose node is gone, or whose node is no Sound, is passed over silently.
    if (quarn::Node* node = scene.graph.try_get(h))
        if (auto* s = node->cast<quarn::sound::Sound>()) s->set_gain(gain);
}

}  // namespace

std::optional<PlayerId> Game::audio_listener_player() const {
    // In free roam nobody is heard through, so the ringing level and the speed both fall to 0. The
    // death camera still counts as the local player.
    switch (spectator_mode) {
        case SpectatorMode::FreeRoam: return std::nullopt;
        case SpectatorMode::FollowPlayer: return spectated_player_id;
        case SpectatorMode::None:
        case SpectatorMode::DeathCam: return my_player_id;
    }
    return std::nullopt;
}

void apply_primary_gain(quarn::Scene& scene, float master_volume) {
    // A volume of 1 drives the limiter at 1.5 and a volume of 0.5 at 0.75; negative volumes count
    // as 0. std::max with the volume as its first argument lets NaN through, so the check below
    // gets to see it.
    const float g = std::max(master_volume, 0.0f) * 1.5f;
    audio_assert_finite("apply_primary_gain.gain", g);
    auto state = scene.graph.sound_context().state();
    // The master volume acts on the limiter's input and leaves the root bus gain alone. Without a
    // limiter at the front of the root bus it has no effect.
    if (auto* limiter = root_limiter(state->bus_graph)) limiter->input_gain_lin = std::max(g, 0.0f);
}

void Game::update_voice_hud(quarn::UiContext& ui) {
    if (voice_speakers_panel.is_none()) {
        quarn::log::trace("client::ui::hud", "[voice] HUD not ready (widget handle is NONE)");
        return;
    }
    const std::vector<PlayerId> speakers = voice_decoder.active_team_speakers(services.clock->now());
    if (!speakers.empty()) {
        // The last list is kept only to log changes; the panel below is refreshed on each call,
        // whether or not the speakers changed.
        if (speakers != voice_hud_last_active) {
            quarn::log::info("client::ui::hud", "[voice] HUD: active speakers = [{}]", fmt::join(speakers, ", "));
            voice_hud_last_active = speakers;
        }
    } else if (!voice_hud_last_active.empty()) {
        quarn::log::info("client::ui::hud", "[voice] HUD: no active speakers");
        voice_hud_last_active.clear();
    }
    game_hud::refresh_voice_speaker_panel(*this, ui, speakers);
}

void Game::update_reverb_and_audio_bus(quarn::Scene& scene, float dt, quarn::UiContext& ui,
                                       quarn::ResourceHub& resources) {
    // 1. Listener.
    bool unheard = false;
    glm::vec3 listener;
    {
        auto state = scene.graph.sound_context().state();
        // Copied out so that the later steps can use the position after the state is let go.
        listener = state->listener.position;
        unheard = state->unheard;
    }
    // 2. Room and reverb; they only shape a signal nobody hears when unheard.
    if (!unheard) audio::reverb::update(room_estimator, scene, camera, surface_colliders, dt);
    // 3. Ringing level and speed of the listener player.
    const std::optional<PlayerId> who = audio_listener_player();
    // These zeros stand when there is no listener player or when a followed player is not in
    // remote_players, and the accumulators then settle towards silence. A dead player keeps the
    // ringing level but counts as standing still.
    float level = 0.0f, speed = 0.0f;
    if (who) {
        if (who == my_player_id) {
            level = local_tinnitus_level;
            if (player.state.is_alive) speed = glm::length(glm::vec3(player.state.velocity));
        } else if (const auto it = remote_players.find(*who); it != remote_players.end()) {
            level = it->second.tinnitus_level;
            if (it->second.is_alive) speed = glm::length(glm::vec3(it->second.velocity));
        }
    }
    // The level has to be set before the tick and the wind updated before apply, which takes the
    // smoothed speed. In another order the buses would lag a frame behind.
    tinnitus_accumulator.set_level(level);
    tinnitus_accumulator.tick(dt);
    wind_accumulator.update(speed, dt);
    // 4. Bus gains and the game low-pass.
    const TinnitusAccumulator::Applied applied = tinnitus_accumulator.apply(wind_accumulator.smoothed_speed);
    {
        auto state = scene.graph.sound_context().state();
        // Buses are found by name, so renaming one in the graph leaves its gain untouched by this
        // step without any error.
        for (auto [bus_handle, bus] : state->bus_graph.buses.pairs()) {
            if (bus.name == "Gameplay") {
                bus.gain = applied.gameplay_gain;
                if (!bus.effects.empty())
                    if (auto* lp = std::get_if<quarn_sound::LowPassFilterEffect>(&bus.effects.front().kind);
                        lp && lp->cutoff_frequency_hz != applied.cutoff_hz) {
                        // The same cutoff gives the same coefficients.
                        lp->cutoff_frequency_hz = applied.cutoff_hz;
                        // The coefficients follow the cutoff only through this call, so a new
                        // cutoff needs it; an unchanged one skips the work.
                        lp->retune();
                    }
            } else if (bus.name == "Ambient") {
                bus.gain = applied.ambient_gain;
            } else if (bus.name == "Reverb") {
                bus.gain = applied.reverb_gain;
            }
        }
    }
    // 5. Voice playback.
    VoicePumpInputs voice;
    voice.teammate_volume = settings.voice_teammate_volume;
    voice.enemy_volume = settings.voice_enemy_volume;
    voice.auto_level = settings.voice_auto_level;
    voice.target_dbfs = settings.voice_level_target_dbfs;
    voice.halflife_s = settings.voice_level_halflife_s;
    voice.dt = dt;
    // Both maps are passed by address rather than copied, so they must stay unchanged while pump
    // runs.
    voice.peer_client_ids = &peer_client_ids;
    voice.overrides = &settings.voice_player_overrides;
    voice_playback.pump(voice_decoder, scene, voice);
    // 6. Voice speaker panel, set whole from the speakers of the moment,
    // so a window seen again shows them on its next frame.
    if (!unseen_window) update_voice_hud(ui);
    // 7. Ambient zones.
    if (ambient_sounds && !ambient_sounds->markers.empty())
        ambient_sounds::tick(*ambient_sounds, scene, listener, dt,
                             test_player ? &test_player->max_ambient_gain_per_stem : nullptr);
    // 8. Reflection-probe weights.
    // Only the picture reads them: unseen they wait, and the first frame
    // seen again eases over the whole wait.
    if (hdri_probes && !hdri_probes->markers.empty()) {
        if (unseen_window)
            hdri_probes->waited += dt;
        else
            hdri_probes->tick(scene, listener, std::exchange(hdri_probes->waited, 0.0f) + dt);
    }
    // 9. Test observations.
    if (test_player) {
        // The maximum is kept over the whole run for later checks, while the last value is
        // overwritten each frame.
        test_player->max_tinnitus_observed = std::max(test_player->max_tinnitus_observed, tinnitus_accumulator.current);
        test_player->last_tinnitus_observed = tinnitus_accumulator.current;
        auto state = scene.graph.sound_context().state();
        if (auto* limiter = root_limiter(state->bus_graph))
            test_player->max_limiter_reduction_db_observed =
                std::max(test_player->max_limiter_reduction_db_observed, limiter->peak_reduction_db_seen);
    }
    // 10. The ringing loop, then the wind loop.
    if (tinnitus_loop_handle.is_none()) {
        // The loop is built only while its handle is none, so code that discards the scene also
        // has to clear the handle. The buffer is kept apart from the handle and serves a rebuilt
        // loop without being computed again.
        if (!tinnitus_loop_buffer) {
            // At 44,100 samples a second this is exactly one second. Sines of 799, 800 and 801 Hz
            // all complete whole cycles in it, so the end meets the start without a click.
            // Changing the length or using a fractional frequency would break that.
            std::vector<float> samples(44'100);
            constexpr double two_pi = 2.0 * std::numbers::pi;
            for (std::size_t k = 0; k < samples.size(); ++k) {
                const double t = double(k) / 44'100.0;
                // The three sines add up to an 800 Hz tone that swells once a second. Its envelope
                // is 0.117 * |1 + 2cos(2πt)|: 0.351 at t = 0, zero at t = 1/3 and 0.117 at t =
                // 0.5, so the sum stays well inside ±1.
                samples[k] = float(0.117 * (std::sin(two_pi * 800.0 * t) + std::sin(two_pi * 801.0 * t) +
                                            std::sin(two_pi * 799.0 * t)));
            }
            auto generic = quarn_sound::GenericBuffer::create(quarn_sound::DataSource::raw(44'100, 1, std::move(samples)));
            if (!generic) quarn::stop("raw buffer construction should not fail");
            tinnitus_loop_buffer =
                quarn_sound::SoundBufferResource::new_embedded(quarn_sound::SoundBuffer(std::move(*generic)));
        }
        tinnitus_loop_handle = add_loop(scene, *tinnitus_loop_buffer);
    }
    // Rescales the part of the level above the threshold to 0..1. With a threshold of 0.2, a level
    // of 0.6 gives 0.4 / 0.8 = 0.5, and anything up to 0.2 gives 0. The threshold must stay below
    // 1 or the division breaks down.
    const float active = std::clamp((tinnitus_accumulator.current - tinnitus_accumulator.threshold) /
                                        (1.0f - tinnitus_accumulator.threshold),
                                    0.0f, 1.0f);
    audio_assert_finite("tinnitus_loop.active", active);
    // An exponent below 1 lifts faint ringing: at a volume scale of 1, an active value of 0.5
    // gives about 0.62 * 0.42 = 0.26 instead of 0.21. The full level gives 0.42.
    const float ring_gain = std::pow(active, 0.7f) * 0.42f * volume_scales().tinnitus;
    audio_assert_finite("tinnitus_loop.gain", ring_gain);
    set_node_gain(scene, tinnitus_loop_handle, ring_gain);

    if (wind_loop_handle.is_none()) {
        if (!wind_loop_buffer)
            wind_loop_buffer = resources.request<quarn_sound::SoundBuffer>("data/sounds/player/fast.ogg");
        wind_loop_handle = add_loop(scene, *wind_loop_buffer);
    }
    // Silent up to a speed of 20 and full from 40 on, with a cubic rise between: 30 gives 0.5
    // cubed, or 0.125, so the wind comes in late and then quickly.
    const float wind_level =
        std::pow(std::clamp((wind_accumulator.smoothed_speed - 20.0f) / 20.0f, 0.0f, 1.0f), 3.0f);
    audio_assert_finite("wind_loop.level", wind_level);
    const float wind_base = audio_gains::audio_gain("fast");
    audio_assert_finite("wind_loop.base_gain", wind_base);
    const float wind_gain = wind_base * std::min(wind_level, 1.0f) * volume_scales().combat;
    audio_assert_finite("wind_loop.gain", wind_gain);
    set_node_gain(scene, wind_loop_handle, wind_gain);
    // 11. Master drive.
    apply_primary_gain(scene, settings.master_volume);
    // 12. Volume scale cells.
    VolumeScales& cells = volume_scales();
    // The cells are written after the loops above have read them, so a changed tinnitus or combat
    // volume reaches those loops on the next frame. Negative settings are stored as 0.
    cells.combat = std::max(settings.combat_volume, 0.0f);
    cells.explosion = std::max(settings.explosion_volume, 0.0f);
    cells.ambience = std::max(settings.ambience_volume, 0.0f);
    cells.movement = std::max(settings.movement_volume, 0.0f);
    cells.ui = std::max(settings.ui_volume, 0.0f);
    cells.tinnitus = std::max(settings.tinnitus_volume, 0.0f);
    cells.reverb = std::max(settings.reverb_volume, 0.0f);
    // 13. No sound.
    if (config.no_sound) {
        // Comes after the bus gains and the master drive and touches only the root gain, so the
        // limiter keeps the drive it was given.
        auto state = scene.graph.sound_context().state();
        if (auto* root = state->bus_graph.bus(state->bus_graph.root)) root->gain = 0.0f;
    }
    // 14. Diagnostics and the leak guard, at most once a second.
    if (bus_dbg_timer >= 1.0f) {
        std::size_t alive = 0;
        {
            auto state = scene.graph.sound_context().state();
            auto& graph = state->bus_graph;
            const quarn_sound::AudioBus* root = graph.bus(graph.root);
            const auto* limiter = root_limiter(graph);
            // A missing root or limiter shows up as nan in the line, which keeps it apart from a
            // real 0.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            std::string line = fmt::format("[BUS-DBG] primary={:.4f} limiter_drive={:.4f} peak_in={:.4f} peak_red={:.2f}dB",
                                           root ? root->gain : nan, limiter ? limiter->input_gain_lin : nan,
                                           limiter ? limiter->peak_input_seen : nan,
                                           limiter ? limiter->peak_reduction_db_seen : nan);
            for (auto [bus_handle, bus] : graph.buses.pairs()) line += fmt::format(" {}={:.4f}", bus.name, bus.gain);
            quarn::log::info(LOG_GAME_REVERB, "{}", line);
            // Counted while the state is held but judged after it is let go, so the warning and
            // the stop run outside that scope.
            alive = state->sources.alive_count();
        }
        if (alive >= POOL_STOP)
            quarn::invariant_failed(
                "audio: sound-source pool reached {} alive sources (cap {}). That means looping sources are leaking — "
                "likely culprits: voice playback speakers not evicting, ambient markers from a previous map not "
                "unloaded on reload, smoke/fire ambient loops outliving their parent effect, or an in-game test cycle "
                "re-spawning loops without removing the prior instance. Investigate by dumping per-bus source counts.",
                alive, POOL_STOP);
        if (alive >= POOL_WARN)
            quarn::log::warn(LOG_GAME_REVERB, "audio: sound-source pool at {} alive sources — past WARN cap {}, leak suspected "
                                     "(panic at {})",
                             alive, POOL_WARN, POOL_STOP);
        // This frame's time already counts towards the next second. With dt = 0.25 the timer
        // restarts at 0.25 and reaches 1.0 again exactly four frames after this one.
        bus_dbg_timer = dt;
    } else {
        bus_dbg_timer += dt;
    }
}

}  // namespace client::game_struct

namespace client {

// Needs at least one marker, since the pair picking at the end reads the first entry;
// update_reverb_and_audio_bus checks this before calling. The first pass rates the zones, the
// second eases each marker towards its target, and the last part picks the two strongest.
void HdriProbeSystem::tick(quarn::Scene& scene, glm::vec3 listener, float dt) {
    std::vector<float> weights(markers.size(), 0.0f);
    float sum = 0.0f;
    bool reached = false;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const hdri_probes::Marker& m = markers[i];
        if (m.easing == Easing::Default) continue;
        const glm::vec3 half = m.aabb.half_extents();
        const float h = std::max({half.x, half.y, half.z});
        // The reach is a sphere with the box's largest half extent as its radius, not the box
        // itself. With half extents 4, 2 and 6 and the listener 3 away from the centre, r is 1 -
        // 3/6 = 0.5. The 0.001 floor keeps a box of no size from dividing by zero.
        const float r = std::max(1.0f - glm::length(listener - m.aabb.center()) / std::max(h, 0.001f), 0.0f);
        if (r > 0.0f) reached = true;
        weights[i] = ease(m.easing, std::min(r, 1.0f));
        sum += weights[i];
    }
    // The weights close half of the remaining gap every 0.2 seconds: dt = 0.2 gives 0.5 and dt =
    // 0.4 gives 0.75. Two short steps equal one long step towards the same target, which is why
    // time saved up while the window was unseen can be passed in one go.
    const float k = 1.0f - std::exp2(-dt / 0.2f);
    std::vector<std::pair<std::size_t, float>> pairs;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        hdri_probes::Marker& m = markers[i];
        float target = 0.0f;
        // Default markers are the fallback: they aim for 1 while no other zone is reached and for
        // 0 as soon as one is. The other zones share the total, so eased weights of 0.5 and 0.25
        // aim for 2/3 and 1/3.
        if (m.easing == Easing::Default) target = reached ? 0.0f : 1.0f;
        else if (reached && sum > 1e-6f) target = weights[i] / sum;
        m.current_weight += (target - m.current_weight) * k;
        // Logs only when the weight moves to another step of 0.05: 0.52 rounds to bucket 10 and
        // 0.53 to bucket 11. NaN is mapped to 0 and the range is clamped because converting such a
        // double to an integer is undefined.
        const double b = std::round(double(m.current_weight) * 20.0);
        const std::int32_t bucket =
            std::isnan(b) ? 0 : std::int32_t(std::clamp(b, -2147483648.0, 2147483647.0));
        if (bucket != m.prev_logged_bucket) {
            quarn::log::info("client::hdri_probes", "HDRI: '{}' weight={:.3f} target={:.3f}", m.raw_name,
                             m.current_weight, target);
            m.prev_logged_bucket = bucket;
        }
        pairs.emplace_back(m.probe_index, std::max(m.current_weight, 0.0f));
    }
    // With a single marker there is no second entry to read, so it is shown alone whatever its
    // weight.
    if (pairs.size() == 1) {
        scene.active_hdri_probes = {pairs[0].first, pairs[0].first};
        scene.hdri_probe_blend = 0.0f;
        return;
    }
    // Equal weights are ordered by the lower probe index, so the chosen pair does not flicker
    // between frames.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    const auto [i1, w1] = pairs[0];
    const auto [i2, w2] = pairs[1];
    // A second weight under 0.001 is dropped and the first probe is named twice with no blend.
    if (w2 < 0.001f) {
        scene.active_hdri_probes = {i1, i1};
        scene.hdri_probe_blend = 0.0f;
    } else {
        scene.active_hdri_probes = {i1, i2};
        // The blend is the second probe's share of the two: weights of 0.6 and 0.2 give 0.25. As
        // the second is not the heavier one it stays at or below 0.5, and any third probe is left
        // out.
        scene.hdri_probe_blend = std::min(w2 / std::max(w1 + w2, 1e-6f), 1.0f);
    }
}

}  // namespace client
