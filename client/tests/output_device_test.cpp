// The game audio output on a fake device layer: device choice, buffer-size
// fallbacks, resampling, block renders and the sample formats.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/audio/output_device.hpp"
#include "client/core/game_struct.hpp"
#include "client/tests/game_test_support.hpp"
#include "client/tests/support/fake_audio.hpp"
#include "foundation/log/log.hpp"

namespace output_device_test {

using namespace client::audio;
using namespace client::audio::output_device;
using fake_audio::FakeHost;
using quarn_sound::SoundEngine;
using quarn_sound::StereoFrame;

// A state whose current block holds known frames (k, -k) for k = 1, 2, ...
OutputState known_block(std::uint32_t device_rate, std::size_t channels) {
    // The block is filled by hand, so the first samples read come from these frames and not from a
    // render of the engine.
    OutputState s(SoundEngine::without_device(), device_rate, channels);
    s.block.resize(ENGINE_BLOCK_FRAMES);
    // Each value names its own position, and the negated right channel makes swapped or mixed
    // channels visible.
    for (std::size_t i = 0; i < s.block.size(); ++i) s.block[i] = {float(i + 1), -float(i + 1)};
    return s;
}

// At equal rates frames are handed out one for one, and the interpolation is never primed.
TEST(OutputDevice, SameRatePassesEngineFramesThrough) {
    OutputState s = known_block(44100, 2);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.next_device_sample(), StereoFrame(float(i), -float(i)));
    EXPECT_FALSE(s.primed);
}

// Each device frame advances 44100 / 48000 = 0.91875 engine frames. The first sample is engine
// frame 1 itself, with no lead-in from silence; the second lies 0.91875 of the way from frame 1 to
// frame 2, which is 1.91875 on the left.
TEST(OutputDevice, ResamplesTo48kFromTheFirstEngineFrame) {
    OutputState s = known_block(48000, 2);
    EXPECT_EQ(s.next_device_sample(), StereoFrame(1.0f, -1.0f));
    const StereoFrame second = s.next_device_sample();
    EXPECT_FLOAT_EQ(second.first, 1.0f * 0.08125f + 2.0f * 0.91875f);
    EXPECT_FLOAT_EQ(second.second, -(1.0f * 0.08125f + 2.0f * 0.91875f));
}

// Every block render clears the block: a sentinel written into the block
// survives exactly until the next 2052 engine frames are used up.
TEST(OutputDevice, OneRenderPer2052EngineFramesAndExactRatioOverALongRun) {
    OutputState s = known_block(48000, 2);
    std::uint64_t renders = 0;
    std::uint64_t device_frames = 0;
    for (int block = 0; block < 40; ++block) {
        // The engine has no sounds, so a render leaves zeros; 0.5 can only be this marker.
        for (auto& f : s.block) f = {0.5f, 0.5f};
        const std::size_t start = s.read_index;
        // The read index falls below its start only when it wraps into a new block. The loop ends
        // on the wrap or on the loss of the marker, whichever shows first, and the checks below
        // then require that the marker is gone.
        while (s.read_index >= start && s.block[0].first == 0.5f) {
            (void)s.next_device_sample();
            ++device_frames;
            if (s.read_index < start || s.block[0].first != 0.5f) break;
        }
        ++renders;
        EXPECT_EQ(s.block[0].first, 0.0f);
        EXPECT_EQ(s.block.size(), ENGINE_BLOCK_FRAMES);
        // An unchanged capacity shows that no render had to grow the block's storage.
        EXPECT_EQ(s.block.capacity(), BLOCK_RESERVE_FRAMES);
    }
    // Engine frames used: the 2052 of each rendered block before this one
    // plus the one block known at the start, against device frames at 48/44.1.
    const double engine_frames = double(renders) * double(ENGINE_BLOCK_FRAMES) + double(s.read_index);
    // Forty blocks are 82080 engine frames, or about 89339 device frames. The tolerance is a fixed
    // 3 frames, enough for the frames held for interpolation, and does not grow with the run, so a
    // small error in the ratio would add up and fail.
    EXPECT_NEAR(engine_frames, double(device_frames) * 44100.0 / 48000.0, 3.0);
}

