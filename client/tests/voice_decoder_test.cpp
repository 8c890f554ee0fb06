// The voice receive registry with real libopus on a fake clock: intake,
// ordering, the 120 ms wait and concealment, eviction and the limits.
#include <gtest/gtest.h>

#include <cmath>

#include "client/audio/voice_decoder.hpp"
#include "client/audio/voice_encoder.hpp"
#include "client/tests/game_test_support.hpp"
#include "foundation/log/log.hpp"

namespace voice_decoder_test {

using namespace client;
using namespace std::chrono_literals;
using game::player_id::PlayerId;
using game_test_support::FakeClock;

const VoiceChannel TEAM{VoiceChannel::Team{}};
// Sets x alone; y and z keep their defaults, so these positions lie on one axis.
VoiceChannel spatial(float x) {
    VoiceChannel::Spatial s;
    s.position.x = x;
    return VoiceChannel{s};
}

// Packets of a 440 Hz tone, one per sequence number.
std::vector<std::uint8_t> packet(VoiceEncoder& enc, std::uint32_t seq) {
    // 960 samples are 20 ms at 48 kHz, one voice frame.
    std::vector<std::int16_t> frame(960);
    // The phase comes from seq * 960 + i, so consecutive numbers join into one unbroken tone:
    // packet 2 starts at sample 1920. For very large numbers the 32-bit product wraps, which
    // merely shifts the phase.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(seq * 960 + i) / 48000));
    auto p = enc.encode(frame);
    EXPECT_TRUE(p);
    return {p->begin(), p->end()};
}

// The clock is declared before the registry because members are built in declaration order and reg
// is constructed from it. One encoder serves whichever speakers a test uses, so its state follows
// the order of send calls, not the sequence numbers.
struct Registry {
    FakeClock clock;
    VoiceStreamRegistry reg{clock};
    VoiceEncoder enc = VoiceEncoder::create();
    quarn::log::Capture log;

