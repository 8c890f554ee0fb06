/*
 * Exercises sound contexts and the engine that renders them: mixing, unheard rendering, pausing,
 * locking, stored form and deep copies. A context and an engine are handles to shared state;
 * state() locks it and gives access until the returned value is gone, so a test has to release it
 * before rendering or locking the same context again. Rendering moves the sources' read positions,
 * which several tests check or compare between contexts. Stored forms go through FieldVisitor
 * bytes into a second context.
 */
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "foundation/log/fatal.hpp"
#include "foundation/visit/visit_field.hpp"
#include "sound/tests/mixer_test_support.hpp"

namespace quarn_sound {
namespace context_test {

using mixer_support::constant_buffer;
using mixer_support::playing;
using mixer_support::render;

TEST(SoundEngine, RendersEveryContextInTurnIntoAClearedBlock) {
    SoundEngine engine = SoundEngine::without_device();
    // The block starts at 7 to show that render clears it even with no context to mix.
    std::vector<StereoFrame> out(16, {7.0f, 7.0f});
    engine.state()->render(out);
    for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(0.0f, 0.0f));

    const auto buffer = constant_buffer(0.25f);
    SoundContext a = SoundContext::create(), b = SoundContext::create();
    // The braces copy the handles, not the contexts: sources spawned through `c` land in a and b.
    // Two sources of 0.25 then sum to 0.5.
    for (const SoundContext& c : {a, b}) {
        SoundSource s = playing(buffer);
        s.spatial_blend = 0.0f;
        c.state()->sources.spawn(std::move(s));
        engine.add_context(c);
    }
    engine.state()->render(out);
    for (const StereoFrame& f : out) EXPECT_EQ(f, StereoFrame(0.5f, 0.5f));

    engine.remove_context(a);
    ASSERT_EQ(engine.state()->contexts.size(), 1u);
    EXPECT_TRUE(engine.state()->contexts[0].same_as(b));
}

// One context of every kind of source whose reading an unheard render must
// reproduce: ends, loops, pitches, a stream, a low-pass, a one-shot, a
// source on no bus, and two that a render silences.
SoundContext every_kind_of_source() {
    SoundContext context = SoundContext::create();
    auto state = context.state();
    state->bus_graph.add_bus(AudioBus("Reverb"), state->bus_graph.root);
    state->bus_graph.bus(state->bus_graph.find_bus("Reverb"))->effects.push_back(StereoReverb{});
    const auto add = [&](SoundSource s) { state->sources.spawn(std::move(s)); };
    SoundSource ends = playing(sound_test::generic_resource(44'100, 1, sound_test::tone(5000, 1, 44'100)));
    ends.set_looping(false);
    ends.position = {3.0f, 0.0f, 1.0f};
    add(ends);
    // The copy takes over the position and set_looping(false), so this source also ends; play_once
    // then has the context remove it.
    SoundSource one_shot = ends;
    one_shot.play_once = true;
    one_shot.set_pitch(1.3);
    add(one_shot);
    SoundSource half_rate = playing(sound_test::generic_resource(22'050, 2, sound_test::tone(3000, 2, 22'050)));
    // At pitch 1 each output frame advances half a source frame, so one pass over 3000 frames
    // lasts 6000 output frames.
    half_rate.resampling_multiplier = 0.5;
    half_rate.set_lowpass_cutoff_hz(900.0f);
    add(half_rate);
    SoundSource stream;
    EXPECT_TRUE(stream.set_buffer(sound_test::streaming_resource(std::make_unique<sound_test::CountingStream>(9000))));
    stream.set_pitch(1.5);
    stream.play();
    add(std::move(stream));
    // No bus of this name exists in the graph, so the source is read without being mixed.
    add(playing(constant_buffer(0.25f), "Nowhere"));
    SoundSource nan_samples = playing(constant_buffer(std::numeric_limits<float>::quiet_NaN()));
    nan_samples.name = "nan samples";
    add(nan_samples);
    SoundSource nan_gain = playing(constant_buffer(0.5f));
    nan_gain.name = "nan gain";
    nan_gain.gain = std::numeric_limits<float>::infinity();
    add(nan_gain);
    return context;
}