// Skipping samples nobody reads leaves the state the samples would have:
// the same renders (each block refilled with known frames after a step, so a
// render one side misses shows), the same place in the block and the same
// interpolation ends, from a fresh state and over block ends.
TEST(OutputDevice, SkippedSamplesLeaveTheStateTheSamplesWould) {
    // The runs cover no step at all, the first single steps where interpolation gets primed,
    // exactly one block (2052), and 9000 frames, which use more than four blocks at either rate
    // and so need several renders within one skip.
    const std::size_t runs[] = {0, 1, 2, 3, 2048, 1, 2052, 4095, 2048, 7, 9000};
    for (const std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        OutputState read = known_block(rate, 2);
        OutputState skipped = known_block(rate, 2);
        // The mark grows by 10000 per run, more than the 2052 frames of a block, so left values
        // from different runs never overlap and a stale frame can't pass for a current one.
        float mark = 1000.0f;
        for (const std::size_t n : runs) {
            SCOPED_TRACE(n);
            for (std::size_t i = 0; i < n; ++i) (void)read.next_device_sample();
            skipped.skip_device_samples(n);
            EXPECT_EQ(skipped.read_index, read.read_index);
            // Compared exactly: one skip of n must reach the same phase as n single steps, with no
            // rounding difference.
            EXPECT_EQ(skipped.phase, read.phase);
            EXPECT_EQ(skipped.primed, read.primed);
            EXPECT_EQ(skipped.previous_frame, read.previous_frame);
            EXPECT_EQ(skipped.next_frame, read.next_frame);
            EXPECT_EQ(skipped.block, read.block);
            for (OutputState* s : {&read, &skipped})
                for (std::size_t i = 0; i < s->block.size(); ++i) s->block[i] = {mark + float(i), -mark};
            mark += 10'000.0f;
        }
        // One more sample from each side checks that the matching state also produces matching
        // sound.
        EXPECT_EQ(skipped.next_device_sample(), read.next_device_sample());
    }
}

