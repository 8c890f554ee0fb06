// Voice playback (see the header).
#include "client/audio/voice_playback.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>

#include "client/audio/occlusion.hpp"
#include "client/audio/spawning.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/sound.hpp"
#include "engine/scene/transform.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/buffer/streaming_buffer.hpp"

namespace client {
namespace {

// Plays the talkers' decoded voice as sounds in the scene. pump() drops expired streams and their
// speakers, then for each remaining stream works out the volume, creates or rebuilds the speaker,
// updates its sound node and pulls the ready frames. Those frames pass an optional leveller into a
// bounded channel, and VoicePcmSource reads them at the far end for the streaming buffer. The
// scene given to pump() and release() must be the one that holds the nodes.
constexpr std::string_view LOG_VOICE_PLAYBACK = "client::voice_playback";
// Positional voice fades linearly to silence at 8 m; at 4 m the factor is 1 - 4 * 0.125 = 0.5.
constexpr float FADE_PER_METRE = 0.125f;

float check_finite(std::string_view name, float value) {
    if (!std::isfinite(value))
        quarn::invariant_failed("audio: {} = {} (non-finite f32 reaching audio engine — would poison filter / envelope "
                                "state and pin the bus to silence)",
                                name, value);
    return value;
}

VoiceChannelKind kind_of(const VoiceChannel& c) {
    return std::holds_alternative<VoiceChannel::Spatial>(c) ? VoiceChannelKind::Spatial : VoiceChannelKind::Team;
}

glm::vec3 position_of(const VoiceChannel& c) {
    if (const auto* s = std::get_if<VoiceChannel::Spatial>(&c)) return glm::vec3(s->position);
    return glm::vec3(0.0f);
}

// Overrides are keyed by client id, so both maps are needed; if either is absent or has no entry,
// the channel volume stands. A volume of 0.8 with an override of 0.5 gives 0.4, and muted gives 0.
float talker_volume(game::player_id::PlayerId id, VoiceChannelKind kind, const VoicePumpInputs& in) {
    float volume = kind == VoiceChannelKind::Spatial ? in.enemy_volume : in.teammate_volume;
    if (in.peer_client_ids && in.overrides) {
        if (const auto cid = in.peer_client_ids->find(id); cid != in.peer_client_ids->end()) {
            if (const auto o = in.overrides->find(cid->second); o != in.overrides->end())
                volume *= o->second.muted ? 0.0f : o->second.volume;
        }
    }
    return check_finite("voice.effective_volume", volume);
}

// Null for an empty handle, an invalid one or a node that is no sound; pump() then skips the node
// update but still feeds frames.
quarn::Node* sound_node(quarn::Scene& scene, quarn::PoolHandle<quarn::Node> h) {
    if (h.is_none() || !scene.graph.is_valid_handle(h)) return nullptr;
    quarn::Node* node = scene.graph.try_get(h);
    return node && node->cast<quarn::sound::Sound>() ? node : nullptr;
}

// Leaves the map entry to the caller. Without a scene the node stays and the sender alone is
// dropped.
void remove_speaker(quarn::Scene* scene, VoiceSpeaker& speaker) {
    if (scene && !speaker.node.is_none() && scene->graph.is_valid_handle(speaker.node)) scene->graph.remove_node(speaker.node);
    speaker.frame_sender.reset();
}

VoiceSpeaker make_speaker(quarn::Scene& scene, VoiceChannelKind kind, glm::vec3 position, float volume,
                          const audio::occlusion::OcclusionParams& occ, const VoicePumpInputs& in) {
    auto [sender, receiver] = quarn::bounded_channel<VoiceFrameSamples>(SPEAKER_CHANNEL_FRAMES);
    // Silence is queued before the sound starts, which gives the reader a reserve when real frames
    // arrive unevenly.
    for (std::size_t i = 0; i < SPEAKER_CUSHION_FRAMES; ++i)
        (void)sender.try_send(VoiceFrameSamples(voice_dsp::FRAME_SAMPLES, 0));
    auto streaming = quarn_sound::StreamingBuffer::create(
        quarn_sound::DataSource::raw_streaming(std::make_unique<VoicePcmSource>(std::move(receiver))));
    // No error is expected, as VoicePcmSource answers with zeros rather than an end of stream.
    if (!streaming) quarn::stop("streaming buffer from RawStreaming source never errors — source never ends");
    auto buffer = quarn_sound::SoundBufferResource::new_embedded(quarn_sound::SoundBuffer(std::move(*streaming)));
    quarn::PoolHandle<quarn::Node> node;
    // Spatial blend and reverb are set here and not touched by pump(), which is why a change of
    // kind needs a new speaker.
    if (kind == VoiceChannelKind::Spatial) {
        node = quarn::sound::SoundBuilder(quarn::BaseBuilder().with_local_transform(
                                              quarn::TransformBuilder().with_local_position(position).build()))
                   .with_buffer(std::move(buffer))
                   .with_status(quarn::sound::Status::Playing)
                   .with_play_once(false)
                   .with_gain(volume * occ.gain)
                   .with_panning(0.0f)
                   .with_radius(0.6f)
                   .with_max_distance(20.0f)
                   .with_rolloff_factor(0.2f)
                   .with_lowpass_cutoff_hz(occ.cutoff_hz)
                   .with_reverb_send(0.35f)
                   .with_spatial_blend(1.0f)
                   .with_audio_bus(std::string(audio::GAMEPLAY_BUS))
                   .build(scene.graph);
    } else {
        node = quarn::sound::SoundBuilder(quarn::BaseBuilder())
                   .with_buffer(std::move(buffer))
                   .with_status(quarn::sound::Status::Playing)
                   .with_play_once(false)
                   .with_gain(volume)
                   .with_panning(0.0f)
                   .with_reverb_send(0.0f)
                   .with_spatial_blend(0.0f)
                   .with_audio_bus(std::string(audio::GAMEPLAY_BUS))
                   .build(scene.graph);
    }
    VoiceSpeaker s;
    s.frame_sender = std::move(sender);
    s.node = node;
    s.level = voice_dsp::AutoLevel::create(in.target_dbfs, in.halflife_s);
    s.channel_kind = kind;
    return s;
}

}  // namespace

// One sample per call. When try_recv() yields no frame the result is 0.0, so the sound plays on in
// silence; the position stays at the end of the old frame, and the next call tries again.
std::optional<float> VoicePcmSource::next() {
    if (read_position_ >= current_frame_.size()) {
        auto frame = receiver_.try_recv();
        if (!frame) return 0.0f;
        current_frame_ = std::move(*frame);
        read_position_ = 0;
        if (current_frame_.empty()) return 0.0f;
    }
    return float(current_frame_[read_position_++]) * (1.0f / 32768.0f);
}

// Speakers are not copied: two objects with the same node handles would remove nodes the other
// still plays.
VoicePlayback::VoicePlayback(const VoicePlayback& other)
    : clock(other.clock), last_log(other.clock ? other.clock->now() : quarn::Instant{}) {}
VoicePlayback& VoicePlayback::operator=(const VoicePlayback& other) {
    if (this != &other) *this = VoicePlayback(other);
    return *this;
}

void VoicePlayback::release(quarn::Scene* scene) {
    for (auto& [id, speaker] : speakers) remove_speaker(scene, speaker);
    speakers.clear();
}

void VoicePlayback::pump(VoiceStreamRegistry& registry, quarn::Scene& scene, const VoicePumpInputs& in) {
    const quarn::Instant now = clock ? clock->now() : quarn::Instant{};
    // 1.1-1.2: idle streams, then their speakers.
    registry.evict_idle(now);
    // Runs after the eviction, so a talker whose stream just expired loses the speaker in the same
    // call.
    for (auto it = speakers.begin(); it != speakers.end();) {
        if (registry.streams.contains(it->first)) {
            ++it;
            continue;
        }
        remove_speaker(&scene, it->second);
        it = speakers.erase(it);
    }
    // 1.3: once per pump.
    const glm::vec3 listener = scene.graph.sound_context().state()->listener.position;
    // Smoothing share for a 20 ms time constant, independent of the call rate: dt = 0.02 gives
    // 0.63, and dt = 0 leaves the values where they are.
    const float k = 1.0f - std::exp(-in.dt / 0.02f);
    const float coefficient = voice_dsp::envelope_coefficient(in.halflife_s);
    // 1.4: each talker of a snapshot of the streams.
    std::vector<std::pair<PlayerId, VoiceChannel>> talkers;
    talkers.reserve(registry.streams.size());
    for (const auto& [id, stream] : registry.streams) talkers.emplace_back(id, stream.channel);
    for (const auto& [id, channel] : talkers) {
        const VoiceChannelKind kind = kind_of(channel);
        const glm::vec3 position = position_of(channel);
        // 2: volume.
        const float volume = talker_volume(id, kind, in);
        // 3: the speaker.
        auto it = speakers.find(id);
        // A talker who switches channel kind starts over with fresh levelling and smoothing.
        // Erasing first also frees the slot for the limit check below.
        if (it != speakers.end() && it->second.channel_kind != kind) {
            remove_speaker(&scene, it->second);
            speakers.erase(it);
            it = speakers.end();
        }
        if (it == speakers.end() && speakers.size() < MAX_VOICE_SPEAKERS) {
            const auto occ = kind == VoiceChannelKind::Spatial
                                 ? audio::occlusion::compute_occlusion_params(scene, listener, position, false)
                                 : audio::occlusion::OcclusionParams{audio::occlusion::OPEN_CUTOFF_HZ, 1.0f};
            it = speakers.emplace(id, make_speaker(scene, kind, position, volume, occ, in)).first;
        }
        VoiceSpeaker* speaker = it == speakers.end() ? nullptr : &it->second;
        // 4: the node.
        if (speaker) {
            if (quarn::Node* graph_node = sound_node(scene, speaker->node)) {
                auto* node = graph_node->cast<quarn::sound::Sound>();
                if (kind == VoiceChannelKind::Spatial) {
                    if (*graph_node->base().local_transform().position() != position)
                        graph_node->base_mut().local_transform_mut().set_position(position);
                    const auto occ = audio::occlusion::compute_occlusion_params(scene, listener, position, false);
                    const float fade = 1.0f - std::clamp(glm::distance(position, listener) * FADE_PER_METRE, 0.0f, 1.0f);
                    const float target_gain = volume * occ.gain * fade;
                    // The first update takes the target at once, having nothing to glide from.
                    // Later ones move by k: from 0.2 towards 1.0 with k = 0.63 gives 0.704.
                    speaker->smoothed_gain = speaker->smoothed_gain
                                                 ? *speaker->smoothed_gain + (target_gain - *speaker->smoothed_gain) * k
                                                 : target_gain;
                    speaker->smoothed_cutoff =
                        speaker->smoothed_cutoff
                            ? *speaker->smoothed_cutoff + (occ.cutoff_hz - *speaker->smoothed_cutoff) * k
                            : occ.cutoff_hz;
                    // Checked on every update because the smoothed values feed the next one, so a
                    // NaN would stay in them.
                    check_finite("voice.spatial.cutoff_hz", *speaker->smoothed_cutoff);
                    check_finite("voice.spatial.gain", *speaker->smoothed_gain);
                    node->set_lowpass_cutoff_hz(std::max(*speaker->smoothed_cutoff, 0.0f));
                    node->set_gain(*speaker->smoothed_gain);
                } else {
                    node->set_gain(volume);
                }
            }
        }
        // 5: the frames.
        auto stream = registry.streams.find(id);
        if (stream == registry.streams.end()) continue;
        registry.pull(stream->second, now, [&](std::span<std::int16_t> frame) {
            // Frames of a talker without a speaker are discarded, and true keeps the pull going;
            // the jitter buffer thus drains and the stream can still go idle.
            if (!speaker) {
                ++full_drops;
                return true;
            }
            if (!speaker->frame_sender) return false;
            if (in.auto_level) speaker->level.level(frame, in.target_dbfs, in.halflife_s, coefficient);
            auto sent = speaker->frame_sender->try_send(VoiceFrameSamples(frame.begin(), frame.end()));
            if (sent) {
                ++frames_pushed;
                return true;
            }
            // A full channel loses the new frame and the pull goes on, so one slow reader does not
            // hold up the other talkers. Another send error ends this stream's pull.
            if (sent.error().kind == quarn::TrySendErrorKind::Full) {
                ++full_drops;
                return true;
            }
            return false;
        });
        // Reached once per talker with a stream; its own one-second limit turns the repeats into
        // no-ops.
        registry.check_statistics(now);
    }
    // 1.5: statistics.
    if (quarn::elapsed_since(last_log, now) >= std::chrono::seconds(1)) {
        quarn::log::info(LOG_VOICE_PLAYBACK, "[voice] playback: {} frames pushed/sec, {} full-drops/sec, {} active speakers",
                         frames_pushed, full_drops, speakers.size());
        frames_pushed = 0;
        full_drops = 0;
        last_log = now;
    }
}

std::string VoicePlayback::debug_string() const {
    return fmt::format("VoicePlayback {{ active_speakers: {}, .. }}", speakers.size());
}

}  // namespace client
