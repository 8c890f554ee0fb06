#pragma once
// Push-to-talk voice: microphone capture, the Opus encoder, and per-speaker
// decoding and playback.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include "engine/core/clock.hpp"

struct OpusEncoder;

namespace client {

// The microphone stream; it cannot be shared, so a copy stops the program.
struct VoiceCapture {
    struct Stream;
    std::shared_ptr<Stream> stream;

    VoiceCapture() = default;
    VoiceCapture(VoiceCapture&&) = default;
    VoiceCapture& operator=(VoiceCapture&&) = default;
    VoiceCapture(const VoiceCapture&);
    VoiceCapture& operator=(const VoiceCapture&);

    // Opens the microphone (the system default when no name is given), or
    // answers the error's text.
    static std::expected<VoiceCapture, std::string> start(const std::optional<std::string>& device, float gain);
    // Whether the capture side forwards samples.
    void set_active(bool active);
    void play();
    void pause();
    // Drops every frame still waiting in the channel.
    void discard_waiting_frames();
};

// An Opus encoder for 48 kHz mono voice. A copy is a new encoder in its
// initial state.
class VoiceEncoder {
public:
    static constexpr std::size_t PACKET_BYTES = 400;

    // A failure stops the program.
    static VoiceEncoder create();
    VoiceEncoder(const VoiceEncoder&);
    VoiceEncoder& operator=(const VoiceEncoder&);
    VoiceEncoder(VoiceEncoder&&) noexcept;
    VoiceEncoder& operator=(VoiceEncoder&&) noexcept;
    ~VoiceEncoder();

    // One 20 ms frame (960 samples) into a packet.
    std::vector<std::uint8_t> encode(const std::vector<std::int16_t>& frame);

    int channels = 1;

private:
    VoiceEncoder() = default;
    OpusEncoder* encoder_ = nullptr;
    std::vector<std::uint8_t> packet_;
};

// Per-speaker receive state. A copy starts empty, its clock read anew.
struct VoiceStreamRegistry {
    // The time of creation; read from `clock` (not owned, outlives the record).
    quarn::Instant created{};
    quarn::Clock* clock = nullptr;
    std::uint64_t packets_received = 0;
    std::uint64_t packets_received_team = 0;
    std::uint64_t packets_received_spatial = 0;

    VoiceStreamRegistry() = default;
    explicit VoiceStreamRegistry(quarn::Clock& c) : created(c.now()), clock(&c) {}
    VoiceStreamRegistry(const VoiceStreamRegistry& other);
    VoiceStreamRegistry& operator=(const VoiceStreamRegistry& other);
    VoiceStreamRegistry(VoiceStreamRegistry&&) = default;
    VoiceStreamRegistry& operator=(VoiceStreamRegistry&&) = default;
};

// Per-speaker playback. A copy starts without speakers, its clock read anew.
struct VoicePlayback {
    quarn::Instant created{};
    quarn::Clock* clock = nullptr;

    VoicePlayback() = default;
    explicit VoicePlayback(quarn::Clock& c) : created(c.now()), clock(&c) {}
    VoicePlayback(const VoicePlayback& other);
    VoicePlayback& operator=(const VoicePlayback& other);
    VoicePlayback(VoicePlayback&&) = default;
    VoicePlayback& operator=(VoicePlayback&&) = default;
};

}  // namespace client