// Two readings are equal only when the positions match exactly, with no tolerance, so an unheard
// render that advanced by slightly different arithmetic would show.
struct SourceReading {
    std::uint32_t index;
    source::Status status;
    double playback_pos;
    double buf_read_pos;
    bool operator==(const SourceReading&) const = default;
};

std::vector<SourceReading> readings(const SoundContext& context) {
    std::vector<SourceReading> out;
    auto state = context.state();
    for (const auto& [h, s] : state->sources.pairs()) out.push_back({h.index, s.status, s.playback_pos, s.buf_read_pos});
    return out;
}

TEST(UnheardEngine, MovesEverySourceAsAHeardRenderAndAddsNothing) {
    const SoundEngine heard = SoundEngine::without_device(), unheard = SoundEngine::without_device();
    // The flag is set before the context is added; add_context has to pass it on, as `b` shows
    // below.
    unheard.set_unheard(true);
    const SoundContext a = every_kind_of_source(), b = every_kind_of_source();
    heard.add_context(a);
    unheard.add_context(b);
    EXPECT_TRUE(b.state()->unheard);
    EXPECT_FALSE(a.state()->unheard);
    std::vector<StereoFrame> heard_out(kMixerBlockFrames), unheard_out(kMixerBlockFrames, {1.0f, 1.0f});
    bool heard_something = false;
    // Far past the one-shot's end and the stream's, block by block.
    for (int block = 0; block < 8; ++block) {
        SCOPED_TRACE(block);
        heard.state()->render(heard_out);
        unheard.state()->render(unheard_out);
        ASSERT_EQ(readings(b), readings(a));
        for (const StereoFrame& f : unheard_out) ASSERT_EQ(f, StereoFrame(0.0f, 0.0f));
        for (const StereoFrame& f : heard_out) heard_something |= f.first != 0.0f;
    }
    // Without this check the comparison would also pass with a heard engine that mixed nothing.
    EXPECT_TRUE(heard_something);
    // The one-shot is gone, the silenced sources are stopped, the effects
    // never ran.
    EXPECT_EQ(b.state()->sources.alive_count(), 6u);
    for (const auto& [h, s] : b.state()->sources.pairs()) {
        if (s.name.starts_with("nan")) {
            EXPECT_EQ(s.status, source::Status::Stopped) << s.name;
        }
    }
    auto state = b.state();
    const AudioBus& reverb = *state->bus_graph.bus(state->bus_graph.find_bus("Reverb"));
    // prepare_buffers would have given this buffer a size, so an empty one shows that the graph
    // was never prepared.
    EXPECT_TRUE(reverb.ping_pong_buffer.buffer1.empty());
}

TEST(UnheardEngine, PausedContextsStayPutAndHeardAgainMixes) {
    const SoundEngine engine = SoundEngine::without_device();
    const SoundContext context = SoundContext::create();
    const auto h = context.state()->sources.spawn(playing(constant_buffer(0.5f)));
    (*context.state()->sources.begin()).spatial_blend = 0.0f;
    engine.add_context(context);
    engine.set_unheard(true);
    context.state()->paused = true;
    std::vector<StereoFrame> out(64);
    engine.state()->render(out);
    EXPECT_EQ(context.state()->sources[h].playback_pos, 0.0);
    context.state()->paused = false;
    engine.state()->render(out);
    // At step 1 a block of 64 frames moves the source by 64; the paused render before it moved
    // nothing.
    EXPECT_EQ(context.state()->sources[h].playback_pos, 64.0);
    engine.set_unheard(false);
    EXPECT_FALSE(context.state()->unheard);
    engine.state()->render(out);
    EXPECT_EQ(out.back(), StereoFrame(0.5f, 0.5f));
}

