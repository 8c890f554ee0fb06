// Microphone capture on a fake device layer: device choice, buffer sizes,
// the mono mix, the resampler, framing into the bounded channel and the
// push-to-talk edge.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "client/audio/voice_capture.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "foundation/log/log.hpp"

namespace voice_capture_test {

using namespace client;
using audio::SampleFormat;
using fake_audio::FakeHost;
using game_test_support::FakeClock;

struct CaptureFixture {
    FakeHost host;
    FakeClock clock;
    quarn::log::Capture log;
    // Opening a capture can set PULSE_SOURCE for the whole process, as the device choice test
    // shows, so the fixture holds the variable for its own lifetime.
    fake_audio::ScopedEnv source{"PULSE_SOURCE", nullptr};

    // Adds an input and makes it the default. The returned device gives the test its stream,
    // through which blocks are pushed as the audio thread would.
    std::shared_ptr<fake_audio::FakeDevice> mic(audio::StreamConfig c = {48000, 1, SampleFormat::I16}) {
        host.default_input = host.add_input("Mic", c);
        return host.default_input;
    }
    VoiceCapture open(float gain = 1.0f, std::optional<std::string> name = std::nullopt) {
        auto c = VoiceCapture::start(host, name, gain, clock);
        EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
        return std::move(*c);
    }
};

TEST(VoiceCapture, GainIsStoredInThousandths) {
    struct Case {
        float gain;
        std::uint32_t milli;
    };
    // The gain is limited to the range 0 to 4, and NaN counts as 0. 0.2505 becomes 250, as the
    // part below a thousandth is dropped.
    const Case cases[] = {{1.0f, 1000}, {5.0f, 4000}, {-1.0f, 0}, {std::nanf(""), 0}, {0.2505f, 250}};
    for (const Case& c : cases) EXPECT_EQ(gain_to_milli(c.gain), c.milli) << c.gain;
}

TEST(VoiceCapture, MonoMixPerFormat) {
    std::vector<std::int16_t> out;
    // The mean of 0.5 and 0.25 is 0.375, times 32767 is 12287.6, cut to 12287.
    voice_dsp::mono_from_f32(std::vector<float>{0.5f, 0.25f, -1.0f, -0.5f, 0.9f}, 2, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{12287, -24575}));  // the fifth sample is ignored
    out.clear();
    voice_dsp::mono_from_i16(std::vector<std::int16_t>{-3, 0, 32767, 32767}, 2, out);
    // -3 and 0 average to -1.5, which is cut towards zero. The two full-scale samples add up to
    // more than 16 bits hold, so the sum needs a wider type.
    EXPECT_EQ(out, (std::vector<std::int16_t>{-1, 32767}));
    out.clear();
    voice_dsp::mono_from_u16(std::vector<std::uint16_t>{65535, 65535, 0, 1}, 2, out);
    // The mean is taken before the shift to signed: (0 + 1) / 2 is 0, which becomes -32768.
    // Shifting first would give -32767.5, cut to -32767.
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32768}));
    out.clear();
    voice_dsp::mono_from_f32(std::vector<float>{2.0f, -2.0f}, 1, out);
    // Samples beyond full scale are clipped to 1 and -1. The scale is 32767 both ways, so the
    // lowest result is -32767.
    EXPECT_EQ(out, (std::vector<std::int16_t>{32767, -32767}));
}

TEST(VoiceCapture, ResamplerIsExactOverALongRunAndContinuousAcrossBlocks) {
    voice_dsp::Resampler same;
    std::vector<std::int16_t> out;
    same.process(std::vector<std::int16_t>{1, 2, 3}, out);
    EXPECT_EQ(out, (std::vector<std::int16_t>{1, 2, 3}));
    EXPECT_EQ(same.previous_sample, 3);

    // A ramp in blocks of odd sizes against the same ramp in one block.
    voice_dsp::Resampler split{0, 44100, 48000, 0};
    voice_dsp::Resampler whole{0, 44100, 48000, 0};
    std::vector<std::int16_t> ramp(44100 * 3);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = std::int16_t(i % 30000);
    std::vector<std::int16_t> a, b;
    for (std::size_t at = 0; at < ramp.size(); at += 441)
        split.process(std::span(ramp).subspan(at, std::min<std::size_t>(441, ramp.size() - at)), a);
    whole.process(ramp, b);
    // Equal output means that the position and the last sample carry over from block to block.
    EXPECT_EQ(a, b);
    // Three seconds in give exactly three seconds out, 132300 samples to 144000, so no rounding
    // error builds up.
    EXPECT_EQ(a.size(), 48000u * 3);
}

