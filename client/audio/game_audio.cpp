// The game's side of audio output and voice: opening and restarting the
// output, the push-to-talk edge, the per-frame send step and the per-player
// mute toggle.
#include <fmt/core.h>

#include <variant>

#include "client/audio/output_device.hpp"
#include "client/core/game_struct.hpp"
#include "client/test_input/sim_clock.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {
namespace {

// Keeps the engine's output and the player's voice session alive across device changes, key
// presses and disconnects. start_audio_output stores the sound engine that restart_audio_output
// later reuses, so it has to run first. Outgoing voice starts at push_to_talk_edge, which opens
// the microphone and encoder on demand, and continues in voice_send_step, which drains, encodes
// and sends frames while the key is held. Incoming frames go straight to the decoder. When the
// network is gone, voice_send_step tears the whole voice session down.
constexpr std::string_view LOG_GAME_AUDIO = "client::game_audio";
using game::protocol::messages::ClientMessage;

// Who reads the mix: the speakers; with no sound only a scripted run's
// limiter meter, through its check or the state dump on the injected clock.
bool mix_is_read(const Game& game) {
    // The later checks matter for silent runs alone. A silent run without a test player gives
    // false, and so does one on the real clock whose scenario holds no LimiterEngaged assertion;
    // start_audio_output then marks the engine as unheard.
    if (!game.config.no_sound) return true;
    if (!game.test_player) return false;
    if (test_input::simulated_elapsed()) return true;
    if (!game.test_player->scenario) return false;
    for (const auto& assertion : game.test_player->scenario->assertions)
        if (std::holds_alternative<test_input::assertion::LimiterEngaged>(assertion)) return true;
    return false;
}

// With no sound and the system's devices, no device is opened.
bool paced_output(const Game& game) { return game.config.no_sound && !game.services.audio_host; }

}  // namespace

// An injected host wins over the SDL one, so a run can swap the devices without any change in the
// callers.
audio::AudioHost& Game::audio_host() const {
    return services.audio_host ? *services.audio_host : audio::sdl_host();
}

void Game::start_audio_output(quarn::PluginContext& context) {
    if (!sound_engine) sound_engine = context.scenes.sound_engine();
    // The flag is raised here but not lowered, and it is set before either kind of output starts.
    if (!mix_is_read(*this)) sound_engine->set_unheard(true);
    if (paced_output(*this)) {
        audio_output = audio::output_device::start_paced(*sound_engine);
        return;
    }
    voice_capture::log_input_devices(audio_host());
    audio::output_device::log_output_devices(audio_host());
    auto started = audio::output_device::start(audio_host(), *sound_engine, settings.audio_output_device);
    if (started) {
        quarn::log::info(LOG_GAME_AUDIO, "game-audio output started on '{}'", started->device_name);
        audio_output = std::move(*started);
    } else {
        // The engine stays stored after a failed start, so restart_audio_output can still try
        // again, for example with another device setting.
        quarn::log::warn(LOG_GAME_AUDIO, "game-audio output failed: {}", started.error().display());
    }
}

void Game::restart_audio_output() {
    if (!sound_engine) {
        quarn::log::warn(LOG_GAME_AUDIO, "restart_audio_output called before plugin_init wired the engine — ignored");
        return;
    }
    if (paced_output(*this)) {
        quarn::log::info(LOG_GAME_AUDIO, "game-audio output: no sound, no device to restart");
        return;
    }
    const quarn_sound::SoundEngine engine = *sound_engine;
    // The old device closes before the new one opens.
    audio_output.reset();
    auto started = audio::output_device::start(audio_host(), engine, settings.audio_output_device);
    if (!started) {
        // The old output is already closed at this point, so a failure leaves the game without one
        // until a later restart succeeds.
        quarn::log::warn(LOG_GAME_AUDIO, "game-audio output restart failed: {}", started.error().display());
        return;
    }
    quarn::log::info(LOG_GAME_AUDIO, "game-audio output restarted on '{}'", started->device_name);
    audio_output = std::move(*started);
}

void Game::push_to_talk_edge(bool pressed) {
    ptt_held = pressed;
    if (!pressed) {
        if (voice_capture) {
            // Cleared before the pause, so blocks around the release are discarded.
            if (voice_capture->running) voice_capture->running->store(false);
            if (voice_capture->stream) (void)voice_capture->stream->pause();
            (void)voice_capture->drain();
        }
        return;
    }
    if (!voice_capture) {
        // The capture is opened at the first press and then kept, paused between presses. If
        // opening fails the field stays empty and the next press tries again.
        auto started = VoiceCapture::start(audio_host(), settings.voice_input_device, settings.voice_input_gain,
                                           *services.clock);
        if (started) {
            quarn::log::info(LOG_GAME_AUDIO, "voice capture started on '{}'", started->device_name);
            voice_capture = std::move(*started);
        } else {
            quarn::log::warn(LOG_GAME_AUDIO, "voice capture failed: {}", started.error().display());
        }
    }
    if (!voice_encoder) voice_encoder = VoiceEncoder::create();
    if (voice_capture) {
        // Raised before play, so the first blocks the stream delivers already find the flag true.
        if (voice_capture->running) voice_capture->running->store(true);
        if (voice_capture->stream) (void)voice_capture->stream->play();
    }
}

