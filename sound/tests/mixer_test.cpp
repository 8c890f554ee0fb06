/*
 * Renders blocks from small in-memory sources and compares the samples with values worked out by
 * hand. The usual path is to build a `context::State`, spawn a source made by `playing`, call
 * `render`, then look at the frames and at the fields the mixer left in the source. Those fields
 * carry over from block to block, so tests of fades, finished sources and filter tails render
 * several blocks in order. The HRTF tests share one sphere that `game_sphere` reads from disk, and
 * two of them drive `HrtfProcessor` directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "sound/effects/effect.hpp"
#include "sound/tests/mixer_test_support.hpp"

namespace quarn_sound {
namespace mixer_test {

using mixer_support::constant_buffer;
using mixer_support::playing;
using mixer_support::render;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MixerDistance, GainsOfTheDistanceModels) {
    struct Case {
        const char* what;
        DistanceModel model;
        float radius, max_distance, rolloff, distance, gain;
    };
    // Inverse is radius / (radius + rolloff * (distance - radius)), with the distance first held
    // between radius and maximum: 50 m with a maximum of 5 counts as 5 and gives 1/5. Linear is 1
    // - rolloff * (distance - radius) / (maximum - radius): 6 m gives 1 - 4/8 = 0.5, and the steep
    // case 1 - 2 * 7/8 = -0.75 is raised to 0. Exponent is (distance / radius) to the power
    // -rolloff: 4 to the power -2 is 1/16. The radius 0 rows would divide 0 by 0 and must give 1,
    // not NaN.
    const Case cases[] = {
        {"inverse at 3 m", DistanceModel::InverseDistance, 1.0f, 100.0f, 1.0f, 3.0f, 1.0f / 3.0f},
        {"inverse inside the radius", DistanceModel::InverseDistance, 1.0f, 100.0f, 1.0f, 0.5f, 1.0f},
        {"inverse past the maximum", DistanceModel::InverseDistance, 1.0f, 5.0f, 1.0f, 50.0f, 0.2f},
        {"linear at the maximum", DistanceModel::LinearDistance, 2.0f, 10.0f, 1.0f, 10.0f, 0.0f},
        {"linear half way", DistanceModel::LinearDistance, 2.0f, 10.0f, 1.0f, 6.0f, 0.5f},
        {"linear steep, clamped at 0", DistanceModel::LinearDistance, 2.0f, 10.0f, 2.0f, 9.0f, 0.0f},
        {"exponent", DistanceModel::ExponentDistance, 1.0f, 100.0f, 2.0f, 4.0f, 1.0f / 16.0f},
        {"none", DistanceModel::None, 1.0f, 2.0f, 1.0f, 40.0f, 1.0f},
        {"radius 0 at distance 0", DistanceModel::InverseDistance, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"linear radius 0, maximum 0", DistanceModel::LinearDistance, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f},
        {"exponent radius 0", DistanceModel::ExponentDistance, 0.0f, 10.0f, 1.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundSource s;
        s.radius = c.radius;
        s.max_distance = c.max_distance;
        s.rolloff_factor = c.rolloff;
        EXPECT_NEAR(distance_gain(c.model, s, c.distance), c.gain, 1e-6f);
    }
}

TEST(MixerDefaultRenderer, DistanceBlendAndPanTable) {
    struct Case {
        const char* what;
        glm::vec3 position;
        float panning, blend;
        StereoFrame expected;
    };
    // The 0.5 sample times the inverse distance gain at 3 m, which is 1/3.
    const float third = 0.5f / 3.0f;
    // A centred source reaches both ears at full level, and one fully to a side gives 2 to the
    // near ear and 0 to the far one. Half blended, both the distance gain and the pan go half way:
    // the gain is (1 + 1/3) / 2 = 2/3 and the ears get 0.5 and 1.5, so the left hears 0.5 * 2/3 *
    // 0.5 = 1/6 and the right 0.5. `panning` counts only for the 2D part, which is why the fully
    // blended source at the listener stays centred despite its +1.
    const Case cases[] = {
        {"ahead at 3 m", {0.0f, 0.0f, 3.0f}, 0.0f, 1.0f, {third, third}},
        {"2D ignores the distance", {0.0f, 0.0f, 30.0f}, 0.0f, 0.0f, {0.5f, 0.5f}},
        {"2D panned +1 is all left", {0.0f, 0.0f, 30.0f}, 1.0f, 0.0f, {1.0f, 0.0f}},
        {"2D panned -1 is all right", {0.0f, 0.0f, 30.0f}, -1.0f, 0.0f, {0.0f, 1.0f}},
        {"on the right at 3 m", {3.0f, 0.0f, 0.0f}, 0.0f, 1.0f, {0.0f, 2.0f * third}},
        {"at the listener is centred", {0.0f, 0.0f, 0.0f}, 1.0f, 1.0f, {0.5f, 0.5f}},
        {"half blended on the right", {3.0f, 0.0f, 0.0f}, 0.0f, 0.5f, {0.5f * (2.0f / 3.0f) * 0.5f, 0.5f * (2.0f / 3.0f) * 1.5f}},
    };
    const auto buffer = constant_buffer(0.5f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context::State state;
        SoundSource s = playing(buffer);
        s.position = c.position;
        s.panning = c.panning;
        s.spatial_blend = c.blend;
        state.sources.spawn(std::move(s));
        const auto out = render(state);
        // The first frame already has to be at full level: a source's first block does not fade in
        // from silence. The last frame shows that the level then holds.
        for (std::size_t i : {std::size_t(0), out.size() - 1}) {
            EXPECT_NEAR(out[i].first, c.expected.first, 1e-6f);
            EXPECT_NEAR(out[i].second, c.expected.second, 1e-6f);
        }
    }
}

TEST(MixerDefaultRenderer, ListenerBasisTurnsTheEars) {
    context::State state;
    // Turned half round: its right is the world's -x.
    state.listener.basis = glm::mat3(-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f);
    SoundSource s = playing(constant_buffer(0.5f));
    s.position = {-2.0f, 0.0f, 0.0f};
    // The radius equals the distance, so the distance gain is 1 and only the pan is left to see:
    // 0.5 * 2 = 1 in the right ear.
    s.radius = 2.0f;
    state.sources.spawn(std::move(s));
    const auto out = render(state);
    EXPECT_NEAR(out[0].first, 0.0f, 1e-6f);
    EXPECT_NEAR(out[0].second, 1.0f, 1e-6f);
}

TEST(MixerLowPass, CutoffsAtHalfTheRateOrAboveLeaveTheSignalAlone) {
    // A tone at half the rate, which any low-pass below it removes.
    std::vector<float> nyquist(4410);
    for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;
    const auto buffer = sound_test::generic_resource(44'100, 1, nyquist);
    // Just under half the rate the filter barely touches the tone, but it
    // runs; far below it removes the tone.
    enum class Expect { Untouched, Filtered, Removed };
    struct Case {
        float cutoff;
        Expect expect;
    };
    const Case cases[] = {{22'050.0f, Expect::Untouched},
                          {kInf, Expect::Untouched},
                          {30'000.0f, Expect::Untouched},
                          {22'049.0f, Expect::Filtered},
                          {1'000.0f, Expect::Removed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cutoff);
        context::State state;
        SoundSource s = playing(buffer);
        s.spatial_blend = 0.0f;
        s.set_lowpass_cutoff_hz(c.cutoff);
        const auto h = state.sources.spawn(std::move(s));
        const auto out = render(state);
        std::size_t changed = 0;
        // Compared exactly, not within a tolerance: a filter that runs and changes just the last
        // bits has to show up here.
        for (std::size_t i = 0; i < out.size(); ++i) changed += out[i].first != nyquist[i % nyquist.size()];
        if (c.expect == Expect::Untouched) {
            EXPECT_EQ(changed, 0u);
            // The tuned cutoff stays NaN until the filter is first set up, so this proves that it
            // was skipped and did not merely pass the tone through.
            EXPECT_TRUE(std::isnan(state.sources[h].lpf_tuned_cutoff_hz));
            continue;
        }
        EXPECT_GT(changed, out.size() / 2);
        EXPECT_EQ(state.sources[h].lpf_tuned_cutoff_hz, c.cutoff);
        if (c.expect == Expect::Removed) {
            // The first 100 frames are left out because the filter starts from rest and needs some
            // time to settle.
            for (std::size_t i = 100; i < out.size(); ++i) ASSERT_LT(std::abs(out[i].first), 1e-3f) << i;
        }
    }
}

TEST(MixerRamp, GainRaisedFromZeroFadesInOverTheNextBlock) {
    context::State state;
    SoundSource s = playing(constant_buffer(0.5f));
    s.spatial_blend = 0.0f;
    s.gain = 0.0f;
    const auto h = state.sources.spawn(std::move(s));
    // This block is needed for the fade: it leaves 0 behind as the gain the next block starts
    // from.
    for (const StereoFrame& f : render(state)) ASSERT_EQ(f, StereoFrame(0.0f, 0.0f));

    state.sources[h].gain = 1.0f;
    const auto fade = render(state);
    EXPECT_EQ(fade[0], StereoFrame(0.0f, 0.0f));
    // The gain climbs in a straight line from the last block's value: frame i of 2052 plays at i /
    // 2052, so frame 1026 gives 0.25. The new gain is reached only at the start of the following
    // block, which then holds 0.5 throughout.
    for (std::size_t i = 0; i < fade.size(); ++i)
        ASSERT_NEAR(fade[i].first, 0.5f * float(i) / float(fade.size()), 1e-4f) << i;
    for (const StereoFrame& f : render(state)) ASSERT_EQ(f, StereoFrame(0.5f, 0.5f));
}

// A context whose root hears only "Reverb": the source's own bus "Dry" is
// muted.
context::State reverb_only_context() {
    context::State state;
    state.bus_graph.add_bus(AudioBus("Dry", 0.0f), state.bus_graph.root);
    state.bus_graph.add_bus(AudioBus("Reverb"), state.bus_graph.root);
    return state;
}

TEST(MixerRouting, ReverbSendCarriesTheSendLevel) {
    for (const float send : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(send);
        context::State state = reverb_only_context();
        // The send is taken from the source itself and not from its bus, so muting "Dry" removes
        // the direct sound and leaves the send: 0.5 * 0.5 = 0.25 at half send.
        SoundSource s = playing(constant_buffer(0.5f), "Dry");
        s.spatial_blend = 0.0f;
        s.set_reverb_send(send);
        state.sources.spawn(std::move(s));
        const auto out = render(state);
        EXPECT_EQ(out[0], StereoFrame(0.5f * send, 0.5f * send));
    }
}

TEST(MixerRouting, SourceWithoutItsBusIsNotReadAndSendsNothing) {
    context::State state = reverb_only_context();
    // "Dry" is opened again so that a source wrongly falling back to another bus would be heard.
    state.bus_graph.bus(state.bus_graph.find_bus("Dry"))->gain = 1.0f;
    const auto h = state.sources.spawn(playing(constant_buffer(0.5f), "Nowhere"));
    for (int block = 0; block < 2; ++block)
        for (const StereoFrame& f : render(state)) ASSERT_EQ(f, StereoFrame(0.0f, 0.0f));
    const SoundSource& s = state.sources[h];
    // Two blocks have passed and the position is still 0, so the source did not run on silently.
    // The empty send gain shows that its reverb part was not worked out either.
    EXPECT_EQ(s.playback_pos, 0.0);
    EXPECT_FALSE(s.last_aux_left_gain);
}

TEST(MixerRouting, FinishedOneShotsLeaveAtTheNextBlock) {
    context::State state;
    // 100 frames run out well inside the first block of 2052.
    SoundSource s = playing(constant_buffer(0.5f, 100));
    // `playing` turns looping on, and a looping source would never reach its end.
    s.looping = false;
    s.play_once = true;
    const auto h = state.sources.spawn(std::move(s));
    render(state);
    // The source outlives the block in which it stops, so its owner can still read the status. The
    // next render frees it, and from then on the handle is invalid.
    ASSERT_TRUE(state.sources.is_valid_handle(h));
    EXPECT_EQ(state.sources[h].status, source::Status::Stopped);
    render(state);
    EXPECT_FALSE(state.sources.is_valid_handle(h));
}

// One source that would spoil the mix is silenced with one warning; the
// others play on and the program never stops over it.
TEST(MixerFiniteCheck, ASourceThatWouldSpoilTheBusIsSilencedOnceAndTheRestPlaysOn) {
    // A fatal stop becomes an exception here, so it would fail this test instead of ending the
    // whole run.
    quarn::ScopedFatalThrow throwing;
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        std::vector<float> samples;
        glm::vec3 position;
        float spatial_blend;
        std::string_view stage;
    };
    // The NaN sample plays as plain 2D and is caught in the primary stage. The other two have good
    // samples but a position whose distance is no longer finite: squaring the largest float
    // already overflows to infinity. They are caught in the spatial stage.
    const Case cases[] = {
        {"a NaN sample", {0.25f, std::nanf(""), 0.25f}, {1.0f, 2.5f, -3.0f}, 0.0f, "stage primary"},
        {"at the float range", {0.25f}, {kMax, 0.0f, -kMax}, 1.0f, "stage spatial"},
        {"at infinity", {0.25f}, {kInf, 0.0f, 0.0f}, 1.0f, "stage spatial"},
    };
    const auto good = constant_buffer(0.125f);
    context::State alone;
    SoundSource good_alone = playing(good);
    good_alone.spatial_blend = 0.0f;
    alone.sources.spawn(std::move(good_alone));
    std::vector<StereoFrame> want;
    // Only the third block is kept, the same one the mixes below are compared with.
    for (int block = 0; block < 3; ++block) want = render(alone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quarn::log::Capture log;
        context::State state;
        SoundSource bad = playing(sound_test::generic_resource(44'100, 1, c.samples));
        bad.name = std::string("bad, ") + c.what;
        bad.spatial_blend = c.spatial_blend;
        bad.position = c.position;
        const auto h = state.sources.spawn(std::move(bad));
        SoundSource fine = playing(good);
        fine.spatial_blend = 0.0f;
        state.sources.spawn(std::move(fine));
        std::vector<StereoFrame> out;
        for (int block = 0; block < 3; ++block) {
            out = render(state);
            for (const StereoFrame& f : out) ASSERT_TRUE(std::isfinite(f.first) && std::isfinite(f.second));
        }
        // Exact equality: the silenced source adds nothing to the block and the healthy one has
        // not lost its place in the buffer.
        EXPECT_EQ(out, want);
        EXPECT_EQ(state.sources[h].status, source::Status::Stopped);
        EXPECT_EQ(log.count("Silenced sound source 'bad"), 1u);
        EXPECT_EQ(log.count(c.stage), 1u);
        // Started again by its owner, it is silenced again without a line.
        state.sources[h].play();
        for (const StereoFrame& f : render(state)) ASSERT_TRUE(std::isfinite(f.first) && std::isfinite(f.second));
        EXPECT_EQ(state.sources[h].status, source::Status::Stopped);
        EXPECT_EQ(log.count("Silenced sound source 'bad"), 1u);
    }
}

// The sphere datagen writes for the client.
const hrtf::HrirSphere& game_sphere() {
    // Read once and shared by the tests that need it. The path is relative, so they have to run
    // from the directory that holds `data`. If reading fails, the expectation reports it on first
    // use and an empty sphere is kept.
    static const hrtf::HrirSphere sphere = [] {
        std::ifstream in("data/sounds/hrir/IRC_1047_C.bin", std::ios::binary);
        auto s = hrtf::read_sphere(in, kEngineSampleRate);
        EXPECT_TRUE(s) << "run the game_data target";
        return s ? *s : hrtf::HrirSphere{};
    }();
    return sphere;
}

context::State hrtf_context() {
    context::State state;
    state.renderer = HrtfRenderer(HrirResource::new_embedded(HrirSphereResourceData(game_sphere())));
    return state;
}

SoundBufferResource tone_buffer() {
    // One second of tone. The 16 blocks of the sweep below take 32832 of its 44100 frames, so the
    // loop point stays out of the measurement.
    return sound_test::generic_resource(44'100, 1, sound_test::tone(44'100, 1, 44'100));
}

StereoFrame energy(const std::vector<StereoFrame>& block) {
    StereoFrame e{0.0f, 0.0f};
    // The sum of squares for each ear, which compares loudness without regard to sign or phase.
    for (const StereoFrame& f : block) e.first += f.first * f.first, e.second += f.second * f.second;
    return e;
}

TEST(MixerHrtf, SourceOnOneSideIsLouderInThatEar) {
    const auto buffer = tone_buffer();
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        context::State state = hrtf_context();
        SoundSource s = playing(buffer);
        s.position = {2.0f * side, 0.0f, 0.0f};
        state.sources.spawn(std::move(s));
        // The first block starts without any history, so only the second one is measured.
        render(state);
        const auto [left, right] = energy(render(state));
        EXPECT_GT(side > 0 ? right : left, 2.0f * (side > 0 ? left : right));
    }
}

// The largest step between neighbouring output samples.
float largest_step(const std::vector<StereoFrame>& out, StereoFrame& previous) {
    float step = 0.0f;
    for (const StereoFrame& f : out) {
        step = std::max({step, std::abs(f.first - previous.first), std::abs(f.second - previous.second)});
        // `previous` belongs to the caller and survives the call, so a jump at the seam between
        // two blocks is counted too.
        previous = f;
    }
    return step;
}

TEST(MixerHrtf, DirectionSweepMovesWithoutJumps) {
    const auto buffer = tone_buffer();
    auto place = [](context::State& state, float degrees) {
        // 0 degrees is straight ahead on +z and 90 degrees is on the right at +x, always 2 m away.
        const float a = degrees * std::numbers::pi_v<float> / 180.0f;
        (*state.sources.begin()).position = {2.0f * std::sin(a), 0.0f, 2.0f * std::cos(a)};
    };
    // The steepest a still source gets anywhere on the circle.
    float still = 0.0f;
    for (float degrees = 0.0f; degrees < 360.0f; degrees += 45.0f) {
        context::State state = hrtf_context();
        state.sources.spawn(playing(buffer));
        place(state, degrees);
        StereoFrame previous{0.0f, 0.0f};
        render(state);
        still = std::max(still, largest_step(render(state), previous));
    }
    context::State state = hrtf_context();
    state.sources.spawn(playing(buffer));
    StereoFrame previous{0.0f, 0.0f};
    float sweep = 0.0f;
    // The source leaps 45 degrees every block, twice round the circle in 16 blocks. Block 0 only
    // supplies the sample the next one is compared with, because the start from silence is a step
    // of its own.
    for (int block = 0; block < 16; ++block) {
        place(state, 45.0f * float(block));
        const auto out = render(state);
        if (block > 0) sweep = std::max(sweep, largest_step(out, previous));
        else previous = out.back();
    }
    // Switching directions abruptly would add steps of its own at the seams. A fifth above the
    // steepest still source leaves room for the blend between directions.
    EXPECT_LT(sweep, 1.2f * still);
}

TEST(MixerHrtf, SourceAtTheListenerIsSampledStraightAhead) {
    context::State state = hrtf_context();
    SoundSource s = playing(tone_buffer());
    // Starts out pointing right, so the check below can only pass if the mixer writes the vector.
    // At the listener the direction has length 0 and cannot be normalised, so straight ahead takes
    // its place.
    s.prev_sampling_vector = {1.0f, 0.0f, 0.0f};
    const auto h = state.sources.spawn(std::move(s));
    for (const StereoFrame& f : render(state)) ASSERT_TRUE(std::isfinite(f.first) && std::isfinite(f.second));
    EXPECT_EQ(state.sources[h].prev_sampling_vector, glm::vec3(0.0f, 0.0f, 1.0f));
}

TEST(MixerHrtf, WithoutALoadedSphereOnlyThePlainPartPlays) {
    context::State state;
    state.renderer = HrtfRenderer{};
    SoundSource s = playing(constant_buffer(0.5f));
    s.spatial_blend = 0.25f;
    s.position = {0.0f, 0.0f, -3.0f};
    const auto h = state.sources.spawn(std::move(s));
    const auto out = render(state);
    // The plain part keeps its share of 1 - 0.25 without any distance gain: 0.5 * 0.75 = 0.375.
    EXPECT_EQ(out[0], StereoFrame(0.375f, 0.375f));
    // Direction and gain are still recorded without a sphere. The gain is the blend times the
    // inverse distance gain at 3 m, 0.25 * 1/3.
    EXPECT_EQ(state.sources[h].prev_sampling_vector, glm::vec3(0.0f, 0.0f, -1.0f));
    EXPECT_FLOAT_EQ(*state.sources[h].prev_distance_gain, 0.25f / 3.0f);
}

// The response of an impulse late in one block carries into the next,
// silent one through the history; only then is there nothing left.
TEST(MixerHrtf, ImpulseRingsIntoTheNextSilentBlockThenStops) {
    hrtf::HrtfProcessor processor(game_sphere(), kHrtfStepFrames, kHrtfSteps);
    // Both directions and both gains are the same, so nothing moves within the block and the
    // ringing comes from the impulse alone.
    const hrtf::HrtfBlockMotion motion{{1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, 1.0f, 1.0f};
    std::vector<StereoFrame> in(kMixerBlockFrames, {0.0f, 0.0f});
    // In the very last frame, nearly all of the response falls past the end of this block.
    in.back() = {1.0f, 0.0f};
    std::vector<float> history;
    std::vector<StereoFrame> out(kMixerBlockFrames, {0.0f, 0.0f});
    processor.process(in, motion, history, out);
    in.back() = {0.0f, 0.0f};
    std::vector<StereoFrame> ring(kMixerBlockFrames, {0.0f, 0.0f});
    processor.process(in, motion, history, ring);
    EXPECT_GT(energy(ring).first + energy(ring).second, 1e-6f);
    std::vector<StereoFrame> after(kMixerBlockFrames, {0.0f, 0.0f});
    processor.process(in, motion, history, after);
    // Exactly zero, not just small: the history reaches back less than one block, so the impulse
    // has dropped out of it.
    for (const StereoFrame& f : after) ASSERT_EQ(f, StereoFrame(0.0f, 0.0f));
}

// The game's reverb bus (stereo reverb, high- and low-pass) under the root's
// limiter, after a shot: no block carries subnormal values (a hundred cycles
// an operation, and a tail that would ring on at 1e-42 forever), and the
// reverb comes to rest within a minute.
TEST(MixerRouting, ReverbTailFlushesSubnormalsAndComesToRest) {
    context::State state;
    state.bus_graph.bus(state.bus_graph.root)->effects.emplace_back(LimiterEffect{});
    AudioBus reverb("Reverb", 4.5f);
    reverb.effects.emplace_back(StereoReverb{});
    reverb.effects.emplace_back(HighPassFilterEffect(100.0f, 1.0f, 0.5f));
    reverb.effects.emplace_back(LowPassFilterEffect(6000.0f, 1.0f, 0.5f));
    state.bus_graph.add_bus(std::move(reverb), state.bus_graph.root);
    // 2205 frames are 50 ms, so the shot ends early in the second block and what follows is tail.
    SoundSource shot = playing(constant_buffer(0.8f, 2205), "Primary");
    shot.set_looping(false);
    shot.set_reverb_send(1.0f);
    shot.play_once = true;
    state.sources.spawn(std::move(shot));
    // Taken from the graph after the bus was moved in, since the local `reverb` is empty by then.
    // Adding buses or effects later could move the effect and leave this reference dangling.
    const Effect& room = state.bus_graph.bus(state.bus_graph.find_bus("Reverb"))->effects.front();
    render(state);
    // Makes sure the shot reached the reverb; without this, a reverb that was never fed would pass
    // as being at rest.
    ASSERT_FALSE(room.at_rest());
    int blocks = 1;
    // 1300 blocks of 2052 frames at 44100 Hz are about 60.5 seconds. The count starts at 1 for the
    // block rendered above.
    for (; blocks < 1300 && !room.at_rest(); ++blocks) {
        for (const StereoFrame& f : render(state)) {
            ASSERT_NE(std::fpclassify(f.first), FP_SUBNORMAL) << blocks;
            ASSERT_NE(std::fpclassify(f.second), FP_SUBNORMAL) << blocks;
        }
    }
    EXPECT_LT(blocks, 1300);
    EXPECT_EQ(state.sources.alive_count(), 0u);
}

TEST(MixerHrtf, BlocksOtherThan2052FramesAndShortBusesStop) {
    quarn::ScopedFatalThrow throwing;
    context::State state = hrtf_context();
    state.sources.spawn(playing(tone_buffer()));
    try {
        render(state, 2051);
        FAIL() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "HRTF renderer needs blocks of 2052 frames, got 2051");
    }

    hrtf::HrtfProcessor processor(game_sphere(), kHrtfStepFrames, kHrtfSteps);
    const std::vector<StereoFrame> input(kMixerBlockFrames, {0.0f, 0.0f});
    // One frame shorter than the input. The processor has to stop before writing past the end.
    std::vector<StereoFrame> output(kMixerBlockFrames - 1);
    std::vector<float> history;
    const hrtf::HrtfBlockMotion motion{{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 1.0f, 1.0f};
    try {
        processor.process(input, motion, history, output);
        FAIL() << "no stop";
    } catch (const quarn::FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "assertion failed: output.len() >= expected_len");
    }
}

}  // namespace mixer_test
}  // namespace quarn_sound
