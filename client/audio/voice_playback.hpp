#pragma once
// Voice playback: one speaker per talker, a sound node playing an endless
// 48 kHz mono source fed with 960-sample frames over a channel of 12. Team
// voice is flat; positional voice follows the talker with occlusion and a
// fade to silence at 8 m.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "client/audio/voice_capture.hpp"
#include "client/audio/voice_decoder.hpp"
#include "client/audio/voice_dsp.hpp"
#include "client/settings/game_settings.hpp"
#include "foundation/pool/pool_handle.hpp"
#include "foundation/sync/channel.hpp"
#include "sound/decoder/data_source.hpp"

namespace quarn {
class Scene;
class Node;
}

namespace client {

inline constexpr std::size_t MAX_VOICE_SPEAKERS = 24;
inline constexpr std::size_t SPEAKER_CHANNEL_FRAMES = 12;
inline constexpr std::size_t SPEAKER_CUSHION_FRAMES = 5;

enum class VoiceChannelKind : std::uint8_t { Team, Spatial };

struct VoiceSpeaker {
    std::optional<quarn::BoundedSender<VoiceFrameSamples>> frame_sender;
    std::optional<float> smoothed_gain;
    std::optional<float> smoothed_cutoff;
    quarn::PoolHandle<quarn::Node> node;
    voice_dsp::AutoLevel level;
    VoiceChannelKind channel_kind = VoiceChannelKind::Team;
};

// The speaker's sample source, read on the audio output thread.
class VoicePcmSource final : public quarn_sound::RawStreamingDataSource {
public:
    explicit VoicePcmSource(quarn::Receiver<VoiceFrameSamples> receiver) : receiver_(std::move(receiver)) {}
    std::optional<float> next() override;
    std::string debug_text() const override { return "VoicePcmSource { .. }"; }
    std::size_t sample_rate() const override { return 48000; }
    std::size_t channel_count() const override { return 1; }
    std::expected<void, quarn_sound::SoundError> rewind() override { return {}; }
    std::expected<void, quarn_sound::SoundError> time_seek(std::chrono::nanoseconds) override { return {}; }
    std::size_t channel_duration_in_samples() const override { return 172'800'000; }

private:
    quarn::Receiver<VoiceFrameSamples> receiver_;
    VoiceFrameSamples current_frame_;
    std::size_t read_position_ = 0;
};

struct VoicePumpInputs {
    float teammate_volume = 1.0f;
    float enemy_volume = 1.0f;
    bool auto_level = true;
    float target_dbfs = -24.0f;
    float halflife_s = 5.0f;
    float dt = 0.0f;
    const HashMap<game::player_id::PlayerId, std::string>* peer_client_ids = nullptr;
    const std::map<std::string, PlayerVoiceOverride>* overrides = nullptr;
};

// Per-speaker playback. A copy starts without speakers, its clock read anew.
struct VoicePlayback {
    using PlayerId = game::player_id::PlayerId;

    quarn::Clock* clock = nullptr;
    quarn::Instant last_log{};
    HashMap<PlayerId, VoiceSpeaker> speakers;
    std::uint32_t frames_pushed = 0;
    std::uint32_t full_drops = 0;

    VoicePlayback() = default;
    explicit VoicePlayback(quarn::Clock& c) : clock(&c), last_log(c.now()) {}
    VoicePlayback(const VoicePlayback& other);
    VoicePlayback& operator=(const VoicePlayback& other);
    VoicePlayback(VoicePlayback&&) = default;
    VoicePlayback& operator=(VoicePlayback&&) = default;

    // Once per frame on the main thread.
    void pump(VoiceStreamRegistry& registry, quarn::Scene& scene, const VoicePumpInputs& in);
    // Closes every speaker's channel, removes the nodes still in `scene`
    // (when given) and forgets the speakers.
    void release(quarn::Scene* scene);

    std::string debug_string() const;
};


inline std::string debug_string(const VoicePlayback& p) { return p.debug_string(); }

}  // namespace client
