/*
 * Checks decoding from container bytes to interleaved float samples, and how the lengths found
 * there steer playback. Most tests write a fixture into a temporary directory, wrap its bytes in a
 * memory DataSource and pull samples from a Decoder until it yields none. Some edit the bytes
 * first, so that a header declares something the audio does not bear out. The last tests use
 * DataSource directly as a byte stream.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "sound/decoder/decoder.hpp"
#include "sound/source.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound {
namespace decoder_test {

using sound_test::Container;

// A dot counts only inside the file name and only with text before it: "dir.d/file" has its dot in
// a directory, and ".hidden" starts with its dot, so both give no hint. Of several dots the last
// wins, so "c.tar.wav" gives "wav".
TEST(DecoderHint, TheHintIsTheTextAfterTheLastDotOfTheFileName) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"sounds/shot.ogg", "ogg"},   {"a.b/c.tar.wav", "wav"}, {"sounds/noext", std::nullopt},
        {"sounds/.hidden", std::nullopt}, {"..", std::nullopt},  {"dir.d/file", std::nullopt},
    };
    for (const auto& [path, hint] : cases) EXPECT_EQ(format_hint(path), hint) << path;
}

TEST(DecoderOpen, MemorySourcesOfEveryFixtureDecodeWithTheirFormat) {
    sound_test::TempDir dir("decoder_open");
    struct Case {
        Container container;
        int rate;
        int channels;
        // Counted per channel, so the 100 frames of the six-channel case come out as 600 samples.
        std::size_t frames;
    };
    const Case cases[] = {
        {Container::Wav16, 44'100, 1, 5000}, {Container::Wav16, 22'050, 2, 3000},  {Container::Wav16, 48'000, 6, 100},
        {Container::OggVorbis, 44'100, 2, 9000}, {Container::OggVorbis, 48'000, 1, 4800},
        {Container::OggVorbis, 22'050, 2, 2205},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
        // The counter gives each fixture a file name of its own within the shared directory.
        auto source = sound_test::memory_sound(dir, "f" + std::to_string(n++), c.container, c.rate, c.channels,
                                               sound_test::tone(c.frames, c.channels, c.rate));
        auto decoder = Decoder::create(std::move(source));
        ASSERT_TRUE(decoder) << decoder.error().to_string();
        EXPECT_EQ(decoder->sample_rate(), std::size_t(c.rate));
        EXPECT_EQ(decoder->channel_count(), std::size_t(c.channels));
        // The duration is in frames, while next_sample() hands out one channel's value at a time:
        // the 22'050 Hz stereo WAV reports 3000 and yields 6000.
        EXPECT_EQ(decoder->channel_duration_in_samples(), c.frames);
        std::size_t samples = 0;
        while (decoder->next_sample()) ++samples;
        EXPECT_EQ(samples, c.frames * c.channels);
    }
}

TEST(DecoderOpen, StereoFramesInterleaveAndAOnePacketSoundKeepsItsLength) {
    sound_test::TempDir dir("decoder_interleave");
    // Each value is a multiple of 1/8, which 16-bit samples hold exactly (0.125 is 4096 / 32768),
    // so the comparison below can ask for equality instead of a tolerance.
    const std::vector<float> frames = {0.25f, -0.25f, 0.5f, -0.5f, 0.125f, -0.75f};
    auto decoder = Decoder::create(sound_test::memory_sound(dir, "three.wav", Container::Wav16, 44'100, 2, frames));
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->channel_duration_in_samples(), 3u);
    std::vector<float> got;
    while (auto s = decoder->next_sample()) got.push_back(*s);
    EXPECT_EQ(got, frames);
    // Past the last packet the stream keeps failing until it is rewound.
    EXPECT_FALSE(decoder->samples());
    ASSERT_TRUE(decoder->rewind());
    EXPECT_EQ(decoder->next_sample(), 0.25f);
}

TEST(DecoderOpen, ASeekMovesToTheFrameAtThatTime) {
    sound_test::TempDir dir("decoder_seek");
    const auto samples = sound_test::ramp(10'000, 2);
    auto decoder = Decoder::create(sound_test::memory_sound(dir, "s.wav", Container::Wav16, 44'100, 2, samples));
    ASSERT_TRUE(decoder);
    // At 44'100 Hz, 100 ms is frame 4410, whose two samples sit at indices 8820 and 8821. A
    // negative time lands on frame 0. The order matters: the zero case has already read two
    // samples when the -5 ms seek runs, so a seek that did nothing would show.
    for (auto [time, frame] : {std::pair{std::chrono::milliseconds(100), 4410}, {std::chrono::milliseconds(0), 0},
                               {std::chrono::milliseconds(-5), 0}}) {
        ASSERT_TRUE(decoder->time_seek(time));
        EXPECT_EQ(decoder->next_sample(), samples[2 * std::size_t(frame)]) << time.count();
        // Reading the second channel as well shows that the seek lands on a frame boundary, with
        // left and right not swapped.
        EXPECT_EQ(decoder->next_sample(), samples[2 * std::size_t(frame) + 1]) << time.count();
    }
}

TEST(DecoderOpen, DataThatIsNoSoundFailsWithTheLibraryError) {
    auto decoder = Decoder::create(DataSource::from_memory({'h', 'e', 'l', 'l', 'o'}));
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error().kind, SoundErrorKind::DecoderError);
    // Only the prefix is compared, since the text inside the parentheses comes from the library.
    EXPECT_TRUE(decoder.error().to_string().starts_with("internal decoder error: SndFile("))
        << decoder.error().to_string();
}

// Creation already needs a first packet, so a valid header with no audio behind it gives an error
// rather than a decoder of length zero.
TEST(DecoderOpen, ASoundWithoutFramesFailsAtItsFirstPacket) {
    sound_test::TempDir dir("decoder_empty");
    auto decoder = Decoder::create(sound_test::memory_sound(dir, "empty.wav", Container::Wav16, 44'100, 1, {}));
    ASSERT_FALSE(decoder);
    EXPECT_EQ(decoder.error().to_string(), "internal decoder error: SndFile(\"end of stream\")");
}

// A mono WAV whose format chunk declares `rate` (and the byte rate that goes
// with it), whatever it was written at.
std::vector<std::uint8_t> wav_declaring_rate(const sound_test::TempDir& dir, std::uint32_t rate) {
    sound_test::write_sound(dir / "rate.wav", Container::Wav16, 44'100, 1, sound_test::ramp(2000, 1));
    auto bytes = sound_test::bytes_of(dir / "rate.wav");
    // The view shares storage with the vector. It stays valid because the bytes are only
    // overwritten in place and never resized.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t fmt = text.find("fmt ");
    // A function that returns a value cannot use the ASSERT macros, which return without one.
    EXPECT_NE(fmt, std::string_view::npos);
    // WAV fields are little-endian: 44'100 is 0xAC44 and is stored as 44 AC 00 00.
    const auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    };
    // The chunk starts with a 4-byte id, a 4-byte size, a 2-byte format tag and a 2-byte channel
    // count, which puts the rate at offset 12 and the byte rate right after it at 16.
    put(fmt + 12, rate);
    // A mono 16-bit frame takes two bytes. The product is formed in 64 bits and capped, because
    // from 2^31 Hz on it no longer fits the field; 2'147'483'647 still gives 4'294'967'294.
    put(fmt + 16, std::uint32_t(std::min<std::uint64_t>(std::uint64_t(rate) * 2, UINT32_MAX)));
    return bytes;
}

TEST(DecoderOpen, AbsurdSampleRatesAreRefusedAtOpenAndRealOnesSeek) {
    sound_test::TempDir dir("decoder_rate");
    // The limit itself must open and one above it must not, which pins the comparison as
    // inclusive.
    const std::pair<std::uint32_t, bool> cases[] = {
        {8'000, true}, {192'000, true}, {kMaxDecoderSampleRate, true},
        {kMaxDecoderSampleRate + 1, false}, {100'000'000, false}, {2'147'483'647, false},
    };
    for (const auto& [rate, opens] : cases) {
        SCOPED_TRACE(rate);
        auto decoder = Decoder::create(DataSource::from_memory(wav_declaring_rate(dir, rate)));
        if (!opens) {
            ASSERT_FALSE(decoder);
            EXPECT_EQ(decoder.error().kind, SoundErrorKind::UnsupportedFormat);
            continue;
        }
        ASSERT_TRUE(decoder) << decoder.error().to_string();
        EXPECT_EQ(decoder->sample_rate(), rate);
        // The farthest seek there is: past the end, but no overflow on the way.
        EXPECT_NO_FATAL_FAILURE((void)decoder->time_seek(std::chrono::nanoseconds::max()));
        // Coming back to the start after the extreme seek shows that the decoder is still usable
        // and kept no position from it.
        ASSERT_TRUE(decoder->time_seek(std::chrono::nanoseconds(0)));
        EXPECT_EQ(decoder->next_sample(), sound_test::ramp(2000, 1)[0]);
    }
}

// Where each Ogg page of a file starts, walked header by header.
std::vector<std::size_t> ogg_pages(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> pages;
    // A page is a 27-byte header whose last byte counts the segments, then one length byte per
    // segment, then the body. Two segments of 255 and 10 bytes make 27 + 2 + 265 = 294. The walk
    // stops once no whole header fits.
    for (std::size_t at = 0; at + 27 <= bytes.size();) {
        const std::size_t segments = bytes[at + 26];
        std::size_t size = 27 + segments;
        // The bound on the index keeps a segment table cut off by the end of the file from being
        // read past it.
        for (std::size_t k = 0; k < segments && at + 27 + k < bytes.size(); ++k) size += bytes[at + 27 + k];
        pages.push_back(at);
        at += size;
    }
    return pages;
}

// Sets the page's checksum again after an edit: CRC-32 of polynomial
// 0x04c11db7, not reflected, over the page with its checksum field zeroed.
void reseal_ogg_page(std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The page must lie wholly inside the vector, as the sizes and the loops here are not checked
    // against its end.
    std::size_t size = 27 + bytes[at + 26];
    for (std::size_t k = 0; k < bytes[at + 26]; ++k) size += bytes[at + 27 + k];
    // The checksum covers its own field, so the old value has to be cleared before summing.
    for (std::size_t k = 22; k < 26; ++k) bytes[at + k] = 0;
    std::uint32_t crc = 0;
    for (std::size_t i = at; i < at + size; ++i) {
        // Bytes enter at the top of the register and bits leave on the left; the sum starts at 0
        // and gets no final inversion.
        crc ^= std::uint32_t(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000'0000u) ? (crc << 1) ^ 0x04c1'1db7u : crc << 1;
    }
    for (std::size_t k = 0; k < 4; ++k) bytes[at + 22 + k] = std::uint8_t(crc >> (8 * k));
}

// The frame count the library itself gives for a file.
sf_count_t library_frames(const sound_test::TempDir& dir, const std::vector<std::uint8_t>& bytes) {
    const auto path = dir / "probe.opus";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the library opens it. Each call overwrites the same probe file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // libsndfile expects the format field to be zero when it opens such a file for reading.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f) sf_close(f);
    return info.frames;
}

// Ogg Opus files whose length the library cannot give: cut inside the last
// page (some encoders' files, any cut download), where it reports its
// "unknown", 2^63 - 1 frames; and a last page whose position claims 2^62
// frames of a few kilobytes. Taken as lengths, a seek to half of them spins
// inside the library for good. Counted by decoding, they end where the
// sound does, and a sound source started that late stops at once.
TEST(DecoderOpen, AnOpusLengthTheFileCannotGiveIsCountedAndSeeksStopAtTheEnd) {
    sound_test::TempDir dir("decoder_opus_length");
    sound_test::write_sound(dir / "whole.opus", Container::OggOpus, 48'000, 1, sound_test::tone(60'000, 1, 48'000));
    const std::vector<std::uint8_t> whole = sound_test::bytes_of(dir / "whole.opus");
    const std::vector<std::size_t> pages = ogg_pages(whole);
    ASSERT_GE(pages.size(), 4u);  // two header pages, two of audio
    // The untouched file reports its true length, so the huge counts further down come from the
    // edits alone.
    ASSERT_EQ(library_frames(dir, whole), 60'000);

    std::vector<std::uint8_t> cut = whole;
    // Keeps 100 bytes of the last page: its 27-byte header and a little more, but not the whole
    // page.
    cut.resize(pages.back() + 100);
    std::vector<std::uint8_t> far = whole;
    const std::uint64_t far_position = std::uint64_t(1) << 62;
    // The page header holds its position as 64 little-endian bits from byte 6 on. For 2^62 just
    // the last of the eight bytes is non-zero, 0x40.
    for (std::size_t k = 0; k < 8; ++k) far[pages.back() + 6 + k] = std::uint8_t(far_position >> (8 * k));
    // Without a matching checksum the page would be dropped as damaged, and its position would
    // never count.
    reseal_ogg_page(far, pages.back());
    const std::pair<const char*, const std::vector<std::uint8_t>*> cases[] = {{"cut in its last page", &cut},
                                                                              {"last page claims 2^62", &far}};
    // Half the claimed length, as far as a duration reaches.
    const auto half_claimed = std::chrono::nanoseconds::max() / 2;
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_GT(library_frames(dir, *bytes), std::int64_t(1) << 61);
        // A separate decoder counts what can really be decoded; that count is the reference for
        // the length checks below.
        std::size_t decoded = 0;
        {
            auto reader = Decoder::create(DataSource::from_memory(*bytes));
            ASSERT_TRUE(reader) << reader.error().to_string();
            while (reader->next_sample()) ++decoded;
        }
        ASSERT_GT(decoded, 40'000u);

        auto decoder = Decoder::create(DataSource::from_memory(*bytes));
        ASSERT_TRUE(decoder) << decoder.error().to_string();
        ASSERT_EQ(decoder->channel_duration_in_samples(), decoded);
        const std::optional<float> first = decoder->next_sample();
        ASSERT_TRUE(first);
        // A seek past the end succeeds and leaves nothing to read, instead of failing.
        ASSERT_TRUE(decoder->time_seek(half_claimed));
        EXPECT_FALSE(decoder->next_sample());
        // 500 ms is frame 24'000 at 48 kHz, well within the more than 40'000 decoded, so samples
        // must flow again after the decoder ran out.
        ASSERT_TRUE(decoder->time_seek(std::chrono::milliseconds(500)));
        EXPECT_TRUE(decoder->next_sample());
        ASSERT_TRUE(decoder->rewind());
        EXPECT_EQ(decoder->next_sample(), first);

        auto streaming = StreamingBuffer::create(DataSource::from_memory(*bytes));
        ASSERT_TRUE(streaming);
        ASSERT_EQ(streaming->generic.channel_duration_in_samples, decoded);
        SoundSource source;
        ASSERT_TRUE(source.set_buffer(SoundBufferResource::new_embedded(SoundBuffer(std::move(*streaming)))));
        // Playing has to come first: the later checks watch the status stay Playing after a seek
        // inside the sound and turn Stopped after one beyond it.
        source.play();
        source.set_playback_time(std::chrono::milliseconds(500));
        EXPECT_EQ(source.status, source::Status::Playing);
        EXPECT_EQ(source.playback_pos, 24'000.0);
        source.set_playback_time(half_claimed);
        EXPECT_EQ(source.status, source::Status::Stopped);
    }
}

TEST(DataSourceStream, MemoryIsACursorAndRawSourcesAreNoStreams) {
    DataSource memory = DataSource::from_memory({1, 2, 3, 4, 5});
    EXPECT_EQ(memory.byte_length(), 5u);
    EXPECT_TRUE(memory.is_seekable());
    std::uint8_t buf[8] = {};
    EXPECT_EQ(memory.read(buf, 3), 3u);
    // Asks for 8 with 2 left and gets a short count. The bytes land at the front of the buffer, so
    // buf[0] becomes 4.
    EXPECT_EQ(memory.read(buf, 8), 2u);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(memory.seek(-2, SeekFrom::End), 3u);
    EXPECT_EQ(memory.seek(1, SeekFrom::Current), 4u);
    // From position 4 this would be -1. The next seek would overflow 64 bits when added to the
    // length 5. Both are refused, and the cursor stays at 4.
    EXPECT_FALSE(memory.seek(-5, SeekFrom::Current));
    EXPECT_FALSE(memory.seek(std::numeric_limits<std::int64_t>::max(), SeekFrom::End));
    EXPECT_EQ(memory.seek(0, SeekFrom::Current), 4u);

    DataSource raw = DataSource::raw(44'100, 1, {0.0f});
    EXPECT_FALSE(raw.is_seekable());
    EXPECT_EQ(raw.byte_length(), std::nullopt);
}

TEST(DataSourceStream, SeekingARawSourceIsABrokenInvariant) {
    // Turns the fatal stop into a FatalError exception for as long as this object lives, so it
    // must exist before the seek.
    quarn::ScopedFatalThrow throwing;
    DataSource raw = DataSource::raw(44'100, 1, {0.0f});
    try {
        (void)raw.seek(0, SeekFrom::Current);
        ADD_FAILURE() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_STREQ(e.what(),
                     "internal error: entered unreachable code: Raw data source does not supports Seek trait!");
    }
}

}  // namespace decoder_test
}  // namespace quarn_sound