TEST(OutputDevice, SampleConversions) {
    struct Case {
        float in;
        std::int16_t i16;
        std::uint16_t u16;
    };
    // Input is limited to the range -1 to 1, scaled by 32767 and cut toward zero: 0.5 gives
    // 16383.5, so 16383. The unsigned value is the signed one plus 32768, here 49151, which makes
    // -1 come out as 1 and not 0. NaN becomes silence.
    const Case cases[] = {{1.5f, 32767, 65535},       {-1.5f, -32767, 1}, {0.5f, 16383, 49151},
                          {std::nanf(""), 0, 32768},   {0.0f, 0, 32768},   {1.0f, 32767, 65535},
                          {-1.0f, -32767, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(to_i16(c.in), c.i16) << c.in;
        OutputState s(SoundEngine::without_device(), 44100, 1);
        // The right channel holds a different value, so mixing it into the mono output would
        // change the result: 0.5 would be averaged to 0.375.
        s.block.assign(ENGINE_BLOCK_FRAMES, {c.in, 0.25f});
        std::uint16_t u = 0;
        s.fill(SampleFormat::U16, &u, 1);
        EXPECT_EQ(u, c.u16) << c.in;
    }
}

// Mono float output averages both channels while mono integer output takes one of them. With more
// than two channels, the first two carry the sound and the rest are silent.
TEST(OutputDevice, ChannelLayoutsPerFormat) {
    {
        OutputState s = known_block(44100, 1);
        float mono = 0;
        s.fill(SampleFormat::F32, &mono, 1);
        EXPECT_EQ(mono, 0.0f);  // (1 + -1) / 2
    }
    {
        OutputState s(SoundEngine::without_device(), 44100, 1);
        s.block.assign(ENGINE_BLOCK_FRAMES, {0.5f, -1.0f});
        std::int16_t mono = 0;
        s.fill(SampleFormat::I16, &mono, 1);
        EXPECT_EQ(mono, 16383);  // the left channel only
    }
    {
        OutputState s(SoundEngine::without_device(), 44100, 6);
        s.block.assign(ENGINE_BLOCK_FRAMES, {0.5f, -0.25f});
        // Two frames of six channels, prefilled with 9 so that a slot `fill` leaves unwritten
        // shows up.
        std::vector<float> f(12, 9.0f);
        s.fill(SampleFormat::F32, f.data(), f.size());
        EXPECT_EQ(f, (std::vector<float>{0.5f, -0.25f, 0, 0, 0, 0, 0.5f, -0.25f, 0, 0, 0, 0}));
        // Seven samples are one frame of six and one left over. Silence in this format is the
        // midpoint 32768, not 0.
        std::vector<std::uint16_t> u(7, 9);
        s.fill(SampleFormat::U16, u.data(), u.size());
        EXPECT_EQ(u[2], 32768);
        EXPECT_EQ(u[5], 32768);
        EXPECT_EQ(u[6], 32768);  // a trailing partial frame is silence
    }
}

// PULSE_SINK belongs to the whole process and `start` may set it, so each fixture begins with it
// unset; otherwise one case's sink would show up in the next.
struct StartFixture {
    FakeHost host;
    SoundEngine engine = SoundEngine::without_device();
    quarn::log::Capture log;
    fake_audio::ScopedEnv sink{"PULSE_SINK", nullptr};
};

TEST(OutputDevice, DeviceChoiceAndLabel) {
    struct Case {
        std::optional<std::string> wanted;
        bool pulse_exists;
        const char* opened;
        const char* label;
        const char* pulse_sink;
    };
    // A listed name is opened directly, and an unknown one falls back to the default, whose own
    // name becomes the label. A name starting with "alsa_output." is not in the device list: it
    // goes into PULSE_SINK and stays the label, while the device opened is "pulse" or, without
    // that, the default.
    const Case cases[] = {
        {std::nullopt, true, "Speakers", "Speakers", nullptr},
        {"Headset", true, "Headset", "Headset", nullptr},
        {"Missing", true, "Speakers", "Speakers", nullptr},
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", true, "pulse", "alsa_output.pci-0000_00_1f.3.analog-stereo",
         "alsa_output.pci-0000_00_1f.3.analog-stereo"},
        {"alsa_output.usb", false, "Speakers", "alsa_output.usb", "alsa_output.usb"},
    };
    for (const Case& c : cases) {
        StartFixture f;
        f.host.default_output = f.host.add_output("Speakers");
        auto headset = f.host.add_output("Headset");
        f.host.add_input("Headset-mic");
        std::shared_ptr<fake_audio::FakeDevice> pulse;
        if (c.pulse_exists) pulse = f.host.add_output("pulse");
        auto out = start(f.host, f.engine, c.wanted);
        ASSERT_TRUE(out.has_value()) << out.error().display();
        EXPECT_EQ(out->device_name, c.label);
        // Only an opened device has a stream, so a stream on any device but the expected one fails
        // the case.
        for (const auto& d : f.host.list) {
            if (d->stream) { EXPECT_EQ(*d->name(), c.opened); }
        }
        const char* sink = std::getenv("PULSE_SINK");
        if (c.pulse_sink) {
            ASSERT_NE(sink, nullptr);
            EXPECT_STREQ(sink, c.pulse_sink);
        } else {
            EXPECT_EQ(sink, nullptr);
        }
    }
}