TEST(SoundContext, PausedContextAddsNothingAndKeepsItsSources) {
    SoundContext context = SoundContext::create();
    const auto h = context.state()->sources.spawn(playing(constant_buffer(0.5f)));
    {
        auto state = context.state();
        state->paused = true;
        // An hour is a leftover no render here could measure, so a smaller value shows that a
        // paused render still writes its own time.
        state->render_duration = std::chrono::hours(1);
    }
    for (const StereoFrame& f : render(context)) EXPECT_EQ(f, StereoFrame(0.0f, 0.0f));
    auto state = context.state();
    EXPECT_EQ(state->sources[h].playback_pos, 0.0);
    EXPECT_LT(state->render_duration, std::chrono::hours(1));
}

TEST(SoundContext, LockHeldPastTheLimitStopsTheNextLocker) {
    quarn::ScopedFatalThrow throwing;
    const auto previous = quarn::set_lock_timeout(std::chrono::milliseconds(20));
    SoundContext context = SoundContext::create();
    std::string stop;
    {
        // The holder outlives the join, so the other thread waits the full 20 ms and gives up. The
        // exception is caught inside that thread, since one leaving it would end the program. The
        // join also makes reading `stop` afterwards free of a race.
        auto held = context.state();
        std::thread other([&] {
            try {
                (void)context.state();
            } catch (const quarn::FatalError& e) {
                stop = e.what();
            }
        });
        other.join();
    }
    quarn::set_lock_timeout(previous);
    EXPECT_EQ(stop, "lock timeout");

    // A default-constructed context has no state behind it, so asking for it is fatal.
    SoundContext placeholder;
    EXPECT_THROW((void)placeholder.state(), quarn::FatalError);
}

// Writes `context` under "Context" and reads the tree into `into`.
quarn::VisitResult round_trip(SoundContext& context, SoundContext& into) {
    quarn::FieldVisitor w;
    EXPECT_TRUE(context.visit("Context", w));
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    EXPECT_TRUE(r);
    return into.visit("Context", *r);
}

std::vector<std::uint8_t> bytes_of(SoundContext& context) {
    quarn::FieldVisitor w;
    EXPECT_TRUE(context.visit("Context", w));
    return *w.save_binary_to_memory();
}

TEST(SoundContextStoredForm, RoundTripsEveryStoredPart) {
    SoundContext context = SoundContext::create();
    {
        auto state = context.state();
        state->listener.position = {1.0f, 2.0f, 3.0f};
        // A quarter turn about y: its transpose differs, so swapped rows and columns would change
        // the bytes.
        state->listener.basis = glm::mat3(0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f);
        SoundSource s;
        s.name = "steps";
        s.bus = "Fx";
        state->sources.spawn(s);
        state->bus_graph.add_bus(AudioBus("Fx", 0.5f), state->bus_graph.root);
        state->renderer = HrtfRenderer{};
        state->paused = true;
        state->distance_model = DistanceModel::ExponentDistance;
    }
    SoundContext back;
    ASSERT_TRUE(round_trip(context, back));
    EXPECT_EQ(bytes_of(back), bytes_of(context));
    auto state = back.state();
    // Equal bytes alone would not notice a part that writing leaves out, so the values are looked
    // up as well.
    EXPECT_EQ(state->listener.position, glm::vec3(1.0f, 2.0f, 3.0f));
    ASSERT_EQ(state->sources.alive_count(), 1u);
    EXPECT_EQ((*state->sources.begin()).name, "steps");
    EXPECT_NE(state->bus_graph.find_bus("Fx"), AudioBusGraph::Handle::none());
    EXPECT_TRUE(std::holds_alternative<HrtfRenderer>(state->renderer));
    EXPECT_TRUE(state->paused);
    EXPECT_EQ(state->distance_model, DistanceModel::ExponentDistance);
}