TEST(VoiceCapture, ThirteenFramesQueueTwelveAndDropOne) {
    CaptureFixture f;
    auto mic = f.mic();
    VoiceCapture capture = f.open();
    // The report is written when a block arrives after enough time has passed, so the clock moves
    // first.
    f.clock.time += std::chrono::seconds(2);
    mic->stream->push(std::vector<std::int16_t>(960 * 13, 1000));
    EXPECT_TRUE(f.log.contains("[voice] capture: 1 callbacks/sec, 12480 samples/sec (avg 12480 per callback), 1 frames dropped"));
    f.clock.time += std::chrono::seconds(2);
    mic->stream->push(std::vector<std::int16_t>(10, 1000));
    // The second report counts only its own block, so the counters were reset by the first.
    EXPECT_TRUE(f.log.contains("[voice] capture: 1 callbacks/sec, 10 samples/sec (avg 10 per callback), 0 frames dropped"));
    const auto frames = capture.drain();
    // The twelve oldest frames are kept and the newest is dropped. The ten extra samples do not
    // fill a frame, so they are not delivered.
    ASSERT_EQ(frames.size(), 12u);
    for (const auto& fr : frames) EXPECT_EQ(fr.size(), 960u);
}

TEST(VoiceCapture, GainAndFiltersShapeTheFrames) {
    CaptureFixture f;
    auto mic = f.mic();
    VoiceCapture silent = f.open(-1.0f);
    mic->stream->push(std::vector<std::int16_t>(960, 20000));
    auto frames = silent.drain();
    ASSERT_EQ(frames.size(), 1u);
    // A gain of 0 still delivers a frame, one of silence.
    EXPECT_EQ(frames[0], std::vector<std::int16_t>(960, 0));

    // A 1 kHz tone passes the band nearly unchanged; DC is removed.
    CaptureFixture g;
    auto mic2 = g.mic();
    VoiceCapture c = g.open(2.0f);
    std::vector<std::int16_t> tone(960 * 10);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(8000 + 5000 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    mic2->stream->push(tone);
    frames = c.drain();
    ASSERT_EQ(frames.size(), 10u);
    // The last frame is used because the filters need time to settle. The offset of 8000 is gone
    // by then, and the amplitude of 5000 times the gain of 2 gives peaks near 10000.
    const auto& last = frames.back();
    const auto [lo, hi] = std::minmax_element(last.begin(), last.end());
    EXPECT_NEAR(*hi, 10000, 400);
    EXPECT_NEAR(*lo, -10000, 400);
}

TEST(VoiceCapture, StoppedCaptureIgnoresBlocksAndAGoneReceiverStopsIt) {
    CaptureFixture f;
    auto mic = f.mic();
    VoiceCapture capture = f.open();
    capture.running->store(false);
    f.clock.time += std::chrono::seconds(2);
    mic->stream->push(std::vector<std::int16_t>(960 * 2, 1));
    // The clock had moved far enough for a report, so its absence shows that a stopped capture
    // leaves before counting.
    EXPECT_FALSE(f.log.contains("[voice] capture:"));
    EXPECT_TRUE(capture.drain().empty());
    capture.running->store(true);
    // The receiving side gone while the thread still delivers.
    { auto gone = std::move(capture.frames); }
    // The flag was set again above, or the block would be ignored before reaching the closed
    // channel. Failing to deliver is what stops the capture.
    mic->stream->push(std::vector<std::int16_t>(960, 1));
    EXPECT_FALSE(capture.running->load());
}

TEST(VoiceCapture, DeviceChoiceAndBufferSizes) {
    {
        CaptureFixture f;
        f.mic();
        f.host.add_input("pulse", {44100, 2, SampleFormat::F32});
        auto c = f.open(1.0f, "alsa_input.usb-mic");
        // No input has this name, so the "pulse" device is opened with PULSE_SOURCE naming the
        // source. The capture still reports the name that was asked for.
        EXPECT_EQ(c.device_name, "alsa_input.usb-mic");
        ASSERT_NE(std::getenv("PULSE_SOURCE"), nullptr);
        EXPECT_STREQ(std::getenv("PULSE_SOURCE"), "alsa_input.usb-mic");
        // 2205 frames are 50 ms at 44100 Hz. The first size was accepted, so no other was tried.
        EXPECT_EQ(f.host.list[1]->attempts, (std::vector<audio::BufferSize>{2205u}));
    }
    {
        CaptureFixture f;
        auto mic = f.mic();
        // "Nope" exists as an output only, so it does not match as an input and the default
        // microphone is used.
        f.host.add_output("Nope");
        // With all the fixed sizes refused, from 2400 (50 ms at 48000 Hz) on, the device's own
        // default size is tried last.
        mic->refused = {2400u, 4096u, 2048u, 1024u, 512u};
        auto c = f.open(1.0f, "Nope");
        EXPECT_EQ(c.device_name, "Mic");
        EXPECT_EQ(mic->attempts.back(), audio::BufferSize());
        EXPECT_TRUE(f.log.contains("[voice] buffer_size=Fixed(2400) rejected: size not supported"));
        EXPECT_TRUE(f.log.contains("[voice] capture opened: device='Mic' rate=48000 Hz channels=1 format=I16 buffer_size=Default"));
    }
    {
        CaptureFixture f;
        auto r = VoiceCapture::start(f.host, std::nullopt, 1.0f, f.clock);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "no input device");
        auto mic = f.mic();
        // This time the default size is refused too, so the start fails with an error.
        mic->refused = {2400u, 4096u, 2048u, 1024u, 512u, std::nullopt};
        r = VoiceCapture::start(f.host, std::nullopt, 1.0f, f.clock);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), "stream build: no supported buffer size");
    }
}