    void send(std::uint32_t speaker, std::uint32_t seq, const VoiceChannel& ch = TEAM) {
        reg.ingest(PlayerId{speaker}, ch, seq, packet(enc, seq));
    }
    // Frames released by one pull of a speaker's stream.
    std::vector<std::vector<std::int16_t>> pull(std::uint32_t speaker) {
        std::vector<std::vector<std::int16_t>> out;
        auto it = reg.streams.find(PlayerId{speaker});
        // An unknown speaker gives an empty result, so a test sees zero frames. stream() below
        // uses at() and expects the speaker to exist.
        if (it == reg.streams.end()) return out;
        // The samples are copied out of the span, so the result stays valid after the callback
        // returns.
        reg.pull(it->second, clock.now(), [&](std::span<std::int16_t> f) {
            out.emplace_back(f.begin(), f.end());
            return true;
        });
        return out;
    }
    VoiceStream& stream(std::uint32_t speaker) { return reg.streams.at(PlayerId{speaker}); }
};

TEST(VoiceDecoder, AGapWaits120MsThenIsConcealedOnce) {
    Registry r;
    // Number 3 is left out, so 1 and 2 can be released while 4 and 5 are held behind the gap.
    for (std::uint32_t s : {1u, 2u, 4u, 5u}) r.send(7, s);
    EXPECT_TRUE(r.log.contains("[voice] recv: new speaker_id=7 channel=Team"));
    EXPECT_EQ(r.pull(7).size(), 2u);
    r.clock.time += 119ms;
    EXPECT_EQ(r.pull(7).size(), 0u);
    EXPECT_EQ(r.reg.concealed_since_log, 0u);
    r.clock.time += 1ms;
    // The three frames are the concealment for 3 followed by the queued 4 and 5.
    EXPECT_EQ(r.pull(7).size(), 3u);
    EXPECT_EQ(r.reg.concealed_since_log, 1u);
    // Released frames are counted here, not calls: the three pulls gave 2 + 0 + 3 = 5, with the
    // concealed frame included.
    EXPECT_EQ(r.reg.pulls_since_log, 5u);
    EXPECT_EQ(r.stream(7).next_seq, 6u);
}

TEST(VoiceDecoder, AFarJumpRestartsTheStreamWithAtMostOneBufferOfConcealment) {
    struct Case {
        const char* what;
        std::uint32_t jump;  // past the next expected number
        std::size_t concealed;
    };
    const Case cases[] = {
        {"one buffer ahead is a gap", std::uint32_t(MAX_PENDING_FRAMES), MAX_PENDING_FRAMES},
        {"just past the buffer", std::uint32_t(MAX_PENDING_FRAMES) + 1, 0},
        {"2^31 - 1 ahead", 0x7FFFFFFFu, 0},
        {"2^31 ahead", 0x80000000u, 0},
        {"2^31 + 1 ahead", 0x80000001u, 0},
        {"far behind", 0u - std::uint32_t(MAX_PENDING_FRAMES) - 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Registry r;
        r.send(3, 10);
        EXPECT_EQ(r.pull(3).size(), 1u);
        // Packet 10 has been released, so 11 is expected and the jump is added to that. The sum
        // wraps modulo 2^32: a jump of 0x7FFFFFFF gives 0x8000000A, and the far behind case wraps
        // to a number before 11.
        const std::uint32_t far = 11 + c.jump;
        r.send(3, far);
        // The full wait passes before the pull, so a jump treated as a gap is already due for
        // concealment. Otherwise the first case would release nothing yet.
        r.clock.time += 120ms;
        const std::size_t frames = r.pull(3).size();
        EXPECT_EQ(r.reg.concealed_since_log, c.concealed);
        // The extra one is the far packet itself, released after any concealment.
        EXPECT_EQ(frames, c.concealed + 1);
        EXPECT_EQ(r.stream(3).next_seq, far + 1);
        // The stream goes on from there.
        r.send(3, far + 1);
        r.send(3, far + 2);
        // Both numbers follow directly on next_seq, so they come out with no wait and without
        // further concealment.
        EXPECT_EQ(r.pull(3).size(), 2u);
        EXPECT_EQ(r.reg.concealed_since_log, c.concealed);
    }
}

TEST(VoiceDecoder, ReorderedAndDuplicatePackets) {
    Registry r;
    for (std::uint32_t s : {1u, 3u, 2u}) r.send(7, s);
    // The clock has not moved, so the three frames come from reordering in the queue and not from
    // the wait running out.
    EXPECT_EQ(r.pull(7).size(), 3u);
    EXPECT_EQ(r.reg.concealed_since_log, 0u);
    // A duplicate of a released frame is dropped at intake...
    r.send(7, 2);
    EXPECT_TRUE(r.stream(7).pending.empty());
    // ...a duplicate of a queued one is released once.
    r.send(7, 4);
    r.send(7, 4);
    // Intake does not look for duplicates among queued packets, so both copies take up a place in
    // the queue until the pull.
    EXPECT_EQ(r.stream(7).pending.size(), 2u);
    EXPECT_EQ(r.pull(7).size(), 1u);
    // The second copy is discarded during the pull, since by then the expected number has moved
    // past 4.
    EXPECT_TRUE(r.stream(7).pending.empty());
}

TEST(VoiceDecoder, IntakeRules) {
    Registry r;
    // The first packet fixes the expected number; an older one is dropped.
    r.send(1, 1000);
    r.send(1, 999);
    EXPECT_EQ(r.stream(1).pending.size(), 1u);
    EXPECT_EQ(r.stream(1).next_seq, 1000u);
    // Out of order arrivals keep the heap ordered.
    for (std::uint32_t s : {1005u, 1002u, 1009u, 1001u}) r.send(1, s);
    // The front of the heap is the lowest number, which is what a pull has to look at first.
    EXPECT_EQ(r.stream(1).pending.front().seq, 1000u);
    // An oversized packet counts nowhere.
    const auto before = r.reg.packets_received;
    // The size limit is 400 bytes: 401 leaves the counter alone, while 400 is counted below
    // whether or not its content decodes.
    r.reg.ingest(PlayerId{1}, TEAM, 1003, std::vector<std::uint8_t>(401, 1));
    EXPECT_EQ(r.reg.packets_received, before);
    r.reg.ingest(PlayerId{1}, TEAM, 1003, std::vector<std::uint8_t>(400, 1));
    EXPECT_EQ(r.reg.packets_received, before + 1);
    // The 51st queued packet is dropped.
    Registry full;
    // The numbers run from 100 to 150, so the packet that finds the queue full is 150.
    for (std::uint32_t i = 0; i < 51; ++i) full.reg.ingest(PlayerId{2}, TEAM, 100 + i, std::vector<std::uint8_t>{});
    EXPECT_EQ(full.stream(2).pending.size(), 50u);
    // A packet dropped because the queue is full still counts as received, unlike an oversized
    // one.
    EXPECT_EQ(full.reg.packets_received, 51u);
    // Empty packets are concealed frames; all 50 come out.
    EXPECT_EQ(full.pull(2).size(), 50u);
    // 100 + 50 released frames = 150, so the number of the dropped packet is the one now expected.
    EXPECT_EQ(full.stream(2).next_seq, 150u);
}

TEST(VoiceDecoder, ChannelAndCountersFollowTheLatestAcceptedPacket) {
    Registry r;
    r.send(3, 1);
    r.send(3, 2, spatial(4.0f));
    EXPECT_EQ(r.reg.packets_received_team, 1u);
    EXPECT_EQ(r.reg.packets_received_spatial, 1u);
    EXPECT_EQ(r.stream(3).channel, spatial(4.0f));
    r.send(3, 0, TEAM);  // late: dropped, the channel stays
    EXPECT_EQ(r.stream(3).channel, spatial(4.0f));
    // The late packet is in the totals, as received and as team, although it changed neither the
    // queue nor the channel.
    EXPECT_EQ(r.reg.debug_string(),
              "VoiceStreamRegistry { speakers: 1, packets_received: 3, packets_received_team: 2, "
              "packets_received_spatial: 1, .. }");
}

TEST(VoiceDecoder, SpatialFramesPassTheBandAndBadPacketsGiveZeros) {
    // Two registries, each with its own fresh encoder, receive the same first packet, so a
    // difference in the output comes from the channel.
    Registry team, positional;
    team.send(1, 1);
    positional.send(1, 1, spatial(1.0f));
    const auto t = team.pull(1);
    const auto s = positional.pull(1);
    ASSERT_EQ(t.size(), 1u);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NE(t[0], s[0]);
    // A 440 Hz tone lies below the band: the filtered frame is much quieter.
    const auto energy = [](const std::vector<std::int16_t>& f) {
        double e = 0;
        for (auto x : f) e += double(x) * x;
        return e;
    };
    EXPECT_LT(energy(s[0]), energy(t[0]));
    // An undecodable packet is 960 zeros, unfiltered.
    positional.reg.ingest(PlayerId{1}, spatial(1.0f), 2, std::vector<std::uint8_t>{0xFF});
    const auto bad = positional.pull(1);
    ASSERT_EQ(bad.size(), 1u);
    // A packet that fails to decode still releases a full-length frame, so the stream keeps its
    // timing.
    EXPECT_EQ(bad[0], std::vector<std::int16_t>(960, 0));
}

TEST(VoiceDecoder, EvictionActiveTeamSpeakersAndStatistics) {
    Registry r;
    r.send(1, 1);
    r.send(2, 1, spatial(0.0f));
    r.clock.time += 250ms;
    // 250 ms after its packet speaker 1 still counts as active; at 350 ms it no longer does.
    // Speaker 2 is absent because its channel is spatial.
    EXPECT_EQ(r.reg.active_team_speakers(r.clock.now()), (std::vector<PlayerId>{PlayerId{1}}));
    r.clock.time += 100ms;
    EXPECT_TRUE(r.reg.active_team_speakers(r.clock.now()).empty());
    // Queued frames keep a stream alive.
    r.clock.time += 200ms;
    // 550 ms have passed since the packets came in, yet both streams still hold an unplayed frame
    // and so remain.
    EXPECT_EQ(r.reg.evict_idle(r.clock.now()), 0u);
    (void)r.pull(1);
    (void)r.pull(2);
    r.clock.time += 500ms;
    // Statistics are taken before the eviction because the line reports the current number of
    // streams; in the other order it would show 0 speakers.
    r.reg.check_statistics(r.clock.now());
    EXPECT_TRUE(r.log.contains("[voice] recv: 2 packets/sec, 2 pulls/sec, 0 PLCs/sec, 2 speakers"));
    EXPECT_EQ(r.reg.evict_idle(r.clock.now()), 2u);
    EXPECT_TRUE(r.log.contains("[voice] recv: evicted 2 idle speaker(s)"));
}

TEST(VoiceDecoder, At64StreamsFurtherTalkersAreDroppedWithAWarningASecond) {
    Registry r;
    for (std::uint32_t id = 0; id < 64; ++id) r.reg.ingest(PlayerId{id}, TEAM, 0, {});
    r.reg.ingest(PlayerId{64}, TEAM, 0, {});
    r.reg.ingest(PlayerId{65}, TEAM, 0, {});
    EXPECT_EQ(r.reg.streams.size(), 64u);
    // Speakers 64 and 65 were both dropped, but within the same second they share one warning.
    EXPECT_EQ(r.log.count("streams already"), 1u);
    r.clock.time += 1s;
    r.reg.ingest(PlayerId{65}, TEAM, 0, {});
    EXPECT_EQ(r.log.count("streams already"), 2u);
    // A known talker still gets through.
    r.reg.ingest(PlayerId{3}, TEAM, 1, {});
    // The limit applies to new streams: speaker 3 already has one, so number 1 joins its queued
    // number 0.
    EXPECT_EQ(r.stream(3).pending.size(), 2u);
}

TEST(VoiceDecoder, ACopyStartsEmptyWithItsClockReadAnew) {
    Registry r;
    r.send(1, 1);
    // The clock moves on so that a copied last_log would differ from one read when the copy is
    // made.
    r.clock.time += 3s;
    VoiceStreamRegistry copy = r.reg;
    EXPECT_TRUE(copy.streams.empty());
    EXPECT_EQ(copy.packets_received, 0u);
    EXPECT_EQ(copy.last_log, r.clock.now());
}

}  // namespace voice_decoder_test