TEST(SoundContextStoredForm, SkippedPartsAreNotWrittenAndReadingKeepsThem) {
    SoundContext context = SoundContext::create();
    {
        auto state = context.state();
        // Both flags on leave the sources and the bus graph out of the stored form.
        state->serialization_options = {true, true};
        state->sources.spawn(SoundSource{});
        state->bus_graph.add_bus(AudioBus("Fx"), state->bus_graph.root);
    }
    quarn::FieldVisitor w;
    ASSERT_TRUE(context.visit("Context", w));
    auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
    ASSERT_TRUE(r);
    {
        auto region = r->enter_region("Context");
        auto data = r->enter_region("ArcData");
        ASSERT_TRUE(data);
        EXPECT_FALSE(r->has_region("Sources"));
        EXPECT_FALSE(r->has_region("BusGraph"));
        EXPECT_TRUE(r->has_region("Listener"));
    }
    SoundContext other = SoundContext::create();
    other.state()->sources.spawn(SoundSource{});
    ASSERT_TRUE(round_trip(context, other));
    EXPECT_EQ(other.state()->sources.alive_count(), 1u);
    // The written context had the root and Fx; a single bus means `other` kept its own graph.
    EXPECT_EQ(other.state()->bus_graph.buses.alive_count(), 1u);
}

TEST(SoundContextStoredForm, UnknownRendererAndDistanceModelIdsFail) {
    struct Case {
        std::uint32_t renderer;
        std::uint32_t distance_model;
        std::string text;
    };
    // The second case has a renderer id that is accepted, so the read gets as far as the distance
    // model.
    const Case cases[] = {{2, 1, "Unknown ID for type `Renderer`: `2`"},
                          {0, 4, "Unknown ID for type `DistanceModel`: `4`"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        quarn::FieldVisitor w;
        {
            auto context = w.enter_region("Context");
            // The stored layout is rebuilt by hand: a flag that a state follows, then its parts
            // under ArcData. Sources and BusGraph are left out, which reading accepts as skipped.
            std::uint8_t is_some = 1;
            ASSERT_TRUE(w.value("IsSome", is_some));
            auto data = w.enter_region("ArcData");
            Listener listener;
            ASSERT_TRUE(quarn::visit_field(w, "Listener", listener));
            {
                auto renderer = w.enter_region("Renderer");
                std::uint32_t id = c.renderer;
                ASSERT_TRUE(w.value("Id", id));
            }
            bool paused = false;
            ASSERT_TRUE(w.value("Paused", paused));
            auto model = w.enter_region("DistanceModel");
            std::uint32_t id = c.distance_model;
            ASSERT_TRUE(w.value("Id", id));
        }
        auto r = quarn::FieldVisitor::load_from_memory(*w.save_binary_to_memory());
        ASSERT_TRUE(r);
        SoundContext into = SoundContext::create();
        auto read = into.visit("Context", *r);
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().debug_text().find(c.text), std::string::npos) << read.error().debug_text();
    }
}

TEST(SoundContext, DeepCopyPlaysIdenticallyAndSharesNothingMutable) {
    SoundContext context = SoundContext::create();
    AudioBusGraph::Handle reverb;
    {
        auto state = context.state();
        reverb = state->bus_graph.add_bus(AudioBus("Reverb"), state->bus_graph.root);
        state->bus_graph.bus(reverb)->effects.push_back(StereoReverb{});
        SoundSource s = playing(sound_test::generic_resource(44'100, 1, sound_test::tone(3000, 1, 44'100)));
        s.position = {2.0f, 0.0f, 1.0f};
        state->sources.spawn(std::move(s));
    }
    // One block before the copy puts the source partway through its tone, so the copy has to carry
    // running state and not just settings.
    render(context);
    SoundContext copy = context.deep_clone();
    EXPECT_FALSE(copy.same_as(context));
    // Rendering one of them must not move the other; with shared state, one of each pair would be
    // a block ahead.
    for (int block = 0; block < 2; ++block) EXPECT_EQ(render(copy), render(context)) << block;

    {
        auto state = copy.state();
        (*state->sources.begin()).gain = 0.0f;
        // `reverb` works in both graphs, since a copy keeps the pool's handles.
        state->bus_graph.bus(reverb)->gain = 0.0f;
    }
    auto state = context.state();
    EXPECT_EQ((*state->sources.begin()).gain, 1.0f);
    EXPECT_EQ(state->bus_graph.bus(reverb)->gain, 1.0f);
}

}  // namespace context_test
}  // namespace quarn_sound