struct PttFixture : game_test_support::GameFixture {
    // The game keeps a pointer to the host. Members are destroyed in reverse order, so the host
    // stands first and outlives the game.
    FakeHost host;
    client::Game game;
    quarn::log::Capture log;
    PttFixture() {
        auto s = services();
        s.audio_host = &host;
        game.services = s;
        host.default_input = host.add_input("Mic", {48000, 1, SampleFormat::I16});
    }
};

TEST(VoiceCapture, PushToTalkOpensOnceAndReleaseDiscardsQueuedFrames) {
    PttFixture f;
    f.game.push_to_talk_edge(true);
    ASSERT_TRUE(f.game.voice_capture);
    EXPECT_TRUE(f.log.contains("voice capture started on 'Mic'"));
    EXPECT_TRUE(f.game.voice_encoder);
    // The pointer is kept across the release, which pauses the stream and does not destroy it.
    auto* stream = f.host.default_input->stream;
    EXPECT_TRUE(stream->playing);
    stream->push(std::vector<std::int16_t>(960 * 3, 100));
    f.game.push_to_talk_edge(false);
    EXPECT_FALSE(f.game.ptt_held);
    EXPECT_FALSE(stream->playing);
    EXPECT_FALSE(f.game.voice_capture->running->load());
    EXPECT_TRUE(f.game.voice_capture->drain().empty());
    // A block delivered around the release is discarded.
    stream->push(std::vector<std::int16_t>(960, 100));
    EXPECT_TRUE(f.game.voice_capture->drain().empty());
    f.game.push_to_talk_edge(true);
    // The second press resumes the open stream: the device has still seen only one attempt.
    EXPECT_EQ(f.host.default_input->attempts.size(), 1u);
    EXPECT_TRUE(stream->playing);
    EXPECT_TRUE(f.game.voice_capture->running->load());
    EXPECT_EQ(debug_string(*f.game.voice_capture), "VoiceCapture { device_name: \"Mic\", running: true }");
}

}  // namespace voice_capture_test