void Game::handle_voice_frame(PlayerId speaker, const messages::VoiceChannel& channel, std::uint32_t sequence,
                              std::span<const std::uint8_t> data) {
    voice_decoder.ingest(speaker, channel, sequence, data);
}

void Game::release_voice_session(quarn::Scene* game_scene) {
    quarn::log::info(LOG_GAME_AUDIO, "voice: releasing session state after disconnect");
    voice_capture.reset();
    voice_encoder.reset();
    // Playback is released from the scene before the object is replaced, because the fresh one
    // holds no record of what the old one had placed there.
    voice_playback.release(game_scene);
    voice_playback = VoicePlayback(*services.clock);
    voice_decoder = VoiceStreamRegistry(*services.clock);
    ptt_held = false;
    voice_seq = 0;
}

void Game::voice_send_step(quarn::Scene* game_scene) {
    if (!initialized) return;
    if (!network) {
        // The release clears all four of these, so it runs once after a disconnect and then stays
        // idle until voice state builds up again, for instance through a key press while offline.
        if (voice_capture || voice_encoder || ptt_held || voice_seq != 0) release_voice_session(game_scene);
        return;
    }
    if (ptt_held && voice_capture && voice_encoder) send_voice_frames(voice_capture->drain());
}

void Game::send_voice_frames(std::vector<std::vector<std::int16_t>> frames) {
    const std::size_t n = frames.size();
    for (const auto& frame : frames) {
        // The encoder is given whole frames of FRAME_SAMPLES; other lengths are dropped, though
        // they still count in the batch size n.
        if (frame.size() != voice_dsp::FRAME_SAMPLES) continue;
        const auto packet = voice_encoder->encode(frame);
        if (!packet) continue;
        network->send(ClientMessage(ClientMessage::VoiceFrame{voice_seq, {packet->begin(), packet->end()}}));
        // Advances only for a packet handed to the network, so a dropped or unencodable frame
        // leaves no gap in the numbering.
        voice_seq += 1;
        voice_send_bytes += packet->size();
        voice_send_frames += 1;
    }
    voice_send_pumps += 1;
    voice_send_biggest_batch = std::max(voice_send_biggest_batch, n);
    const quarn::Instant now = services.clock->now();
    // The first batch only starts the timer, so the first log line comes at least a second later.
    if (!voice_send_last_log) voice_send_last_log = now;
    if (quarn::elapsed_since(*voice_send_last_log, now) >= std::chrono::seconds(1)) {
        quarn::log::info(LOG_GAME_AUDIO, "[voice] send: {} frames/sec, {} bytes/sec, pumps={}, biggest_batch={}, seq_now={}",
                         voice_send_frames, voice_send_bytes, voice_send_pumps, voice_send_biggest_batch, voice_seq);
        voice_send_frames = 0;
        voice_send_bytes = 0;
        voice_send_pumps = 0;
        voice_send_biggest_batch = 0;
        voice_send_last_log = now;
    }
}

void Game::toggle_player_mute(PlayerId player) {
    const auto id = peer_client_ids.find(player);
    if (id == peer_client_ids.end()) {
        quarn::log::warn(LOG_GAME_AUDIO, "[voice] toggle_player_mute: no client_id cached for player {}", player.value);
        return;
    }
    // An existing entry keeps its volume; a missing one is created unmuted at volume 1.
    auto entry = settings.voice_player_overrides.try_emplace(id->second, PlayerVoiceOverride{false, 1.0f}).first;
    const bool was_muted = entry->second.muted;
    entry->second.muted = !was_muted;
    // An unmuted entry at volume 1 says the same as no entry, so it is removed. Muting a new
    // player stores {true, 1.0} and unmuting erases it, while a player set to 0.5 keeps the entry.
    // The iterator is invalid after the erase and must not be used below.
    if (was_muted && std::fabs(entry->second.volume - 1.0f) < 1.1920929e-7f) settings.voice_player_overrides.erase(entry);
    const auto remote = remote_players.find(player);
    const std::string name = remote == remote_players.end() ? std::string("?") : remote->second.name;
    quarn::log::info(LOG_GAME_AUDIO, "[voice] {} player {} ({})", was_muted ? "unmuted" : "muted", player.value, name);
    (void)settings.save();
}

}  // namespace client::game_struct
