/*
 * Builds generic and streaming buffers from raw samples, in-memory sound files and raw streams,
 * and checks the samples, durations and errors that come out. A generic buffer holds the whole
 * sound at once. A streaming one holds one block in `generic.samples`: create() reads the first,
 * and read_next_block() replaces it until an empty block marks the end. The stored-form tests pass
 * bytes through FieldVisitor, where a buffer keeps its kind and loses its samples.
 */
#include <gtest/gtest.h>

#include "sound/buffer/sound_buffer.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound {
namespace buffer_test {

using sound_test::Container;

bool is_data_source_error(const SoundBufferResourceLoadError& e) {
    return std::holds_alternative<SoundBufferResourceLoadError::DataSourceError>(e.value);
}

TEST(GenericBufferMake, RawSamplesBecomeFramesAsTheyAre) {
    auto buffer = GenericBuffer::create(DataSource::raw(22'050, 1, {0.1f, 0.2f, 0.3f}));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->samples, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(buffer->channel_duration_in_samples, 3u);
    // The quotient is 136054.42; the duration drops the fraction of a nanosecond.
    EXPECT_EQ(buffer->duration(), std::chrono::nanoseconds(136'054));  // 3 × 10^9 / 22050
}

TEST(GenericBufferMake, SourcesAGenericBufferCannotHoldFailWithoutAResource) {
    sound_test::TempDir dir("generic_refused");
    struct Case {
        const char* what;
        DataSource source;
        std::string debug;
    };
    // Three samples in two channels leave half a frame over, and a raw stream needs a
    // StreamingBuffer instead. The six-channel file is well-formed, so it must be turned away for
    // its channel count, as DataSourceError and not as a decoder failure.
    Case cases[] = {
        {"raw stereo of odd length", DataSource::raw(44'100, 2, {0.0f, 0.0f, 0.0f}), "DataSourceError"},
        {"raw with 3 channels", DataSource::raw(44'100, 3, {0.0f, 0.0f, 0.0f}), "DataSourceError"},
        {"raw with no channel", DataSource::raw(44'100, 0, {}), "DataSourceError"},
        {"raw stream", DataSource::raw_streaming(std::make_unique<sound_test::CountingStream>(10)), "DataSourceError"},
        {"6 channels",
         sound_test::memory_sound(dir, "six.wav", Container::Wav16, 44'100, 6, sound_test::ramp(100, 6)),
         "DataSourceError"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = new_generic(std::move(c.source));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().debug_text(), c.debug);
    }
    // Bytes in no known format fail one layer deeper, in the decoder. Only the start of the text
    // is compared, as what follows is the decoder's own detail.
    auto text = new_generic(DataSource::from_memory({'n', 'o', 'p', 'e'}));
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().debug_text().starts_with("SoundError(DecoderError(")) << text.error().debug_text();
}

TEST(GenericBufferMake, ADecodedSoundKeepsEveryFrameItCollected) {
    sound_test::TempDir dir("generic_decoded");
    const auto samples = sound_test::ramp(3000, 2);
    auto r = new_generic(sound_test::memory_sound(dir, "s.wav", Container::Wav16, 48'000, 2, samples));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->kind().is_embedded());
    EXPECT_TRUE(r->is_ok());
    auto data = r->data();
    // Equality is exact, so the ramp's values have to survive being stored as 16-bit samples.
    EXPECT_EQ(data->generic().samples, samples);
    EXPECT_EQ(data->generic().channel_duration_in_samples, 3000u);
    EXPECT_EQ(data->generic().sample_rate, 48'000u);
}

TEST(StreamingBufferBlocks, ADecodedStreamIsReadInBlocksOf4096Frames) {
    sound_test::TempDir dir("streaming_decoded");
    const auto samples = sound_test::ramp(10'000, 2);
    auto b = StreamingBuffer::create(sound_test::memory_sound(dir, "long.wav", Container::Wav16, 44'100, 2, samples));
    ASSERT_TRUE(b) << b.error().to_string();
    EXPECT_EQ(b->use_count, 0u);
    EXPECT_EQ(b->generic.channel_duration_in_samples, 10'000u);
    // Sizes count floats, not frames: 4096 stereo frames are 8192 floats, and the last 10000 - 2 ×
    // 4096 = 1808 frames are 3616. The 0 is the read past the end.
    const std::size_t sizes[] = {8192, 8192, 3616, 0};
    std::size_t offset = 0;
    for (std::size_t size : sizes) {
        // The check comes before the read because create() has already loaded the first block.
        ASSERT_EQ(b->generic.samples.size(), size);
        EXPECT_TRUE(std::equal(b->generic.samples.begin(), b->generic.samples.end(), samples.begin() + offset));
        offset += size;
        b->read_next_block();
    }
    ASSERT_TRUE(b->streaming_source.rewind());
    b->read_next_block();
    EXPECT_EQ(b->generic.samples[0], samples[0]);
}

TEST(StreamingBufferBlocks, ARawStreamFillsBlocksUntilItEnds) {
    auto stream = std::make_unique<sound_test::CountingStream>(100);
    // The poisoned sample is the one at index 40; its neighbour at 41 keeps its value. All 100
    // samples fit in the first block, so the second read finds nothing.
    stream->poison = 40;
    auto b = StreamingBuffer::create(DataSource::raw_streaming(std::move(stream)));
    ASSERT_TRUE(b);
    ASSERT_EQ(b->generic.samples.size(), 100u);
    EXPECT_EQ(b->generic.channel_duration_in_samples, 100u);
    // Outside samples that are not finite enter as silence.
    EXPECT_EQ(b->generic.samples[40], 0.0f);
    EXPECT_EQ(b->generic.samples[41], 41.0f);
    b->read_next_block();
    EXPECT_TRUE(b->generic.samples.empty());
}

TEST(StreamingBufferBlocks, RawSamplesCannotStream) {
    auto b = StreamingBuffer::create(DataSource::raw(44'100, 1, {0.0f}));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().to_string(), "unsupported format of sound file");
}

TEST(SoundBufferStored, BuffersReadBackEmptyOfTheirKind) {
    auto stream = StreamingBuffer::create(DataSource::raw_streaming(std::make_unique<sound_test::CountingStream>(50)));
    ASSERT_TRUE(stream);
    SoundBuffer buffers[] = {SoundBuffer(std::move(*stream)),
                             SoundBuffer(*GenericBuffer::create(DataSource::raw(44'100, 1, {1.0f})))};
    for (SoundBuffer& original : buffers) {
        quarn::FieldVisitor w;
        ASSERT_TRUE(original.visit("Buffer", w));
        auto bytes = w.save_binary_to_memory();
        ASSERT_TRUE(bytes);
        auto r = quarn::FieldVisitor::load_from_memory(*bytes);
        ASSERT_TRUE(r);
        // `back` begins as a generic buffer with two samples, so the read has to drop them and,
        // for the streaming case, also change the kind.
        SoundBuffer back(*GenericBuffer::create(DataSource::raw(44'100, 1, {1.0f, 2.0f})));
        ASSERT_TRUE(back.visit("Buffer", *r));
        EXPECT_EQ(back.streaming() != nullptr, original.streaming() != nullptr);
        EXPECT_TRUE(back.generic().samples.empty());
        if (StreamingBuffer* s = back.streaming()) {
            // The stream itself is not stored. Reading a block from the null source must give an
            // empty block, not fail.
            EXPECT_TRUE(s->streaming_source.is_null());
            EXPECT_EQ(s->use_count, 0u);
            s->read_next_block();
            EXPECT_TRUE(s->generic.samples.empty());
        }
    }
}

TEST(SoundBufferStored, AnUnknownKindFailsTheRead) {
    quarn::FieldVisitor w;
    {
        auto region = w.enter_region("Buffer");
        std::uint32_t id = 2;
        ASSERT_TRUE(w.value("Id", id));
    }
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    ASSERT_TRUE(r);
    SoundBuffer back;
    auto read = back.visit("Buffer", *r);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Unknown ID for type `SoundBuffer`: `2`");
}

}  // namespace buffer_test
}  // namespace quarn_sound
