// Sound and listener nodes on a real scene: source creation and sync,
// play-once removal, moves, listeners, validation and the fatal text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/sound/listener.hpp"
#include "engine/scene/sound/sound.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/buffer/generic_buffer.hpp"
#include "sound/decoder/data_source.hpp"

namespace quarn::sound {
namespace {

using quarn_sound::SoundBuffer;
using quarn_sound::SoundBufferResource;

// Builds a mono sine buffer with a peak of 0.5. Each sample advances the phase by 0.05 radians, so
// at the default rate the tone is about 351 Hz. The length in seconds is frames / rate: 44'100
// frames last one second and outlive the ticks of a test, while 100 frames are shorter than one
// 512-frame render block.
SoundBufferResource tone(std::size_t frames, std::size_t rate = 44'100) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.5f * float(std::sin(0.05 * double(i)));
    auto b = quarn_sound::GenericBuffer::create(quarn_sound::DataSource::raw(rate, 1, std::move(samples)));
    EXPECT_TRUE(b.has_value());
    return SoundBufferResource::new_embedded(SoundBuffer(std::move(*b)));
}

// Makes a buffer resource that already sits in the wanted load state, so a test needs no loader
// and no file on disk. The path is only a label for the three states built by hand, and each call
// draws a new UUID, so two results never share an identity. Ok goes through tone() and gives a
// buffer with real samples.
SoundBufferResource in_state(LoadStateKind kind) {
    const auto external = ResourceKind::external("x.ogg");
    switch (kind) {
        case LoadStateKind::Pending:
            return SoundBufferResource(
                UntypedResourceHandle::new_pending(Uuid::new_v4(), external, SoundBuffer::static_type_uuid()));
        case LoadStateKind::LoadError:
            return SoundBufferResource(UntypedResourceHandle::new_load_error(
                Uuid::new_v4(), external, LoadError::message("no such file"), SoundBuffer::static_type_uuid()));
        case LoadStateKind::Unloaded:
            return SoundBufferResource(
                UntypedResourceHandle::new_unloaded(Uuid::new_v4(), external, SoundBuffer::static_type_uuid()));
        case LoadStateKind::Ok: return tone(1000);
    }
    // Reached only for a value outside the listed kinds; it gives every path a return value.
    return {};
}

// Holds a new scene for each test, because the test framework constructs the fixture again every
// time. Sources and listener state therefore never carry over from one test to the next.
struct SoundScene : ::testing::Test {
    Scene scene = Scene::create();

