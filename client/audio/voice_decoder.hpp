#pragma once
// The receive side of voice: one stream per talker with its Opus decoder and
// a jitter buffer that releases frames in sequence order, waits 120 ms for a
// missing one and then conceals it.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "client/core/hash_map.hpp"
#include "engine/core/clock.hpp"
#include "game/player_id.hpp"
#include "game/protocol/snapshot_enums.hpp"

struct OpusDecoder;

namespace client {

using VoiceChannel = game::protocol::messages::VoiceChannel;

inline constexpr std::size_t MAX_VOICE_PACKET_BYTES = 400;
inline constexpr std::size_t MAX_PENDING_FRAMES = 50;
// Mended bound: further talkers' packets are dropped.
inline constexpr std::size_t MAX_VOICE_STREAMS = 64;

struct PendingFrame {
    std::vector<std::uint8_t> data;
    quarn::Instant arrival;
    std::uint32_t seq = 0;
};

// Owns one libopus decoder (48 kHz mono).
class VoiceOpusDecoder {
public:
    // None when libopus refuses.
    static std::optional<VoiceOpusDecoder> create();
    VoiceOpusDecoder(VoiceOpusDecoder&& o) noexcept;
    VoiceOpusDecoder& operator=(VoiceOpusDecoder&& o) noexcept;
    VoiceOpusDecoder(const VoiceOpusDecoder&) = delete;
    VoiceOpusDecoder& operator=(const VoiceOpusDecoder&) = delete;
    ~VoiceOpusDecoder();

    // Into a zero-filled frame of 960; an empty packet conceals. False when
    // libopus reports an error (the frame is then zeros).
    bool decode(std::span<const std::uint8_t> packet, std::span<std::int16_t, 960> out);

private:
    explicit VoiceOpusDecoder(OpusDecoder* d) : decoder_(d) {}
    OpusDecoder* decoder_ = nullptr;
};

struct VoiceStream {
    // Min-heap by sequence number.
    std::vector<PendingFrame> pending;
    VoiceChannel channel;
    VoiceOpusDecoder decoder;
    quarn::Instant last_arrival;
    std::optional<std::uint32_t> next_seq;
    std::array<float, 8> band_state{};
};

// Per-talker receive state. A copy starts empty, its clock read anew.
struct VoiceStreamRegistry {
    using PlayerId = game::player_id::PlayerId;
    // Takes one decoded frame; false stops this stream's pull.
    using Consumer = std::function<bool(std::span<std::int16_t>)>;

    quarn::Clock* clock = nullptr;
    quarn::Instant last_log{};
    HashMap<PlayerId, VoiceStream> streams;
    std::uint64_t packets_received = 0;
    std::uint64_t packets_received_team = 0;
    std::uint64_t packets_received_spatial = 0;
    std::uint32_t packets_since_log = 0;
    std::uint32_t concealed_since_log = 0;
    std::uint32_t pulls_since_log = 0;
    std::optional<quarn::Instant> last_overflow_warning;

    VoiceStreamRegistry() = default;
    explicit VoiceStreamRegistry(quarn::Clock& c) : clock(&c), last_log(c.now()) {}
    VoiceStreamRegistry(const VoiceStreamRegistry& other);
    VoiceStreamRegistry& operator=(const VoiceStreamRegistry& other);
    VoiceStreamRegistry(VoiceStreamRegistry&&) = default;
    VoiceStreamRegistry& operator=(VoiceStreamRegistry&&) = default;

    // Files one relayed voice packet into its talker's stream.
    void ingest(PlayerId speaker, const VoiceChannel& channel, std::uint32_t sequence,
                std::span<const std::uint8_t> data);
    // Removes streams idle for 500 ms with nothing queued.
    std::size_t evict_idle(quarn::Instant now);
    // Releases the stream's ready frames to the consumer.
    void pull(VoiceStream& stream, quarn::Instant now, const Consumer& consumer);
    void check_statistics(quarn::Instant now);
    std::vector<PlayerId> active_team_speakers(quarn::Instant now) const;

    std::string debug_string() const;
};

inline std::string debug_string(const VoiceStreamRegistry& r) { return r.debug_string(); }

}  // namespace client
