/*
 * Checks what SoundSource::read_frames writes into frame_samples, and how it moves status and
 * playback_pos along. Inputs are samples equal to their own index, so an output value names the
 * position it was read from, and 1.5 means halfway between samples 1 and 2. Buffers held whole in
 * memory are covered by a table of cases, and streams by runs long enough to need several reads.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "sound/source.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound {
namespace source_reading_test {

using sound_test::CountingStream;

// Mono samples 0, 1, 2, ...
std::vector<float> counting(std::size_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 0.0f);
    return v;
}

// Mono input lands on both sides, so the left channel is enough to compare.
std::vector<float> lefts(const SoundSource& s) {
    std::vector<float> out;
    for (const StereoFrame& f : s.frame_samples) out.push_back(f.first);
    return out;
}

TEST(SourceReading, GenericBuffersFollowPitchLoopingAndTheEnd) {
    struct Case {
        const char* what;
        std::size_t rate;
        std::size_t sound_frames;
        double pitch;
        bool looping;
        std::size_t n;
        std::vector<float> expected;  // left channel; the rest of n is silence
        source::Status status;
        double playback_pos;
    };
    std::vector<float> thousand = counting(1000);
    // Each read advances by pitch times sound rate over 44,100. At 22,050 Hz the step is 0.5, so
    // four reads end at 2.0. Eight reads of a three-frame loop end at 8 - 6 = 2. At pitch 1.5 over
    // four frames the third read would fall on 3.0, the last frame, and is expected as silence.
    // The one-frame loop yields silence but keeps playing.
    const Case cases[] = {
        {"pitch 1 copies", 44'100, 10, 1.0, false, 4, {0, 1, 2, 3}, source::Status::Playing, 4.0},
        {"pitch 2 skips", 44'100, 10, 2.0, false, 4, {0, 2, 4, 6}, source::Status::Playing, 8.0},
        {"half rate interpolates", 22'050, 10, 1.0, false, 4, {0, 0.5f, 1, 1.5f}, source::Status::Playing, 2.0},
        {"end of a sound", 44'100, 1000, 1.0, false, 2052, thousand, source::Status::Stopped, 0.0},
        {"end at pitch 1.5", 44'100, 4, 1.5, false, 4, {0, 1.5f}, source::Status::Stopped, 0.0},
        {"short loop repeats", 44'100, 3, 1.0, true, 8, {0, 1, 2, 0, 1, 2, 0, 1}, source::Status::Playing, 2.0},
        {"one-frame loop at 1.5 ends its block", 44'100, 1, 1.5, true, 8, {}, source::Status::Playing, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundSource s;
        ASSERT_TRUE(s.set_buffer(sound_test::generic_resource(c.rate, 1, counting(c.sound_frames))));
        s.set_pitch(c.pitch);
        s.set_looping(c.looping);
        s.play();
        s.read_frames(c.n);
        std::vector<float> expected = c.expected;
        // Pads the expectation with the silence that must fill the rest of the block, so the table
        // lists only audible samples.
        expected.resize(c.n, 0.0f);
        // Exact comparison works because whole numbers and halves of this size have exact float
        // values.
        EXPECT_EQ(lefts(s), expected);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.playback_pos, c.playback_pos);
    }
}

TEST(SourceReading, FramesTakeTheirChannelsAndMissingDataIsSilence) {
    SoundSource stereo;
    ASSERT_TRUE(stereo.set_buffer(sound_test::generic_resource(44'100, 2, {1, -1, 2, -2})));
    // play() was not called: read_frames delivers samples whatever the status is. The third frame
    // lies past the two in the buffer and is silent.
    stereo.read_frames(3);
    EXPECT_EQ(stereo.frame_samples, (std::vector<StereoFrame>{{1, -1}, {2, -2}, {0, 0}}));

    SoundSource mono;
    ASSERT_TRUE(mono.set_buffer(sound_test::generic_resource(44'100, 1, {0.5f})));
    mono.read_frames(1);
    EXPECT_EQ(mono.frame_samples, (std::vector<StereoFrame>{{0.5f, 0.5f}}));

    SoundSource none;
    none.play();
    // Nine stale frames of 1.0 show that a read without a buffer both resizes to the requested
    // four and overwrites the old content.
    none.frame_samples.assign(9, {1.0f, 1.0f});
    none.read_frames(4);
    EXPECT_EQ(none.frame_samples, std::vector<StereoFrame>(4, {0.0f, 0.0f}));
    EXPECT_EQ(none.status, source::Status::Playing);
}

TEST(SourceReading, AStreamInterpolatesAcrossItsBlockBoundary) {
    SoundSource s;
    ASSERT_TRUE(s.set_buffer(sound_test::streaming_resource(std::make_unique<CountingStream>(20'000))));
    s.set_pitch(1.5);
    s.play();
    // Samples equal their index, so every frame read equals its position.
    double position = 0.0;
    // Four blocks take 8,208 steps of 1.5 and end at 12,312, well inside the 20,000 samples, so
    // the stream never runs out here.
    for (int block = 0; block < 4; ++block) {
        s.read_frames(2052);
        for (std::size_t k = 0; k < 2052; ++k, position += 1.5)
            ASSERT_NEAR(s.frame_samples[k].first, position, 1e-3) << "block " << block << " frame " << k;
    }
    EXPECT_NEAR(s.playback_pos, position, 1e-6);
}

TEST(SourceReading, AStreamThatEndsRestartsOrStops) {
    for (bool looping : {true, false}) {
        SCOPED_TRACE(looping);
        SoundSource s;
        ASSERT_TRUE(s.set_buffer(sound_test::streaming_resource(std::make_unique<CountingStream>(5000))));
        s.set_looping(looping);
        s.play();
        s.read_frames(2052);
        s.read_frames(2052);
        // Two reads consume samples 0 to 4103, which leaves 896 of the 5000 for the third.
        EXPECT_EQ(s.frame_samples.back().first, 4103.0f);
        s.read_frames(2052);
        std::vector<float> expected;
        for (std::size_t k = 4104; k < 5000; ++k) expected.push_back(float(k));
        // The 896 leftover samples are followed by 1,156 more: the stream from its start when
        // looping, otherwise zeros. That is also why the looping position ends at 1156.
        for (std::size_t k = 0; expected.size() < 2052; ++k) expected.push_back(looping ? float(k) : 0.0f);
        EXPECT_EQ(lefts(s), expected);
        EXPECT_EQ(s.status, looping ? source::Status::Playing : source::Status::Stopped);
        EXPECT_EQ(s.playback_pos, looping ? 1156.0 : 0.0);
    }
}

}  // namespace source_reading_test
}  // namespace quarn_sound
