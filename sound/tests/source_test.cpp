/*
 * Covers the state of a SoundSource outside of reading: defaults, setters, attaching buffers,
 * seeking and loading from stored data. The attach tests watch a streaming buffer's use_count,
 * which set_buffer raises and which detaching, moving or destroying the source must keep in
 * balance. The seek tests look into the stream itself through a CountingStream, whose samples
 * equal their positions. The storage tests write a look-alike type with the same keys and read it
 * back as a SoundSource.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sound/source.hpp"
#include "sound/tests/sound_test_support.hpp"

namespace quarn_sound::source_test {
// Stands in for source::Status when writing, so that a test can store an id that Status does not
// have. It is declared in a namespace block of its own because the EnumInfo specialization below
// must sit outside quarn_sound and come before the first use.
enum class AnyStatus : std::uint32_t {};
}

template <>
struct quarn::EnumInfo<quarn_sound::source_test::AnyStatus> {
    static constexpr std::string_view name = "AnyStatus";
    // Large enough that id 7 is written without complaint, so the failure comes from reading it as
    // a Status.
    static constexpr std::uint32_t count = 1000;
};

namespace quarn_sound {
namespace source_test {

using namespace std::chrono_literals;
using sound_test::CountingStream;
using sound_test::generic_resource;
using sound_test::streaming_resource;
using sound_test::use_count_of;

// A source's stored keys without the optional ones, with any status id.
struct OlderSource {
    std::string name = "old";
    std::optional<SoundBufferResource> buffer;
    double buf_read_pos = 0.0, playback_pos = 0.0;
    float panning = 0.5f;
    double pitch = 2.0;
    float gain = 0.25f;
    bool looping = true;
    float spatial_blend = 0.0f;
    double resampling_multiplier = 1.0;
    AnyStatus status{1};
    bool play_once = true;
    float radius = 3.0f;
    glm::vec3 position{1.0f, 2.0f, 3.0f};
    float max_distance = 50.0f, rolloff_factor = 2.0f;

    template <class D>
    void describe(D& d) {
        d.field("name", name);
        d.field("buffer", buffer);
        d.field("buf_read_pos", buf_read_pos);
        d.field("playback_pos", playback_pos);
        d.field("panning", panning);
        d.field("pitch", pitch);
        d.field("gain", gain);
        d.field("looping", looping);
        d.field("spatial_blend", spatial_blend);
        d.field("resampling_multiplier", resampling_multiplier);
        d.field("status", status);
        d.field("play_once", play_once);
        d.field("radius", radius);
        d.field("position", position);
        d.field("max_distance", max_distance);
        d.field("rolloff_factor", rolloff_factor);
    }
};

template <class T>
quarn::VisitResult read_as_source(T& written, SoundSource& out) {
    quarn::FieldVisitor w;
    EXPECT_TRUE(quarn::visit_field(w, "Source", written));
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    EXPECT_TRUE(r);
    return quarn::visit_field(*r, "Source", out);
}

// 44.1 kHz mono of `seconds`.
SoundBufferResource streaming_seconds(double seconds, CountingStream** stream = nullptr) {
    auto s = std::make_unique<CountingStream>(std::size_t(seconds * 44'100));
    // The raw pointer is taken before ownership moves into the buffer, and is valid only while
    // that buffer keeps the stream.
    if (stream) *stream = s.get();
    return streaming_resource(std::move(s));
}

TEST(SoundSourceState, ANewSourceHasTheDefaults) {
    const SoundSource s;
    EXPECT_EQ(s.bus, "Master");
    EXPECT_EQ(s.pitch, 1.0);
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.spatial_blend, 1.0f);
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.reverb_send, 1.0f);
    EXPECT_TRUE(std::isinf(s.lowpass_cutoff_hz));
    // NaN is unequal to everything, itself included, so this default can only be checked with
    // isnan.
    EXPECT_TRUE(std::isnan(s.lpf_tuned_cutoff_hz));
    EXPECT_EQ(s.status, source::Status::Stopped);
    EXPECT_EQ(s.max_distance, std::numeric_limits<float>::max());
    EXPECT_EQ(s.prev_sampling_vector, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_FALSE(s.buffer());
}

TEST(SoundSourceState, SettersStoreTheirConvertedValues) {
    SoundSource s;
    // Values out of range are converted, not refused: panning, blend and reverb send are limited
    // to their ranges, a negative pitch loses its sign, and a negative or NaN cutoff becomes 0.
    s.set_panning(3.0f);
    EXPECT_EQ(s.panning, 1.0f);
    s.set_spatial_blend(-2.0f);
    EXPECT_EQ(s.spatial_blend, 0.0f);
    s.set_pitch(-2.0);
    EXPECT_EQ(s.pitch, 2.0);
    s.set_lowpass_cutoff_hz(-5.0f);
    EXPECT_EQ(s.lowpass_cutoff_hz, 0.0f);
    s.set_lowpass_cutoff_hz(std::nanf(""));
    EXPECT_EQ(s.lowpass_cutoff_hz, 0.0f);
    s.set_lowpass_cutoff_hz(800.0f);
    EXPECT_EQ(s.lowpass_cutoff_hz, 800.0f);
    s.set_reverb_send(1.7f);
    EXPECT_EQ(s.reverb_send, 1.0f);
    s.set_bus("Gameplay");
    EXPECT_EQ(s.bus, "Gameplay");
}

TEST(SoundSourceBuffer, AttachingChecksTheNewBufferFirst) {
    const SoundBufferResource plain = generic_resource(44'100, 1, std::vector<float>(100, 0.1f));
    const auto external_wav = quarn::ResourceKind::external("a.wav");
    struct Case {
        const char* what;
        SoundBufferResource candidate;
        SoundErrorKind error;
    };
    // Four ways for a buffer to be unusable: not loaded yet, failed to load, no samples, and a
    // sample rate of zero.
    const Case cases[] = {
        {"unloaded",
         SoundBufferResource(quarn::UntypedResourceHandle::new_unloaded(quarn::Uuid::new_v4(), external_wav,
                                                                        SoundBuffer::static_type_uuid())),
         SoundErrorKind::BufferFailedToLoad},
        {"failed", SoundBufferResource(quarn::UntypedResourceHandle::new_load_error(
                       quarn::Uuid::new_v4(), external_wav, quarn::LoadError::message("x"))),
         SoundErrorKind::BufferFailedToLoad},
        {"zero duration", generic_resource(44'100, 1, {}), SoundErrorKind::BufferFailedToLoad},
        {"zero rate", generic_resource(0, 1, {1.0f}), SoundErrorKind::BufferFailedToLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old buffer is a streaming one, so its claim shows.
        const SoundBufferResource old = streaming_seconds(1.0);
        SoundSource s;
        ASSERT_TRUE(s.set_buffer(old));
        // A position other than zero shows that a refused attach does not reset playback either.
        s.playback_pos = 10.0;
        auto r = s.set_buffer(c.candidate);
        // Has to stop the test on success, because error() may not be called on a result that
        // holds a value.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.error);
        EXPECT_EQ(s.buffer(), old);
        EXPECT_EQ(use_count_of(old), 1u);
        EXPECT_EQ(s.playback_pos, 10.0);
    }
    SoundSource s;
    ASSERT_TRUE(s.set_buffer(plain));
    // Passing nullopt detaches. The result hands back the buffer that was attached before.
    auto detached = s.set_buffer(std::nullopt);
    ASSERT_TRUE(detached);
    EXPECT_EQ(*detached, plain);
    EXPECT_FALSE(s.buffer());
    EXPECT_EQ(s.buf_read_pos, 0.0);
}

TEST(SoundSourceBuffer, AStreamingBufferHasOneSourceAtATime) {
    const SoundBufferResource shared = streaming_seconds(1.0);
    const SoundBufferResource other = generic_resource(44'100, 1, {0.5f});
    // Held by pointer so that the test can destroy it midway and see its claim released.
    auto first = std::make_unique<SoundSource>();
    SoundSource second;
    ASSERT_TRUE(first->set_buffer(shared));
    ASSERT_TRUE(second.set_buffer(other));
    EXPECT_EQ(use_count_of(shared), 1u);

    auto refused = second.set_buffer(shared);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "streaming buffer in already in use");
    // The refusal leaves the second source with the buffer it had.
    EXPECT_EQ(second.buffer(), other);

    // Re-attaching the buffer a source already holds keeps its one claim.
    ASSERT_TRUE(first->set_buffer(shared));
    EXPECT_EQ(use_count_of(shared), 1u);

    first.reset();
    EXPECT_EQ(use_count_of(shared), 0u);
    ASSERT_TRUE(second.set_buffer(shared));
    EXPECT_EQ(use_count_of(shared), 1u);
    ASSERT_TRUE(second.set_buffer(std::nullopt));
    EXPECT_EQ(use_count_of(shared), 0u);

    // A source moved into the context's pool carries its claim with it; a
    // copy (a copied context) has none to give back.
    SoundSource holder;
    ASSERT_TRUE(holder.set_buffer(shared));
    {
        SoundSource copy = holder;
        EXPECT_EQ(copy.buffer(), shared);
        // The copy refers to the same buffer but holds no claim, so attaching it again counts as a
        // second user and is refused while holder has it.
        EXPECT_FALSE(copy.set_buffer(shared));
    }
    // Destroying the copy must not lower the count, or holder's stream would look free while in
    // use.
    EXPECT_EQ(use_count_of(shared), 1u);
    {
        SoundSource moved = std::move(holder);
        EXPECT_EQ(use_count_of(shared), 1u);
    }
    // The claim went with the move, so the end of the moved-to source releases it, although holder
    // still exists.
    EXPECT_EQ(use_count_of(shared), 0u);
}

TEST(SoundSourceBuffer, TheResamplingMultiplierFollowsTheBufferRate) {
    SoundSource s;
    ASSERT_TRUE(s.set_buffer(generic_resource(48'000, 1, {0.0f, 0.0f})));
    // Sounds faster than 44,100 Hz must advance by more than one frame per output frame: here
    // about 1.088.
    EXPECT_EQ(s.resampling_multiplier, 48'000.0 / 44'100.0);
}

TEST(SoundSourceSeek, SeekingSetsBothPositions) {
    SoundSource generic;
    ASSERT_TRUE(generic.set_buffer(generic_resource(44'100, 1, std::vector<float>(3 * 44'100, 0.0f))));
    // 1.5 s at 44,100 Hz is frame 66,150. With the whole sound in memory, both positions are the
    // same number.
    generic.set_playback_time(1500ms);
    EXPECT_EQ(generic.playback_pos, 66'150.0);
    EXPECT_EQ(generic.buf_read_pos, 66'150.0);
    // A negative time counts as the start.
    generic.set_playback_time(-1s);
    EXPECT_EQ(generic.playback_pos, 0.0);

    CountingStream* stream = nullptr;
    // Declared before the source, and so destroyed after it, because the stream keeps a pointer to
    // this vector.
    std::vector<std::chrono::nanoseconds> seeks;
    SoundSource streaming;
    ASSERT_TRUE(streaming.set_buffer(streaming_seconds(3.0, &stream)));
    stream->seeks = &seeks;
    streaming.set_playback_time(1500ms);
    // One request must reach the stream as exactly one seek, with the time unchanged.
    EXPECT_EQ(seeks, std::vector<std::chrono::nanoseconds>{1500ms});
    EXPECT_EQ(streaming.playback_pos, 66'150.0);
    // For a stream the two positions differ: playback_pos counts through the whole sound, while
    // buf_read_pos is an index into the loaded block.
    EXPECT_EQ(streaming.buf_read_pos, 614.0);
    EXPECT_EQ(streaming.buffer()->data()->generic().samples[0], 66'150.0f);

    SoundSource none;
    none.playback_pos = 5.0;
    // Without a buffer there is no rate to convert the time with, and the position stays as it
    // was.
    none.set_playback_time(1s);
    EXPECT_EQ(none.playback_pos, 5.0);
}

TEST(SoundSourceSeek, ASeekAtOrPastTheEndStopsAndRewinds) {
    // The sound lasts exactly 3 s, so 3000 ms is the first time that counts as past the end.
    for (auto time : {3000ms, 10000ms}) {
        SCOPED_TRACE(time.count());
        SoundSource s;
        ASSERT_TRUE(s.set_buffer(streaming_seconds(3.0)));
        s.play();
        // Moves away from the start first. Otherwise the zeros expected below would hold even if
        // the second seek did nothing.
        s.set_playback_time(1s);
        s.set_playback_time(time);
        EXPECT_EQ(s.status, source::Status::Stopped);
        EXPECT_EQ(s.playback_pos, 0.0);
        EXPECT_EQ(s.buf_read_pos, 0.0);
        // The stream starts over with its next block.
        auto data = s.buffer()->data();
        data->streaming()->read_next_block();
        EXPECT_EQ(data->generic().samples[0], 0.0f);
    }
}

TEST(SoundSourceStored, OptionalKeysMayBeMissingAndUnknownStatusesFail) {
    OlderSource older;
    SoundSource read;
    // Keys missing from the stored data are no error and leave the defaults in place, as the bus,
    // reverb and cutoff checks below show.
    ASSERT_TRUE(read_as_source(older, read));
    EXPECT_EQ(read.name, "old");
    EXPECT_EQ(read.pitch, 2.0);
    EXPECT_EQ(read.status, source::Status::Playing);
    EXPECT_EQ(read.position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(read.bus, "Master");
    EXPECT_EQ(read.reverb_send, 1.0f);
    EXPECT_TRUE(std::isinf(read.lowpass_cutoff_hz));

    // An unknown id must fail the load as a whole rather than fall back to some status.
    older.status = AnyStatus{7};
    SoundSource refused;
    auto r = read_as_source(older, refused);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Unknown ID for type `Status`: `7`");

    // Sets the three optional keys and a status to values other than the defaults, so that a key
    // lost in writing or reading cannot go unnoticed.
    SoundSource full;
    full.set_bus("Ambient");
    full.set_reverb_send(0.25f);
    full.set_lowpass_cutoff_hz(900.0f);
    full.pause();
    SoundSource back;
    ASSERT_TRUE(read_as_source(full, back));
    EXPECT_EQ(back.bus, "Ambient");
    EXPECT_EQ(back.reverb_send, 0.25f);
    EXPECT_EQ(back.lowpass_cutoff_hz, 900.0f);
    EXPECT_EQ(back.status, source::Status::Paused);
}

}  // namespace source_test
}  // namespace quarn_sound