    // Runs one graph update of 1/60 s. Nodes and native sources are brought in line here, so a
    // change to a node shows on its source only after a tick. It does not render audio; a test
    // that needs playback to advance calls render() itself.
    void tick() { scene.graph.update({1.0f, 1.0f}, 1.0f / 60.0f, GraphUpdateSwitches{}); }
    // The cast result is dereferenced unchecked, so the handle must name a living Sound node.
    // Check is_valid_handle() first when the node may have left the graph.
    Sound& sound(PoolHandle<Node> h) { return *scene.graph[h].cast<Sound>(); }
    // Looks up the native source behind a node and hands it to f while the sound state is held in
    // a local. The pointer is null when the node has no source, so f may dereference it only after
    // a source is known to exist. The plain auto return type copies the result, so a value such as
    // the gain can be used after the call.
    template <class F>
    auto with_source(PoolHandle<Node> h, F f) {
        auto state = scene.graph.scene_sound_context().native().state();
        quarn_sound::SoundSource* s = state->sources.try_borrow(sound(h).native());
        return f(s);
    }
    // Counts the living sources of the whole scene, which shows a source left behind even after
    // the node that owned it has gone.
    std::size_t source_count() { return scene.graph.scene_sound_context().native().state()->sources.alive_count(); }
};

// Each builder value differs from its neighbours, so a setting copied into the wrong field of the
// source shows up. The second half uses the source's gain as a probe: a value written straight
// into the source survives a tick only if the node sends nothing.
TEST_F(SoundScene, FirstUpdateCreatesTheSourceWithTheBuildersValuesAndLaterUpdatesSendNothing) {
    const auto h = SoundBuilder(BaseBuilder().with_name("shot"))
                       .with_buffer(tone(44'100))
                       .with_gain(0.4f)
                       .with_pitch(1.5)
                       .with_radius(3.0f)
                       .with_max_distance(40.0f)
                       .with_rolloff_factor(1.3f)
                       .with_lowpass_cutoff_hz(900.0f)
                       .with_reverb_send(0.35f)
                       .with_spatial_blend(0.5f)
                       .with_panning(-0.25f)
                       .with_looping(true)
                       .with_audio_bus("Gameplay")
                       .with_status(Status::Playing)
                       .build(scene.graph);
    // Building the node does not touch the sound state; the handle stays none until the first
    // update.
    EXPECT_TRUE(sound(h).native().is_none());
    tick();
    // A failed ASSERT inside the lambda leaves only the lambda, not the test, but it still keeps
    // the lines below it from using a null source.
    with_source(h, [](quarn_sound::SoundSource* s) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->gain, 0.4f);
        EXPECT_EQ(s->pitch, 1.5);
        EXPECT_EQ(s->radius, 3.0f);
        EXPECT_EQ(s->max_distance, 40.0f);
        EXPECT_EQ(s->rolloff_factor, 1.3f);
        EXPECT_EQ(s->lowpass_cutoff_hz, 900.0f);
        EXPECT_EQ(s->reverb_send, 0.35f);
        EXPECT_EQ(s->spatial_blend, 0.5f);
        EXPECT_EQ(s->panning, -0.25f);
        EXPECT_TRUE(s->looping);
        EXPECT_FALSE(s->play_once);
        EXPECT_EQ(s->bus, "Gameplay");
        EXPECT_EQ(s->status, Status::Playing);
        // Changed behind the node's back: nothing flagged, nothing sent.
        s->gain = 0.9f;
    });
    // Had this tick sent the gain again, the 0.9 would have gone back to the node's 0.4.
    tick();
    EXPECT_EQ(with_source(h, [](auto* s) { return s->gain; }), 0.9f);
    // The setter marks the gain as changed, so the next tick replaces the 0.9 in the source with
    // 0.2.
    sound(h).set_gain(0.2f);
    tick();
    EXPECT_EQ(with_source(h, [](auto* s) { return s->gain; }), 0.2f);
}

// Creating the source does not clear the change marks left by earlier setter calls. The gain of
// 0.3 set before the first tick is therefore still marked at the second, which writes it over the
// 0.8 placed in the source between the two.
TEST_F(SoundScene, ValuesSetBeforeTheFirstSyncAreSentAgainAtTheSecond) {
    const auto h = SoundBuilder(BaseBuilder()).with_buffer(tone(44'100)).build(scene.graph);
    sound(h).set_gain(0.3f);
    tick();
    with_source(h, [](auto* s) { s->gain = 0.8f; });
    tick();
    EXPECT_EQ(with_source(h, [](auto* s) { return s->gain; }), 0.3f);
}

// Only the parent is switched, so the sound has to follow the enabled state it inherits and not
// just its own flag. The source is destroyed and not merely paused, which is why both the handle
// and the pool count are checked.
TEST_F(SoundScene, DisablingTheParentRemovesTheSourceAndEnablingMakesANewOneAtThePlaybackTime) {
    const auto parent = PivotBuilder(BaseBuilder()).build(scene.graph);
    const auto h = SoundBuilder(BaseBuilder()).with_buffer(tone(44'100)).build(scene.graph);
    scene.graph.link_nodes(h, parent);
    tick();
    ASSERT_FALSE(sound(h).native().is_none());
    EXPECT_EQ(source_count(), 1u);

    scene.graph[parent].base_mut().set_enabled(false);
    tick();
    EXPECT_TRUE(sound(h).native().is_none());
    EXPECT_EQ(source_count(), 0u);

    // No source exists at this point, so the time has to be kept in the node and applied when the
    // next source is made.
    sound(h).set_playback_time(0.5f);
    scene.graph[parent].base_mut().set_enabled(true);
    tick();
    ASSERT_FALSE(sound(h).native().is_none());
    // The source counts its position in frames, the node in seconds: 0.5 s at 44'100 frames per
    // second is frame 22'050. The tolerance of one frame leaves room for rounding in the
    // conversion.
    EXPECT_NEAR(with_source(h, [](auto* s) { return s->playback_pos; }), 22'050.0, 1.0);
}

// Covers both ways to be stopped: a node that was never set to playing goes in its first tick, and
// one that plays to its end goes after the end has been read back.
TEST_F(SoundScene, PlayOnceNodesLeaveTheGraphOnceStopped) {
    const auto stopped = SoundBuilder(BaseBuilder()).with_buffer(tone(100)).with_play_once(true).build(scene.graph);
    tick();
    EXPECT_FALSE(scene.graph.is_valid_handle(stopped));
    EXPECT_EQ(source_count(), 0u);

    const auto playing = SoundBuilder(BaseBuilder())
                             .with_buffer(tone(100))
                             .with_play_once(true)
                             .with_status(Status::Playing)
                             .build(scene.graph);
    tick();
    std::vector<quarn_sound::StereoFrame> block(512);
    // The 512-frame block is longer than the 100-frame tone, so the source runs out within this
    // one call. The node still holds Playing until a tick copies the status back.
    scene.graph.scene_sound_context().native().state()->render(block);
    tick();  // reads Stopped back
    // Removal comes one tick after the status is read, so the node must still be here. The ASSERT
    // also protects the next line, which dereferences the node.
    ASSERT_TRUE(scene.graph.is_valid_handle(playing));
    EXPECT_EQ(sound(playing).status(), Status::Stopped);
    tick();
    EXPECT_FALSE(scene.graph.is_valid_handle(playing));
    EXPECT_EQ(source_count(), 0u);
}

// Every row calls one setter and reads the value back through its getter. Panning is held to
// -1..1, pitch loses its sign, reverb send is cut at 1, spatial blend is raised to 0, and a
// negative or NaN cutoff becomes 0. No graph is needed, since build_sound() gives a loose node.
TEST(SoundSetters, NormaliseWhatTheyStoreAndGiveThePreviousValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so anything a row needs,
        // such as the NaN, has to come in through the input field.
        float (*apply)(Sound&, float);
        float input;
        float stored;
    } cases[] = {
        {"panning high", [](Sound& s, float v) { s.set_panning(v); return s.panning(); }, 2.0f, 1.0f},
        {"panning low", [](Sound& s, float v) { s.set_panning(v); return s.panning(); }, -3.0f, -1.0f},
        {"pitch", [](Sound& s, float v) { s.set_pitch(v); return float(s.pitch()); }, -1.5f, 1.5f},
        {"reverb send", [](Sound& s, float v) { s.set_reverb_send(v); return s.reverb_send(); }, 1.7f, 1.0f},
        {"spatial blend", [](Sound& s, float v) { s.set_spatial_blend(v); return s.spatial_blend(); }, -0.5f, 0.0f},
        {"cutoff negative", [](Sound& s, float v) { s.set_lowpass_cutoff_hz(v); return s.lowpass_cutoff_hz(); },
         -100.0f, 0.0f},
        {"cutoff NaN", [](Sound& s, float v) { s.set_lowpass_cutoff_hz(v); return s.lowpass_cutoff_hz(); }, nan, 0.0f},
        {"cutoff kept", [](Sound& s, float v) { s.set_lowpass_cutoff_hz(v); return s.lowpass_cutoff_hz(); }, 800.0f,
         800.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sound for each row keeps one setter's result out of the next case.
        Sound s = SoundBuilder(BaseBuilder()).build_sound();
        // NaN never equals anything, so a cutoff that kept its NaN would fail this comparison.
        EXPECT_EQ(c.apply(s, c.input), c.stored);
    }
    Sound s = SoundBuilder(BaseBuilder()).build_sound();
    // The setter returns the value it replaces: first the default 1.0, then the 0.5 stored by this
    // line.
    EXPECT_EQ(s.set_gain(0.5f), 1.0f);
    EXPECT_EQ(s.set_gain(0.25f), 0.5f);
}

// A tiny move is not passed on to the source, which saves updates for nodes that barely drift. The
// step of 0.0005 lies under the limit and the source stays at the origin; the second step is far
// over it and arrives exactly.
TEST_F(SoundScene, SmallMovesLeaveTheSourceAndLargerOnesMoveIt) {
    const auto h = SoundBuilder(BaseBuilder()).with_buffer(tone(44'100)).build(scene.graph);
    tick();
    // The order matters: the small step comes first, while the source still stands at the origin,
    // so its expected position is zero.
    const struct {
        glm::vec3 to;
        glm::vec3 source;
    } steps[] = {{{0.0005f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}, {{2.0f, 1.0f, -3.0f}, {2.0f, 1.0f, -3.0f}}};
    for (const auto& step : steps) {
        scene.graph[h].base_mut().local_transform_mut().set_position(step.to);
        tick();
        const glm::vec3 at = with_source(h, [](auto* s) { return s->position; });
        EXPECT_EQ(at, step.source);
    }
}

// The sound state has room for one listener only. Both nodes are enabled at first, and the one
// added last is expected to decide the position.
TEST_F(SoundScene, TheLaterEnabledListenerInPoolOrderWins) {
    auto add_listener = [&](glm::vec3 at) {
        Base base = BaseBuilder().build_base();
        base.local_transform_mut().set_position(at);
        return scene.graph.add_node(Node::make(Listener(std::move(base))));
    };
    add_listener({1, 0, 0});
    const auto second = add_listener({2, 0, 0});
    tick();
    auto position = [&] { return scene.graph.scene_sound_context().native().state()->listener.position; };
    EXPECT_EQ(position(), glm::vec3(2, 0, 0));
    // With the second listener off, the first must take over in the next tick; the position may
    // not remain at the last value written.
    scene.graph[second].base_mut().set_enabled(false);
    tick();
    EXPECT_EQ(position(), glm::vec3(1, 0, 0));
}

// With unit axes as rows, basis * v lists the dot products of v with side, up and look. A world
// vector is thus turned into listener coordinates, with look in z.
TEST_F(SoundScene, ListenerBasisRowsAreSideUpAndLook) {
    Base base = BaseBuilder().build_base();
    // Turned a quarter about y: look along +x.
    base.local_transform_mut().set_rotation(glm::angleAxis(float(M_PI / 2), glm::vec3(0, 1, 0)));
    scene.graph.add_node(Node::make(Listener(std::move(base))));
    tick();
    const glm::mat3 basis = scene.graph.scene_sound_context().native().state()->listener.basis;
    // Look points along world +x after the turn, so the dot product in z is 1.
    const glm::vec3 look_in_frame = basis * glm::vec3(1, 0, 0);
    EXPECT_NEAR(look_in_frame.z, 1.0f, 1e-5f);
    // A turn about y leaves the up axis alone, so world up stays entirely in y.
    const glm::vec3 up_in_frame = basis * glm::vec3(0, 1, 0);
    EXPECT_NEAR(up_in_frame.y, 1.0f, 1e-5f);
}

// Five rows give four outcomes, because a pending buffer passes just as a loaded one does: it may
// still arrive. A null error text marks the rows that must pass.
TEST(SoundValidate, GivesTheFourOutcomes) {
    const Scene scene;
    struct Case {
        const char* what;
        std::optional<SoundBufferResource> buffer;
        const char* error;
    } cases[] = {
        {"none", std::nullopt, "Sound buffer is not set, the sound won't play!"},
        {"unloaded", in_state(LoadStateKind::Unloaded), "Sound buffer is unloaded because it was never requested."},
        {"failed", in_state(LoadStateKind::LoadError), "Sound buffer is failed to load. Reason: no such file"},
        {"pending", in_state(LoadStateKind::Pending), nullptr},
        {"loaded", in_state(LoadStateKind::Ok), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Sound s = SoundBuilder(BaseBuilder()).with_buffer(c.buffer).build_sound();
        const auto r = s.validate(scene);
        if (c.error) {
            // error() may be read only when the result holds no value, so the test has to stop
            // here otherwise.
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
        } else {
            EXPECT_TRUE(r);
        }
    }
}

// A missing buffer is not treated like a pending one: there is nothing to wait for, so the source
// is made at once.
TEST_F(SoundScene, WithoutABufferASourceIsStillMade) {
    const auto h = SoundBuilder(BaseBuilder()).build(scene.graph);
    tick();
    EXPECT_FALSE(sound(h).native().is_none());
}

// A pending buffer leaves the node without a source, so each tick may try again. A failed one gets
// a source anyway, and that ends the attempts and the logging.
TEST_F(SoundScene, APendingBufferRetriesSilentlyAndAFailedOneIsLoggedAndStaysSilent) {
    const auto pending = SoundBuilder(BaseBuilder()).with_buffer(in_state(LoadStateKind::Pending)).build(scene.graph);
    tick();
    tick();
    EXPECT_TRUE(sound(pending).native().is_none());

    const auto failed = SoundBuilder(BaseBuilder().with_name("boom"))
                            .with_buffer(in_state(LoadStateKind::LoadError))
                            .build(scene.graph);
    // Capturing has to begin before the tick that reports the failure. The pending node is still
    // in the graph and is updated in these ticks too.
    quarn::log::Capture log;
    tick();
    tick();
    // One line, and a source without sound in place of the file.
    std::size_t lines = 0;
    // Other records may appear in the capture, so only those that begin with the text for node
    // 'boom' are counted.
    for (const quarn::log::Record& r : log.records()) {
        if (!r.message.starts_with("Failed to create native sound source for node 'boom' (buffer state: LoadError, "
                                   "buffer summary: "))
            continue;
        ++lines;
        EXPECT_EQ(r.level, quarn::log::Level::Error);
        EXPECT_NE(r.message.find(". If state is LoadError/Unloaded, the .ogg file is missing or never requested"),
                  std::string::npos);
    }
    // Two ticks but one line: the second finds a source in place and does not report again.
    EXPECT_EQ(lines, 1u);
    EXPECT_FALSE(sound(failed).native().is_none());
}

// A shared handle would let two nodes control and remove the same source, so a copy takes the
// settings and starts with none.
TEST_F(SoundScene, ACopyGetsItsOwnSourceAndTheGraphRemovalTakesTheSource) {
    const auto h = SoundBuilder(BaseBuilder()).with_buffer(tone(44'100)).build(scene.graph);
    tick();
    const Sound copy = sound(h);
    EXPECT_TRUE(copy.native().is_none());
    EXPECT_EQ(copy.gain(), 1.0f);
    scene.graph.remove_node(h);
    // No tick runs in between; the removal itself frees the source.
    EXPECT_EQ(source_count(), 0u);
}

// Writes a sound to text, parses that text and reads it into a default sound. The settings differ
// from the defaults, for example gain 0.3 against 1.0, so a field that was not read back is
// noticed.
TEST(SoundFormat, TheFieldTreeKeepsTheSettingsButNotTheSource) {
    Sound source = SoundBuilder(BaseBuilder().with_name("loop"))
                       .with_gain(0.3f)
                       .with_looping(true)
                       .with_status(Status::Playing)
                       .with_lowpass_cutoff_hz(500.0f)
                       .with_audio_bus("Ambient")
                       .build_sound();
    FieldVisitor w;
    ASSERT_TRUE(source.visit("Sound", w));
    FieldVisitor r = FieldVisitor::load_text_from_memory(w.save_text_to_string().value()).value();
    Sound read;
    ASSERT_TRUE(read.visit("Sound", r));
    EXPECT_EQ(read.base.name_owned(), "loop");
    EXPECT_EQ(read.gain(), 0.3f);
    EXPECT_TRUE(read.looping());
    EXPECT_EQ(read.status(), Status::Playing);
    EXPECT_EQ(read.lowpass_cutoff_hz(), 500.0f);
    EXPECT_EQ(read.audio_bus(), "Ambient");
    EXPECT_TRUE(read.native().is_none());
    auto region = r.enter_region("Sound");
    ASSERT_TRUE(region);
    EXPECT_TRUE(r.has_region("Base"));
    EXPECT_TRUE(r.has_key("LowpassCutoffHz"));
    // A source handle refers to the pool of one running scene and would mean nothing after
    // loading, so it is not written.
    EXPECT_FALSE(r.has_key("Native"));
}

// The position in the list is part of what is checked. An entry inserted ahead of these two, or a
// changed total, fails here.
TEST(SoundRegistry, RowsNineAndTenAreTheSoundAndTheListener) {
    const auto entries = new_node_constructor_container().entries();
    // The size check stops the test before the fixed indices below could run past the end.
    ASSERT_EQ(entries.size(), 25u);
    EXPECT_EQ(entries[9].first, Sound::type_uuid());
    EXPECT_EQ(entries[10].first, Listener::type_uuid());
    EXPECT_EQ(entries[9].second.variants.at(0).name, "Sound Source");
    const Node n = entries[9].second.variants.at(0).build();
    EXPECT_EQ(n.base().name().view(), "Sound Source");
    EXPECT_NE(n.cast<Sound>(), nullptr);
    EXPECT_EQ(entries[10].second.variants.at(0).build().base().name().view(), "Listener");
}

}  // namespace
}  // namespace quarn::sound
