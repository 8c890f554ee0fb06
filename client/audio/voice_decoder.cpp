// The voice receive registry and jitter buffer (see the header).
#include "client/audio/voice_decoder.hpp"

#include <opus/opus.h>

#include <algorithm>
#include <limits>

#include "client/audio/voice_dsp.hpp"
#include "foundation/log/log.hpp"

namespace client {
namespace {

// Turns relayed voice packets into 20 ms frames of 48 kHz mono sound, per talker. ingest() checks
// a packet and pushes it on the talker's heap; pull() later takes packets off in sequence order,
// decodes or conceals them and hands the frames to a consumer. Both work against next_seq, the
// number due next. evict_idle() removes a stream only after its heap is drained, so pull() has to
// keep running for silent talkers to disappear.
constexpr std::string_view LOG_VOICE_DECODER = "client::voice_decoder";
constexpr auto JITTER_WAIT = std::chrono::milliseconds(120);
constexpr auto IDLE_EVICT = std::chrono::milliseconds(500);
constexpr auto TEAM_ACTIVE = std::chrono::milliseconds(300);

// Greater-than, so the std heap keeps the smallest sequence on top.
bool later(const PendingFrame& a, const PendingFrame& b) { return a.seq > b.seq; }

void add_saturating(std::uint64_t& v) {
    if (v != std::numeric_limits<std::uint64_t>::max()) ++v;
}

bool is_spatial(const VoiceChannel& c) { return std::holds_alternative<VoiceChannel::Spatial>(c); }

}  // namespace

// On a libopus failure ingest() drops that packet, and the talker's next packet tries again.
std::optional<VoiceOpusDecoder> VoiceOpusDecoder::create() {
    int error = 0;
    OpusDecoder* d = opus_decoder_create(48000, 1, &error);
    if (error != OPUS_OK || !d) {
        if (d) opus_decoder_destroy(d);
        return std::nullopt;
    }
    return VoiceOpusDecoder(d);
}
// The source is left with a null decoder_, so the libopus state keeps one owner; a moved-from
// object must not decode.
VoiceOpusDecoder::VoiceOpusDecoder(VoiceOpusDecoder&& o) noexcept : decoder_(std::exchange(o.decoder_, nullptr)) {}
VoiceOpusDecoder& VoiceOpusDecoder::operator=(VoiceOpusDecoder&& o) noexcept {
    if (this != &o) {
        if (decoder_) opus_decoder_destroy(decoder_);
        decoder_ = std::exchange(o.decoder_, nullptr);
    }
    return *this;
}
VoiceOpusDecoder::~VoiceOpusDecoder() {
    if (decoder_) opus_decoder_destroy(decoder_);
}

bool VoiceOpusDecoder::decode(std::span<const std::uint8_t> packet, std::span<std::int16_t, 960> out) {
    // Opus may return fewer than 960 samples; clearing first leaves silence in the rest instead of
    // the previous frame, since pull() reuses one buffer.
    std::fill(out.begin(), out.end(), std::int16_t(0));
    const int n = packet.empty() ? opus_decode(decoder_, nullptr, 0, out.data(), 960, 0)
                                 : opus_decode(decoder_, packet.data(), opus_int32(packet.size()), out.data(), 960, 0);
    if (n < 0) {
        std::fill(out.begin(), out.end(), std::int16_t(0));
        return false;
    }
    return true;
}

VoiceStreamRegistry::VoiceStreamRegistry(const VoiceStreamRegistry& other)
    : clock(other.clock), last_log(other.clock ? other.clock->now() : quarn::Instant{}) {}
VoiceStreamRegistry& VoiceStreamRegistry::operator=(const VoiceStreamRegistry& other) {
    if (this != &other) *this = VoiceStreamRegistry(other);
    return *this;
}

void VoiceStreamRegistry::ingest(PlayerId speaker, const VoiceChannel& channel, std::uint32_t sequence,
                                 std::span<const std::uint8_t> data) {
    // 1-2: size and counters.
    if (data.size() > MAX_VOICE_PACKET_BYTES) return;
    add_saturating(packets_received);
    ++packets_since_log;
    add_saturating(is_spatial(channel) ? packets_received_spatial : packets_received_team);
    // 3: the arrival time and the talker's stream.
    const quarn::Instant now = clock ? clock->now() : quarn::Instant{};
    auto it = streams.find(speaker);
    if (it == streams.end()) {
        // The cap applies to new talkers; those already present keep receiving. The warning is
        // limited to one a second, or a surplus talker would log with every packet.
        if (streams.size() >= MAX_VOICE_STREAMS) {
            if (!last_overflow_warning || quarn::elapsed_since(*last_overflow_warning, now) >= std::chrono::seconds(1)) {
                quarn::log::warn(LOG_VOICE_DECODER, "[voice] recv: {} streams already; dropping packets of speaker_id={}",
                                 MAX_VOICE_STREAMS, speaker.value);
                last_overflow_warning = now;
            }
            return;
        }
        auto decoder = VoiceOpusDecoder::create();
        if (!decoder) {
            quarn::log::warn(LOG_VOICE_DECODER, "[voice] recv: no Opus decoder for speaker_id={}; frame dropped", speaker.value);
            return;
        }
        quarn::log::info(LOG_VOICE_DECODER, "[voice] recv: new speaker_id={} channel={}", speaker.value,
                         is_spatial(channel) ? "Spatial" : "Team");
        it = streams.emplace(speaker, VoiceStream{{}, channel, std::move(*decoder), now, std::nullopt, {}}).first;
    }
    VoiceStream& stream = it->second;
    // 4-5: acceptance against the expected number and the heap bound.
    if (!stream.next_seq) stream.next_seq = sequence;
    // The unsigned difference read as signed survives the counter's wrap: with 4294967295
    // expected, 1 is 2 ahead. With 100 expected, 100 to 150 are accepted while there is room, 50
    // to 99 are dropped as late, and 49 or 151 restarts the stream.
    const auto ahead = std::int32_t(sequence - *stream.next_seq);
    // A jump past the buffer's depth either way is a new stream, not a gap:
    // concealing up to it could take billions of frames.
    if (ahead > std::int32_t(MAX_PENDING_FRAMES) || ahead < -std::int32_t(MAX_PENDING_FRAMES)) {
        stream.pending.clear();
        stream.next_seq = sequence;
    } else if (ahead < 0 || stream.pending.size() >= MAX_PENDING_FRAMES) {
        // Returns before last_arrival is touched, so late or surplus packets do not keep a stream
        // alive.
        return;
    }
    // A repeated sequence number is queued twice; pull() plays one copy and discards the other as
    // past.
    stream.pending.push_back(PendingFrame{std::vector<std::uint8_t>(data.begin(), data.end()), now, sequence});
    std::push_heap(stream.pending.begin(), stream.pending.end(), later);
    stream.last_arrival = now;
    stream.channel = channel;
}

std::size_t VoiceStreamRegistry::evict_idle(quarn::Instant now) {
    const std::size_t removed = std::erase_if(streams, [&](const auto& entry) {
        const VoiceStream& s = entry.second;
        // An arrival later than now counts as fresh. A stream with queued frames stays, whatever
        // its age.
        return s.pending.empty() && now >= s.last_arrival && now - s.last_arrival >= IDLE_EVICT;
    });
    if (removed > 0) quarn::log::info(LOG_VOICE_DECODER, "[voice] recv: evicted {} idle speaker(s)", removed);
    return removed;
}

void VoiceStreamRegistry::pull(VoiceStream& stream, quarn::Instant now, const Consumer& consumer) {
    std::array<std::int16_t, voice_dsp::FRAME_SAMPLES> frame{};
    std::uint32_t produced = 0;
    // A decode error still delivers a frame, of zeros, so the timing holds; the band filter is
    // skipped and its history stays as it was.
    const auto deliver = [&](std::span<const std::uint8_t> packet) {
        const bool ok = stream.decoder.decode(packet, frame);
        if (ok && is_spatial(stream.channel)) voice_dsp::spatial_band(stream.band_state, frame);
        ++produced;
        return consumer(frame);
    };
    while (!stream.pending.empty()) {
        if (!stream.next_seq) stream.next_seq = stream.pending.front().seq;
        // Wrapping distance from the number due to the front of the heap: 0 is due now, up to
        // 0x7FFFFFFE means a gap, and anything larger lies in the past, as 9 does when 10 is due
        // (0xFFFFFFFF).
        const std::uint32_t d = stream.pending.front().seq - *stream.next_seq;
        if (d == 0) {
            std::pop_heap(stream.pending.begin(), stream.pending.end(), later);
            PendingFrame top = std::move(stream.pending.back());
            stream.pending.pop_back();
            *stream.next_seq += 1;
            // The frame has left the heap before the consumer answers, so a refused frame is not
            // offered again.
            if (!deliver(top.data)) break;
        } else if (d <= 0x7FFFFFFEu) {
            // The wait runs from the arrival of the packet behind the gap. With 10 due and 12
            // queued at 0 ms, a pull at 119 ms stops here; one at 120 ms conceals 10 and 11, then
            // plays 12.
            const quarn::Instant arrival = stream.pending.front().arrival;
            if (arrival > now || now - arrival < JITTER_WAIT) break;
            *stream.next_seq += 1;
            ++concealed_since_log;
            if (!deliver({})) break;
        } else {
            std::pop_heap(stream.pending.begin(), stream.pending.end(), later);
            stream.pending.pop_back();
        }
    }
    pulls_since_log += produced;
}

void VoiceStreamRegistry::check_statistics(quarn::Instant now) {
    if (streams.empty() || quarn::elapsed_since(last_log, now) < std::chrono::seconds(1)) return;
    quarn::log::info(LOG_VOICE_DECODER, "[voice] recv: {} packets/sec, {} pulls/sec, {} PLCs/sec, {} speakers", packets_since_log,
                     pulls_since_log, concealed_since_log, streams.size());
    packets_since_log = 0;
    pulls_since_log = 0;
    concealed_since_log = 0;
    last_log = now;
}

std::vector<VoiceStreamRegistry::PlayerId> VoiceStreamRegistry::active_team_speakers(quarn::Instant now) const {
    std::vector<PlayerId> out;
    for (const auto& [id, s] : streams) {
        if (is_spatial(s.channel)) continue;
        if (s.last_arrival > now || now - s.last_arrival < TEAM_ACTIVE) out.push_back(id);
    }
    return out;
}

std::string VoiceStreamRegistry::debug_string() const {
    return fmt::format(
        "VoiceStreamRegistry {{ speakers: {}, packets_received: {}, packets_received_team: {}, packets_received_spatial: "
        "{}, .. }}",
        streams.size(), packets_received, packets_received_team, packets_received_spatial);
}

}  // namespace client