TEST(OutputDevice, RefusedBufferSizesFallBackInOrder) {
    StartFixture f;
    f.host.default_output = f.host.add_output("Speakers");
    // Three refusals leave 512 as the first size accepted, and the attempts end there.
    f.host.default_output->refused = {2048u, 4096u, 1024u};
    auto out = start(f.host, f.engine, std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(f.host.default_output->attempts, (std::vector<BufferSize>{2048u, 4096u, 1024u, 512u}));
    const auto records = f.log.records();
    std::vector<std::string> lines;
    for (const auto& r : records)
        if (r.message.starts_with("[audio-out]")) lines.push_back(r.message);
    // Three rejections and the final line about the opened device.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "[audio-out] buffer_size=Fixed(2048) rejected: size not supported");
    EXPECT_EQ(lines[3], "[audio-out] opened: device='Speakers' rate=48000 Hz channels=2 format=F32 buffer_size=Fixed(512)");
    // Building the stream does not make it sound; `start` must also have set it playing.
    EXPECT_TRUE(f.host.default_output->stream->playing);
}

TEST(OutputDevice, StartFailures) {
    struct Case {
        const char* name;
        void (*arrange)(FakeHost&);
        const char* display;
    };
    // The text before the colon names the stage that failed. Refusing all sizes has to include
    // `nullopt`, the request without a fixed size, or `start` would still succeed with that.
    const Case cases[] = {
        {"no device", [](FakeHost&) {}, "no output device"},
        {"config", [](FakeHost& h) { h.default_output->config_error = true; }, "config query: format unknown"},
        {"all sizes",
         [](FakeHost& h) { h.default_output->refused = {2048u, 4096u, 1024u, 512u, std::nullopt}; },
         "stream build: no supported buffer size"},
        {"format",
         [](FakeHost& h) {
             *h.default_output = fake_audio::FakeDevice("Speakers", true, {48000, 2, SampleFormat::Other});
         },
         "stream build: unsupported sample format"},
        {"play", [](FakeHost& h) { h.default_output->refuse_play = true; }, "stream start: device lost"},
    };
    for (const Case& c : cases) {
        StartFixture f;
        // The other cases change the default device through its pointer, so it must exist before
        // `arrange` runs.
        if (std::string_view(c.name) != "no device") f.host.default_output = f.host.add_output("Speakers");
        c.arrange(f.host);
        auto out = start(f.host, f.engine, std::nullopt);
        ASSERT_FALSE(out.has_value()) << c.name;
        EXPECT_EQ(out.error().display(), c.display);
    }
}

// An error reported by a running stream is logged and nothing more: the same stream can still be
// pulled afterwards.
TEST(OutputDevice, StreamErrorsOnlyWarnAndTheDeviceHearsTheEngine) {
    StartFixture f;
    f.host.default_output = f.host.add_output("Speakers");
    auto out = start(f.host, f.engine, std::nullopt);
    ASSERT_TRUE(out.has_value());
    auto* stream = f.host.default_output->stream;
    stream->fail("device unplugged");
    EXPECT_TRUE(f.log.contains("game-audio output stream error: device unplugged"));
    // The device thread pulls engine frames: silence from an empty engine.
    const auto samples = stream->pull<float>(8);
    EXPECT_EQ(samples, std::vector<float>(8, 0.0f));
}

// The fake host takes the place of the system's audio before the game gets its services. The sound
// engine is left unset, which is the state the first restart test needs.
struct RestartFixture : game_test_support::GameFixture {
    FakeHost host;
    client::Game game;
    quarn::log::Capture log;
    RestartFixture() {
        auto s = services();
        s.audio_host = &host;
        game.services = s;
    }
};

// A working default device is present, so the unset engine is the only reason that no output
// opens.
TEST(OutputDevice, RestartBeforeTheEngineIsWiredIsIgnored) {
    RestartFixture f;
    f.host.default_output = f.host.add_output("Speakers");
    f.game.restart_audio_output();
    EXPECT_TRUE(f.log.contains("restart_audio_output called before plugin_init wired the engine — ignored"));
    EXPECT_FALSE(f.game.audio_output);
}

TEST(OutputDevice, RestartClosesTheOldOutputFirstAndAFailureLeavesNone) {
    RestartFixture f;
    // Setting the engine is enough for a restart to go ahead; no output has to be open beforehand,
    // so the first restart simply opens one.
    f.game.sound_engine = SoundEngine::without_device();
    f.host.default_output = f.host.add_output("Speakers");
    f.game.restart_audio_output();
    ASSERT_TRUE(f.game.audio_output);
    EXPECT_TRUE(f.log.contains("game-audio output restarted on 'Speakers'"));
    // From here every size is refused, so the next restart fails after an output was already
    // running. The game must then hold no output at all, not the earlier one.
    f.host.default_output->refused = {2048u, 4096u, 1024u, 512u, std::nullopt};
    f.game.restart_audio_output();
    EXPECT_FALSE(f.game.audio_output);
    EXPECT_TRUE(f.log.contains("game-audio output restart failed: stream build: no supported buffer size"));
}

}  // namespace output_device_test
