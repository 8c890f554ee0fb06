/*
 * Feeds damaged, lying and oversized sound files to the generic and the streaming buffer and
 * checks that they are refused with the expected error or loaded with samples the mixer can take.
 * Hand-built files have known outcomes, while the last test runs seeded damage over small valid
 * ones. The table and damage tests go through load, which gives both buffers the same bytes, and
 * bound its peak heap use. Generic buffers that load are moved into sources and rendered, with
 * fatal stops turned into exceptions so that a stop fails the test.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/tests/heap_meter.hpp"
#include "sound/decoder/decoder.hpp"
#include "sound/tests/file_mutator.hpp"
#include "sound/tests/hostile_corpus.hpp"
#include "sound/tests/mixer_test_support.hpp"

namespace quarn_sound {
namespace hostile_sound_test {

using Bytes = std::vector<std::uint8_t>;
using hostile_corpus::kIeeeFloat;
using hostile_corpus::kPcm;
using hostile_corpus::flac;
using hostile_corpus::wav;
using hostile_corpus::with_flac_total;

// The measured inputs are tiny beside these 67108864 bytes, so going over them points to memory
// sized from a header's claim.
constexpr std::int64_t kHeapLimit = std::int64_t{64} << 20;


// What a file became: the generic buffer's samples or its error, and the
// same for a streaming buffer.
struct Outcome {
    std::expected<GenericBuffer, SoundBufferResourceLoadError> generic;
    std::expected<StreamingBuffer, SoundError> streaming;
};

Outcome load(const Bytes& bytes) {
    // Each buffer gets its own source, so neither starts where the other stopped, and a refusal by
    // the first does not keep the second from being tried.
    return {GenericBuffer::create(DataSource::from_memory(bytes)),
            StreamingBuffer::create(DataSource::from_memory(bytes))};
}

bool playable(const std::vector<float>& samples) {
    // The comparison is false for NaN and infinities, so it covers non-finite samples as well as
    // loud ones. An empty vector passes.
    return std::all_of(samples.begin(), samples.end(), [](float x) { return std::abs(x) <= kMaxSampleMagnitude; });
}

TEST(HostileSoundFiles, DamagedFilesAreRefusedWithTheirErrorOrKeepOnlyWhatTheyHold) {
    const Bytes eight_frames(16, 0x10);
    struct Case {
        const char* what;
        Bytes bytes;
        // Empty when the file loads.
        std::string generic_error;
        std::string streaming_error;
        std::size_t frames = 0;
    };
    const std::string unsupported = "unsupported format of sound file";
    // Some expected texts quote libsndfile's own messages and depend on its wording. With 100
    // channels libsndfile accepts the header and the decoder refuses it, hence the different
    // error. The FLAC cases claim 68719476735 and 0 frames, yet 300 must come out: the length
    // follows what decodes.
    const Case cases[] = {
        {"empty", {}, "SoundError(DecoderError(SndFile(\"Format not recognised.\")))",
         "internal decoder error: SndFile(\"Format not recognised.\")"},
        {"header cut inside the format chunk", [&] {
             Bytes b = wav(kPcm, 1, 44'100, 16, eight_frames);
             // The RIFF header and the chunk's tag and size take 20 bytes, so 24 keeps the format
             // and channel count and cuts off the sample rate.
             b.resize(24);
             return b;
         }(),
         "SoundError(DecoderError(SndFile(\"Error in WAV file. No 'data' chunk marker.\")))",
         "internal decoder error: SndFile(\"Error in WAV file. No 'data' chunk marker.\")"},
        {"no data after the header", wav(kPcm, 1, 44'100, 16, {}),
         "SoundError(DecoderError(SndFile(\"end of stream\")))", "internal decoder error: SndFile(\"end of stream\")"},
        {"data chunk claims 4 GiB", wav(kPcm, 1, 44'100, 16, eight_frames, 0xFFFFFFFFu), "", "", 8},
        {"65535 channels", wav(kPcm, 65535, 44'100, 16, eight_frames),
         "SoundError(DecoderError(SndFile(\"Too many channels specified.\")))",
         "internal decoder error: SndFile(\"Too many channels specified.\")"},
        {"more channels than the decoder takes", wav(kPcm, 100, 44'100, 16, Bytes(200 * 4, 0)),
         "SoundError(UnsupportedFormat)", unsupported},
        {"FLAC claiming 2^36 - 1 frames", with_flac_total(flac(300), (std::uint64_t{1} << 36) - 1), "", "", 300},
        {"FLAC of unknown length", with_flac_total(flac(300), 0), "", "", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<Outcome> outcome;
        const auto peak = quarn::heap_meter::peak_bytes([&] { outcome = load(c.bytes); });
        // The meter may give no reading; the bound is then skipped and the other checks still run.
        if (peak) {
            EXPECT_LE(*peak, kHeapLimit);
        }
        if (c.generic_error.empty()) {
            ASSERT_TRUE(outcome->generic) << outcome->generic.error().debug_text();
            EXPECT_EQ(outcome->generic->frame_count(), c.frames);
            EXPECT_EQ(outcome->generic->channel_duration_in_samples, c.frames);
            ASSERT_TRUE(outcome->streaming) << outcome->streaming.error().to_string();
        } else {
            ASSERT_FALSE(outcome->generic);
            EXPECT_EQ(outcome->generic.error().debug_text(), c.generic_error);
            ASSERT_FALSE(outcome->streaming);
            EXPECT_EQ(outcome->streaming.error().to_string(), c.streaming_error);
        }
    }
}

TEST(HostileSoundFiles, NonFiniteSamplesPlayAsZeroAndHugeOnesClampedWithOneWarningPerBuffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Two packets' worth, damaged in both, so that one buffer meets it twice.
    std::vector<float> values(2 * kPacketFrames, 0.25f);
    // Non-finite values become 0, while huge finite ones keep their sign and are clamped. These
    // five are the number the warning gives; the sixth, in the second packet, must be mended
    // without a second warning.
    values[0] = nan;
    values[1] = inf;
    values[2] = -inf;
    values[3] = 3.0e38f;
    values[4] = -1.0e9f;
    values[kPacketFrames + 7] = nan;
    const Bytes file = wav(kIeeeFloat, 1, 44'100, 32, hostile_corpus::float_bytes(values));

    quarn::log::Capture log;
    auto generic = GenericBuffer::create(DataSource::from_memory(file));
    ASSERT_TRUE(generic) << generic.error().debug_text();
    const std::vector<float> expected_start = {0.0f, 0.0f, 0.0f, kMaxSampleMagnitude, -kMaxSampleMagnitude, 0.25f};
    EXPECT_EQ(std::vector<float>(generic->samples.begin(), generic->samples.begin() + 6), expected_start);
    EXPECT_EQ(generic->samples[kPacketFrames + 7], 0.0f);
    EXPECT_EQ(log.count("<memory>: 5 samples of a packet were not finite or beyond ±64"), 1u);

    log.clear();
    auto streaming = StreamingBuffer::create(DataSource::from_memory(file));
    ASSERT_TRUE(streaming);
    EXPECT_TRUE(playable(streaming->generic.samples));
    // Going back makes the same buffer read the damaged opening again, and the count must still be
    // 1 afterwards.
    ASSERT_TRUE(streaming->streaming_source.rewind());
    streaming->read_next_block();
    EXPECT_TRUE(playable(streaming->generic.samples));
    EXPECT_EQ(log.count("not finite or beyond"), 1u);

    // Loud enough to overflow a bus before mending; now it mixes to finite
    // blocks without the mixer's stop.
    quarn::ScopedFatalThrow throwing;
    context::State state;
    auto resource = SoundBufferResource::new_embedded(SoundBuffer(std::move(*generic)));
    // Unmended, four samples of 3.0e38 would sum to 1.2e39, beyond the largest float of about
    // 3.4e38.
    for (int i = 0; i < 4; ++i) state.sources.spawn(mixer_support::playing(resource));
    for (int block = 0; block < 3; ++block)
        for (const StereoFrame& f : mixer_support::render(state))
            ASSERT_TRUE(std::isfinite(f.first) && std::isfinite(f.second));
}

TEST(HostileSoundFiles, AGenericSoundBeyondTheSampleCapIsRefused) {
    // 8-bit mono: one byte per sample, one sample past the cap.
    const Bytes file = wav(kPcm, 1, 44'100, 8, Bytes(kMaxGenericSamples + 1, 0x80));
    // The samples are 0x80, the midpoint of unsigned 8-bit WAV, so nothing but the length can
    // cause the refusal.
    auto generic = GenericBuffer::create(DataSource::from_memory(file));
    ASSERT_FALSE(generic);
    EXPECT_EQ(generic.error().debug_text(),
              "SoundError(DecoderError(SndFile(\"sound longer than 16777216 samples; stream it instead\")))");
    // The cap concerns sounds held whole; the same bytes must still stream.
    EXPECT_TRUE(StreamingBuffer::create(DataSource::from_memory(file)));
}

// A few thousand damaged copies of small valid files, each loaded as a
// generic and as a streaming buffer and played through the mixer: none may
// crash, stop, hold more than 64 MiB, or give a sample a bus cannot take.
TEST(SoundFileMutation, DamagedCopiesOfValidFilesNeverCrashStopOrExhaust) {
    const std::vector<Bytes> bases = hostile_corpus::sound_bases();
    const quarn::log::Level level = quarn::log::level();
    quarn::log::set_level(quarn::log::Level::Error);
    quarn::ScopedFatalThrow throwing;
    // One generator serves all the bases, so changing their order or the number of copies changes
    // the later inputs too.
    file_mutator::FileMutator mutator(hostile_corpus::kMutationSeed, hostile_corpus::kSoundHeaderBytes);
    int loaded = 0;
    for (const Bytes& base : bases) {
        for (int n = 0; n < hostile_corpus::kSoundInputsPerBase; ++n) {
            const Bytes input = mutator.next(base);
            SCOPED_TRACE(::testing::Message() << "input " << n << " of " << input.size() << " bytes");
            std::optional<Outcome> outcome;
            // Decoding is measured as well as opening, since a damaged stream may go wrong only
            // past its start.
            const auto peak = quarn::heap_meter::peak_bytes([&] {
                outcome = load(input);
                if (outcome->streaming) {
                    for (int block = 0; block < 4; ++block) outcome->streaming->read_next_block();
                    (void)outcome->streaming->streaming_source.rewind();
                    outcome->streaming->read_next_block();
                }
            });
            if (peak) {
                ASSERT_LE(*peak, kHeapLimit);
            }
            if (outcome->streaming) {
                ASSERT_TRUE(playable(outcome->streaming->generic.samples));
            }
            if (!outcome->generic) continue;
            ++loaded;
            ASSERT_TRUE(playable(outcome->generic->samples));
            context::State state;
            // This moves the samples out of the outcome, so the check on them has to come first.
            state.sources.spawn(mixer_support::playing(
                SoundBufferResource::new_embedded(SoundBuffer(std::move(*outcome->generic)))));
            try {
                mixer_support::render(state);
            } catch (const quarn::FatalError& e) {
                quarn::log::set_level(level);
                FAIL() << e.what();
            }
        }
    }
    quarn::log::set_level(level);
    // The damage leaves many files loadable, so the mixer saw real data.
    EXPECT_GT(loaded, 500);
}

}  // namespace hostile_sound_test
}  // namespace quarn_sound
