/*
 * Builds the inputs that the sound tests feed to buffers and sources. Sample vectors go either
 * through write_sound to a real file, which memory_sound reads back as bytes, or straight into
 * generic_resource as raw samples. CountingStream takes the other path: streaming_resource wraps
 * it into a streaming buffer, and because each sample equals its position, a test can tell from a
 * value where it was read. Helpers that return a value report failures with EXPECT, since a gtest
 * ASSERT needs a void function.
 */
#pragma once
// Fixtures of the sound tests: sound files written with libsndfile, sources
// over them, a fake raw stream and loaded buffer resources.
#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/resource/resource_io.hpp"
#include "foundation/tests/resource_test_support.hpp"
#include "sound/buffer/sound_buffer.hpp"
#include "sound/decoder/data_source.hpp"

namespace quarn_sound::sound_test {

namespace fs = std::filesystem;
using quarn::resource_test::TempDir;

enum class Container { Wav16, OggVorbis, OggOpus };

// Interleaved samples: channel c of frame k is a ramp distinct per channel,
// exactly representable in 16 bits.
inline std::vector<float> ramp(std::size_t frames, std::size_t channels) {
    std::vector<float> s(frames * channels);
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t c = 0; c < channels; ++c)
            s[k * channels + c] = float(std::int32_t((k * 7 + c * 1000) % 16000) - 8000) / 32768.0f;
    return s;
}

// A sine that survives lossy coding.
inline std::vector<float> tone(std::size_t frames, std::size_t channels, double rate) {
    std::vector<float> s(frames * channels);
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t c = 0; c < channels; ++c)
            s[k * channels + c] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(k) / rate));
    return s;
}

// Returns void because ASSERT_NE leaves the function by a plain return. That ends only this
// function, so a caller such as memory_sound carries on after a failed open.
inline void write_sound(const fs::path& path, Container container, int rate, int channels,
                        const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = container == Container::Wav16       ? (SF_FORMAT_WAV | SF_FORMAT_PCM_16)
                  : container == Container::OggVorbis ? (SF_FORMAT_OGG | SF_FORMAT_VORBIS)
                                                      : (SF_FORMAT_OGG | SF_FORMAT_OPUS);
    // libsndfile creates the file but not its directories, so a name with a subdirectory needs
    // this first.
    fs::create_directories(path.parent_path());
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // libsndfile's writef calls count frames, not samples: 8 samples in 2 channels are 4 frames.
    const sf_count_t frames = sf_count_t(samples.size() / std::size_t(channels));
    if (container == Container::Wav16) {
        // Exact 16-bit values, so that decoding (x / 32768) gives the samples back.
        std::vector<short> pcm(samples.size());
        // The clamp matters at full scale: 1.0 becomes 32768, which does not fit a short, and is
        // stored as 32767.
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = short(std::clamp(std::lrint(samples[i] * 32768.0f), -32768L, 32767L));
        EXPECT_EQ(sf_writef_short(f, pcm.data(), frames), frames);
    } else {
        EXPECT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    }
    // Closing writes out what is still buffered and completes the header, so the file must be
    // closed before bytes_of reads it.
    sf_close(f);
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A sound file in memory.
inline DataSource memory_sound(const TempDir& dir, std::string_view name, Container container, int rate, int channels,
                               const std::vector<float>& samples) {
    write_sound(dir / name, container, rate, channels, samples);
    return DataSource::from_memory(bytes_of(dir / name));
}

// A mono stream of `length` samples 0, 1, 2, ... (as floats), or endless
// with a NaN at every position `poison` divides.
class CountingStream final : public RawStreamingDataSource {
public:
    // The length counts samples over all channels, so 10 samples in 2 channels last 5 per channel.
    explicit CountingStream(std::size_t length, std::size_t channels = 1, std::size_t rate = 44'100)
        : length_(length), channels_(channels), rate_(rate) {}

    // Zero turns this off. Otherwise position 0 is a NaN too, because 0 is divisible by
    // everything: with 3, positions 0, 3 and 6 are NaN.
    std::size_t poison = 0;
    // Not owned: the vector must live for as long as the stream can still be seeked.
    std::vector<std::chrono::nanoseconds>* seeks = nullptr;

    std::optional<float> next() override {
        if (position_ >= length_) return std::nullopt;
        const std::size_t i = position_++;
        if (poison != 0 && i % poison == 0) return std::nanf("");
        // A float holds whole numbers exactly up to 16,777,216, which limits how far a test may
        // compare samples with positions.
        return float(i);
    }
    std::string debug_text() const override { return "CountingStream"; }
    std::size_t sample_rate() const override { return rate_; }
    std::size_t channel_count() const override { return channels_; }
    std::expected<void, SoundError> rewind() override {
        position_ = 0;
        return {};
    }
    std::expected<void, SoundError> time_seek(std::chrono::nanoseconds time) override {
        if (seeks) seeks->push_back(time);
        // Lands on the first channel of a frame: 1.5 s at 44,100 Hz in mono is position 66,150. A
        // time past the end is not cut back, and next() then reports the end.
        position_ = std::size_t(std::chrono::duration<double>(time).count() * double(rate_)) * channels_;
        return {};
    }
    std::size_t channel_duration_in_samples() const override { return length_ / channels_; }

private:
    std::size_t length_;
    std::size_t channels_;
    std::size_t rate_;
    std::size_t position_ = 0;
};

// On failure the test is marked failed and an empty resource comes back, so the caller still has a
// value to work with.
inline SoundBufferResource generic_resource(std::size_t rate, std::size_t channels, std::vector<float> samples) {
    auto r = new_generic(DataSource::raw(rate, channels, std::move(samples)));
    EXPECT_TRUE(r.has_value());
    return r ? *r : SoundBufferResource{};
}

inline SoundBufferResource streaming_resource(std::unique_ptr<RawStreamingDataSource> stream) {
    auto b = StreamingBuffer::create(DataSource::raw_streaming(std::move(stream)));
    EXPECT_TRUE(b.has_value());
    return SoundBufferResource::new_embedded(SoundBuffer(std::move(*b)));
}

// 999 stands for a resource without data or without a stream, so that a check for 0 or 1 claims
// fails instead of passing by accident.
inline std::size_t use_count_of(const SoundBufferResource& r) {
    auto data = r.data();
    return data && data->streaming() ? data->streaming()->use_count : 999;
}

}  // namespace quarn_sound::sound_test
