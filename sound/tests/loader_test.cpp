/*
 * Writes small sound files into a temporary directory, loads them through a real `ResourceHub` on
 * two worker threads and checks the buffers or error texts that come out. A file named like the
 * sound plus `.options` decides whether it becomes a streaming buffer, so it has to be written
 * before the request. `load` blocks until the hub is done with a file, and `error_of` turns the
 * outcome into a string that can be compared.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/task_pool.hpp"
#include "sound/buffer/sound_buffer_loader.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound {
namespace loader_test {

using sound_test::Container;

class SoundLoading : public ::testing::Test {
protected:
    void SetUp() override {
        pool_ = quarn::AsyncTaskPool::create(2, "sound-loader-test").value();
        hub_ = std::make_shared<quarn::ResourceHub>(
            pool_, quarn::ResourceRegistryLocation{dir_ / "data/resources.registry", dir_ / "data"});
        hub_->add_loader(std::make_shared<SoundBufferLoader>());
    }
    void TearDown() override {
        // Loads run on the pool, so each one gets time to finish before the hub and then the pool
        // are released.
        for (const auto& r : hub_->resources()) (void)r.wait_for(quarn::resource_test::kGenerous);
        hub_.reset();
        pool_.reset();
    }

    SoundBufferResource load(std::string_view name) {
        auto r = hub_->request<SoundBuffer>(dir_ / name);
        // Having a value here only means the load ended in time. A refused file passes as well, so
        // callers must still check `is_ok` or `error_of`.
        EXPECT_TRUE(r.wait_for(quarn::resource_test::kGenerous).has_value());
        return r;
    }
    std::string error_of(const SoundBufferResource& r) {
        auto e = r.load_error();
        return e ? e->text() : "<loaded>";
    }

    sound_test::TempDir dir_{"sound_loader"};
    std::shared_ptr<quarn::AsyncTaskPool> pool_;
    std::shared_ptr<quarn::ResourceHub> hub_;
};

TEST_F(SoundLoading, ImportOptionsChooseGenericOrStreaming) {
    // 6000 frames are more than a stream holds at once, so the two kinds of buffer differ in size
    // below.
    const auto samples = sound_test::tone(6000, 2, 48'000);
    sound_test::write_sound(dir_ / "plain.ogg", Container::OggVorbis, 48'000, 2, samples);
    sound_test::write_sound(dir_ / "music.ogg", Container::OggVorbis, 48'000, 2, samples);
    dir_.write("music.ogg.options", "(stream: true)");

    auto plain = load("plain.ogg");
    ASSERT_TRUE(plain.is_ok()) << error_of(plain);
    EXPECT_EQ(plain.data()->streaming(), nullptr);
    EXPECT_EQ(plain.data()->generic().channel_duration_in_samples, 6000u);

    auto music = load("music.ogg");
    ASSERT_TRUE(music.is_ok()) << error_of(music);
    ASSERT_NE(music.data()->streaming(), nullptr);
    EXPECT_EQ(music.data()->streaming()->use_count, 0u);
    // A stream keeps 4096 frames in memory: 4096 * 2 channels = 8192 samples, not the file's
    // 12000.
    EXPECT_EQ(music.data()->generic().samples.size(), 8192u);
}

TEST_F(SoundLoading, FilesThatCannotBeBuffersFailWithTheirError) {
    quarn::log::Capture log;
    quarn::FsResourceIo io;
    dir_.write("text.wav", "this is not a sound");
    sound_test::write_sound(dir_ / "six.wav", Container::Wav16, 44'100, 6, sound_test::ramp(5000, 6));
    sound_test::write_sound(dir_ / "six_stream.wav", Container::Wav16, 44'100, 6, sound_test::ramp(5000, 6));
    dir_.write("six_stream.wav.options", "(stream: true)");

    // The expected text comes from opening the same path directly, so the test does not depend on
    // the system's wording.
    EXPECT_EQ(error_of(load("missing.wav")), io.open_file(dir_ / "missing.wav").error().message);
    EXPECT_EQ(error_of(load("text.wav")), "Invalid data source.");
    EXPECT_EQ(error_of(load("six.wav")), "Invalid data source.");
    // The same six channels that a generic buffer refuses are accepted when streamed.
    auto six = load("six_stream.wav");
    ASSERT_TRUE(six.is_ok()) << error_of(six);
    EXPECT_EQ(six.data()->generic().channel_count, 6u);
    EXPECT_EQ(six.data()->generic().samples.size(), 6u * 4096u);

    // The dropped cause stays findable.
    EXPECT_TRUE(log.contains("SoundError(DecoderError(SndFile("));
    EXPECT_TRUE(log.contains("six.wav: DataSourceError"));
}

}  // namespace loader_test
}  // namespace quarn_sound
