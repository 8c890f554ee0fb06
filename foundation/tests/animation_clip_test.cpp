/*
 * These tests play animation clips and compare the resulting pose, clip time or stored form with
 * values worked out by hand or by a plainer route. Most build a clip with the shared helpers, tick
 * it and read the pose back by node and property. Clips from moving_clip run for one second, so a
 * time of 0.5 lies halfway between their two positions. Later tests send clips through reflection,
 * storage and the field walker, two of them starting from the same sample container.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "foundation/animation/clip.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/tests/animation_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace animation_clip_test {

using namespace animation_test;

constexpr ErasedPoolHandle NODE{3, 1};
constexpr float HALF_PI = 1.5707964f;

// A missing position comes back as -999 in each component, so the comparison fails with a readable
// value instead of following a null pointer.
glm::vec3 position_of(const AnimationClip& clip, ErasedPoolHandle node = NODE) {
    const TrackValue* v = clip.pose().find(node, AnimatedProperty::position());
    return v ? std::get<glm::vec3>(*v) : glm::vec3(-999.0f);
}

// q and -q are the same rotation, so the sign of the dot product is dropped. The length still
// counts: a quaternion of length 2 against the identity can give 2 and fails, so the check also
// shows that the sampled value was normalised.
void expect_same_rotation(glm::quat a, glm::quat b) {
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST(AnimationClip, TracksSampleTheirValueKind) {
    ClipTrack quat = ClipTrack::make(TrackValueKind::UnitQuaternion, AnimatedProperty::rotation(), NODE);
    // Unnormalised keys (x, y, z, w) = (0, 0, 0, 2) read as the identity.
    for (int i = 0; i < 4; ++i) quat.curves[i] = curve({{0.0f, i == 3 ? 2.0f : 0.0f}});
    // The glm constructor takes w first, while the curves are stored as x, y, z, w; this is the
    // identity.
    expect_same_rotation(std::get<glm::quat>(*quat.fetch(0.0f)), glm::quat(1, 0, 0, 0));

    // Curves passing through zero together still give a rotation.
    for (int i = 0; i < 4; ++i) quat.curves[i] = curve({{0.0f, 0.0f}});
    // A zero quaternion has no length to divide by, so fetch() has to fall back to the identity; a
    // NaN result would fail the comparison.
    expect_same_rotation(std::get<glm::quat>(*quat.fetch(0.0f)), glm::quat(1, 0, 0, 0));

    auto euler = [](float x, float y, float z) {
        ClipTrack t = ClipTrack::make(TrackValueKind::EulerRotation, AnimatedProperty::rotation(), NODE);
        t.curves[0] = curve({{0.0f, x}});
        t.curves[1] = curve({{0.0f, y}});
        t.curves[2] = curve({{0.0f, z}});
        return std::get<glm::quat>(*t.fetch(0.0f));
    };
    expect_same_rotation(euler(HALF_PI, 0, 0), glm::angleAxis(HALF_PI, glm::vec3(1, 0, 0)));
    // X applies first, then Y, then Z.
    const glm::quat yz = euler(0, HALF_PI, HALF_PI);
    // In a quaternion product the right factor acts first, so this is Y and then Z.
    expect_same_rotation(yz, glm::angleAxis(HALF_PI, glm::vec3(0, 0, 1)) * glm::angleAxis(HALF_PI, glm::vec3(0, 1, 0)));
    // Y turns (1, 0, 0) into (0, 0, -1), and Z leaves that alone, hence z = -1. With Z first the
    // result would be (0, 1, 0) and z would be 0.
    const glm::vec3 turned = yz * glm::vec3(1, 0, 0);
    EXPECT_NEAR(turned.z, -1.0f, 1e-5f);

    ClipTrack real = ClipTrack::make(TrackValueKind::Real, AnimatedProperty::property("w", ValueType::F32), NODE);
    real.curves[0] = curve({{0.0f, 0.0f}, {2.0f, 100.0f}});
    // 0.5 is a quarter of the way from 0 to 2, and a quarter of 100 is 25.
    EXPECT_FLOAT_EQ(std::get<float>(*real.fetch(0.5f)), 25.0f);

    // Curves that do not fit the kind give nothing.
    real.curves.push_back(KeyCurve());
    EXPECT_FALSE(real.fetch(0.0f).has_value());
}

TEST(AnimationClip, PoseHoldsEnabledTracksByNodeAndBinding) {
    const ErasedPoolHandle other{4, 2};
    AnimationClip clip = moving_clip("walk", NODE, glm::vec3(0), glm::vec3(2, 0, 0));
    clip.add_track(rotation_track(other, glm::angleAxis(1.0f, glm::vec3(0, 1, 0))));
    ClipTrack off = position_track(other, glm::vec3(5), glm::vec3(5));
    off.enabled = false;
    clip.add_track(off);

    // A quarter of the way from 0 to 2 gives x = 0.5; the second tick below brings it to 1.
    clip.tick(0.25f);
    EXPECT_EQ(position_of(clip), glm::vec3(0.5f, 0, 0));
    // The second node is there for its rotation only, as its position track is disabled.
    ASSERT_EQ(clip.pose().nodes().size(), 2u);
    EXPECT_NE(clip.pose().find(other, AnimatedProperty::rotation()), nullptr);
    EXPECT_EQ(clip.pose().find(other, AnimatedProperty::position()), nullptr);

    // A node whose last enabled track goes off leaves the pose.
    clip.tracks_mut()[1].enabled = false;
    clip.tick(0.25f);
    EXPECT_EQ(clip.pose().find(other), nullptr);
    EXPECT_EQ(position_of(clip), glm::vec3(1.0f, 0, 0));
}

// Every float of a sampled value, as bits: NaN or -0 must match too.
std::vector<std::uint32_t> value_bits(const TrackValue& value) {
    std::vector<std::uint32_t> bits;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // A float has no length() or components, so it needs its own branch; vectors and
            // quaternions go through the loop.
            if constexpr (std::is_same_v<V, float>) bits.push_back(std::bit_cast<std::uint32_t>(v));
            else
                for (int i = 0; i < V::length(); ++i) bits.push_back(std::bit_cast<std::uint32_t>(v[i]));
        },
        value);
    return bits;
}

// The pose as each enabled track samples on its own at the clip's time.
AnimationPose plain_pose(const AnimationClip& clip) {
    // Tracks are set in list order, so of two tracks with the same target and property the later
    // one decides. A track whose fetch gives nothing leaves the pose as it was.
    AnimationPose pose;
    for (const ClipTrack& t : clip.tracks())
        if (t.enabled)
            if (auto v = t.fetch(clip.time_position())) pose.set(t.target, t.property, *v);
    return pose;
}

// The order of nodes and of values must match as well, since both are compared by index. Sizes are
// asserted first to keep the indexing in range. A failed assert leaves only this helper, so the
// caller's loops go on, and the round number tells where it happened.
void expect_same_bits(const AnimationPose& plain, const AnimationPose& sampled, int round) {
    ASSERT_EQ(plain.nodes().size(), sampled.nodes().size()) << "round " << round;
    for (std::size_t i = 0; i < plain.nodes().size(); ++i) {
        const NodePose& a = plain.nodes()[i];
        const NodePose& b = sampled.nodes()[i];
        ASSERT_EQ(a.node, b.node) << "round " << round;
        ASSERT_EQ(a.values.size(), b.values.size()) << "round " << round;
        for (std::size_t j = 0; j < a.values.size(); ++j) {
            ASSERT_EQ(a.values[j].binding, b.values[j].binding) << "round " << round;
            ASSERT_EQ(value_bits(a.values[j].value), value_bits(b.values[j].value)) << "round " << round;
        }
    }
}

// Random clips of every value and key kind (empty, one-key and one-value
// curves, keys sharing a place, curves that do not fit their kind) played
// at random speeds: the clip's pose has the bits of sampling each track on
// its own.
TEST(AnimationClip, SampledPoseHasTheBitsOfEachTrackSampledAlone) {
    // The fixed seed repeats the same clips from run to run. The distributions may differ between
    // standard libraries, so a failing round need not be the same one elsewhere.
    std::mt19937 rng(20261220);
    // Gives 0 to n - 1, as both ends of the distribution are included; pick(n) == 0 is thus true
    // about once in n.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const AnimatedProperty bindings[] = {AnimatedProperty::position(), AnimatedProperty::scale(),
                                         AnimatedProperty::rotation(),
                                         AnimatedProperty::property("w", ValueType::F32)};
    for (int round = 0; round < 80; ++round) {
        AnimationClip clip;
        const int tracks = 1 + pick(24);
        for (int t = 0; t < tracks; ++t) {
            // The cast relies on the value kinds being numbered 0 to 5; a kind added after them is
            // not covered until this count grows.
            const auto kind = TrackValueKind(pick(6));
            // The binding is drawn independently of the kind, and there are only six nodes with
            // four bindings each. With up to 24 tracks, several often write the same place in the
            // pose.
            ClipTrack track = ClipTrack::make(kind, bindings[pick(4)], ErasedPoolHandle{std::uint32_t(1 + pick(6)), 1});
            for (KeyCurve& c : track.curves) {
                std::vector<CurveKeyframe> keys;
                float at = real(-0.5f, 0.5f);
                // Some curves hold one value throughout, signed zeros too.
                const float held[] = {0.0f, -0.0f, 0.25f, real(-2.0f, 2.0f)};
                // Values 0 to 3 pick an entry of held for the whole curve, and 4 to 7 give each
                // key its own value, so about half of the curves hold one value.
                const int hold = pick(8);
                // Makes 0 to 6 keys, so empty and one-key curves turn up regularly.
                for (int k = pick(7); k > 0; --k) {
                    // Constant, linear and cubic each come up about a third of the time: one in
                    // three first, then half of the rest.
                    CurveKeyKind key_kind = pick(3) == 0   ? CurveKeyKind::constant()
                                            : pick(2) == 0 ? CurveKeyKind::linear()
                                                           : CurveKeyKind::cubic(real(-3.0f, 3.0f), real(-3.0f, 3.0f));
                    // Turns about half of the cubic keys on held curves into linear ones, so
                    // equal-valued curves occur both with and without cubic keys.
                    if (hold < 4 && key_kind.type == CurveKeyKind::Type::Cubic && pick(2) == 0) key_kind = CurveKeyKind::linear();
                    keys.push_back(CurveKeyframe::make(at, hold < 4 ? held[hold] : real(-2.0f, 2.0f), key_kind));
                    // About one key in five does not advance the place, so the next key lands on
                    // the same spot.
                    if (pick(5) != 0) at += real(0.0f, 0.6f);
                }
                c.set_keys(std::move(keys));
            }
            // A track that lost a curve no longer fits its kind and must add nothing to the pose.
            if (pick(10) == 0) track.curves.pop_back();
            track.enabled = pick(8) != 0;
            clip.add_track(std::move(track));
        }
        // The slice ends 0.2 after the last key, so times beyond the end of every curve are
        // sampled too.
        clip.set_time_slice({0.0f, clip.tracks_length() + 0.2f});
        clip.set_looped(pick(2) == 0);
        // A negative speed plays the clip backwards.
        clip.set_speed(real(-1.5f, 1.5f));
        for (int tick = 0; tick < 30; ++tick) {
            clip.tick(real(0.0f, 0.2f));
            // Compared after every tick, because the clip moves on from its earlier samples while
            // plain_pose() starts afresh each time.
            expect_same_bits(plain_pose(clip), clip.pose(), round);
        }
    }
}

// Edits made through the clip's mutable accesses show in the next pose.
TEST(AnimationClip, EditsToTheTracksShowInTheNextSample) {
    // Each edit is a lambda without captures, so it fits a plain function pointer. The expected
    // position is the one at time 0.5, where the unedited clip stands at (1, 0, 0).
    struct Case {
        const char* what;
        void (*edit)(AnimationClip&);
        glm::vec3 expected;
    };
    const Case cases[] = {
        {"keys replaced",
         [](AnimationClip& c) { c.tracks_mut()[0].curves[0] = curve({{0.0f, 4.0f}, {1.0f, 4.0f}}); },
         {4.0f, 0.0f, 0.0f}},
        {"key added in place",
         [](AnimationClip& c) { c.tracks_mut()[0].curves[1].add_key(CurveKeyframe::make(0.5f, 3.0f, CurveKeyKind::constant())); },
         {1.0f, 3.0f, 0.0f}},
        {"key kind changed",
         [](AnimationClip& c) {
             // This is a copy of the keys, so nothing in the clip changes until set_keys() puts
             // them back. With a constant first key, x stays at 0 up to the second key instead of
             // reaching 1.
             auto keys = c.tracks()[0].curves[0].keys();
             keys[0].kind = CurveKeyKind::constant();
             c.tracks_mut()[0].curves[0].set_keys(std::move(keys));
         },
         {0.0f, 0.0f, 0.0f}},
        {"track replaced", [](AnimationClip& c) { c.tracks_mut()[0] = position_track(NODE, glm::vec3(7), glm::vec3(7)); },
         {7.0f, 7.0f, 7.0f}},
        {"track of the same binding added",
         [](AnimationClip& c) { c.add_track(position_track(NODE, glm::vec3(-1), glm::vec3(-1))); },
         {-1.0f, -1.0f, -1.0f}},
        {"curves emptied",
         [](AnimationClip& c) {
             // An empty curve samples as 0, so the track still gives a position; a missing one
             // would read as -999.
             for (KeyCurve& k : c.tracks_mut()[0].curves) k.clear();
         },
         {0.0f, 0.0f, 0.0f}},
        {"read from the field tree",
         [](AnimationClip& c) {
             AnimationClip other = moving_clip("walk", NODE, glm::vec3(0, 0, 2), glm::vec3(0, 0, 2));
             // This route replaces the tracks without calling tracks_mut(), and the new ones must
             // show all the same. The assert leaves only the lambda.
             ASSERT_TRUE(reflect_set(c, "tracks", std::any(other.tracks())).has_value());
         },
         {0.0f, 0.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimationClip clip = moving_clip("walk", NODE, glm::vec3(0), glm::vec3(2, 0, 0));
        // The clip has to be sampled once before the edit, so that anything it kept from that
        // sample would show up as a stale value afterwards.
        clip.tick(0.5f);
        ASSERT_EQ(position_of(clip), glm::vec3(1, 0, 0));
        c.edit(clip);
        // A step of zero samples again without moving the time.
        clip.tick(0.0f);
        EXPECT_EQ(position_of(clip), c.expected);
        // A copy samples its own tracks, made before or after an edit.
        AnimationClip copy = clip;
        // The last track is replaced because in one case two tracks bind the same position and the
        // later one wins.
        copy.tracks_mut().back() = position_track(NODE, glm::vec3(9), glm::vec3(9));
        copy.tick(0.0f);
        // The original is sampled after the copy was edited, so tracks shared between the two
        // would make it read 9.
        clip.tick(0.0f);
        EXPECT_EQ(position_of(copy), glm::vec3(9));
        EXPECT_EQ(position_of(clip), c.expected);
    }
}

TEST(AnimationClip, PositionTrackMovesItsTarget) {
    RecordingGraph graph;
    // Creates the node's entry in the graph before a pose is applied to it.
    graph.nodes[NODE];
    AnimationClip clip = moving_clip("slide", NODE, glm::vec3(0), glm::vec3(2, 0, -2));
    clip.set_looped(false);
    // Each tick of 0.25 moves x by 0.5. The fourth reaches the end, and the fifth stays there
    // because looping is off.
    for (float expected : {0.5f, 1.0f, 1.5f, 2.0f, 2.0f}) {
        clip.tick(0.25f);
        apply_pose(clip.pose(), graph);
        EXPECT_EQ(graph.nodes[NODE].position, glm::vec3(expected, 0, -expected));
    }
}

TEST(AnimationClip, TickFollowsSpeedLoopingAndSlice) {
    struct Case {
        const char* what;
        TimeSlice slice;
        bool looped;
        float speed, start, dt;
        int ticks;
        float expected;
        bool ended;
    };
    // Five steps of 0.25 reach 1.25, which wraps to 0.25. Backwards, 0.25 - 0.5 = -0.25 wraps to
    // 0.75. In the slice from 0.5 to 2, 1.5 + 1 = 2.5 is 0.5 past the end and lands at 1. Only
    // clips that do not loop count as ended, at the start as well as at the end.
    for (const Case& c : {
             Case{"looped wraps past the end", {0.0f, 1.0f}, true, 1.0f, 0.0f, 0.25f, 5, 0.25f, false},
             Case{"not looped stops at the end", {0.0f, 1.0f}, false, 1.0f, 0.0f, 0.25f, 5, 1.0f, true},
             Case{"speed scales the step", {0.0f, 1.0f}, false, 2.0f, 0.0f, 0.125f, 2, 0.5f, false},
             Case{"backwards looped wraps to the end", {0.0f, 1.0f}, true, -1.0f, 0.25f, 0.5f, 1, 0.75f, false},
             Case{"backwards not looped stops at the start", {0.0f, 1.0f}, false, -1.0f, 0.25f, 0.5f, 1, 0.0f, true},
             Case{"slice bounds a looped clip", {0.5f, 2.0f}, true, 1.0f, 1.5f, 1.0f, 1, 1.0f, false},
             Case{"one large step wraps by whole lengths", {0.0f, 1.0f}, true, 1.0f, 0.0f, 10.25f, 1, 0.25f, false},
             Case{"zero speed stands still", {0.0f, 1.0f}, false, 0.0f, 0.5f, 0.3f, 3, 0.5f, false},
         }) {
        AnimationClip clip = moving_clip("c", NODE, glm::vec3(0), glm::vec3(4, 0, 0));
        clip.set_looped(c.looped);
        // The slice and the looping are set before the start time, which is fitted to them: 1.5
        // would not survive the clip's own one-second slice.
        clip.set_time_slice(c.slice);
        clip.set_speed(c.speed);
        clip.set_time_position(c.start);
        for (int i = 0; i < c.ticks; ++i) clip.tick(c.dt);
        EXPECT_NEAR(clip.time_position(), c.expected, 1e-5f) << c.what;
        EXPECT_EQ(clip.has_ended(), c.ended) << c.what;
        // x runs from 0 to 4 in one second, so a time of 0.75 gives 3; past the last key it would
        // stay at 4.
        EXPECT_NEAR(position_of(clip).x, std::min(4.0f * c.expected, 4.0f), 1e-4f) << c.what;
    }

    AnimationClip clip = moving_clip("c", NODE, glm::vec3(0), glm::vec3(4, 0, 0));
    clip.set_time_position(0.5f);
    clip.tick(std::numeric_limits<float>::quiet_NaN());
    clip.tick(std::numeric_limits<float>::infinity());
    // Steps that are not finite are ignored; once in the time, a NaN would survive every later
    // addition.
    EXPECT_FLOAT_EQ(clip.time_position(), 0.5f);
}

TEST(AnimationClip, SettingTheTimeBringsItIntoTheSlice) {
    struct Case {
        TimeSlice slice;
        bool looped;
        float time, expected;
    };
    // Looped times wrap by the slice length of 1.5: 0 becomes 1.5, and 3.75 - 2 * 1.5 gives 0.75.
    // The end itself, 2, is kept and not wrapped to the start. Without looping the time is
    // clamped. An empty slice has no length to wrap by and gives its start.
    for (const Case& c : {
             Case{{0.5f, 2.0f}, true, 1.25f, 1.25f},
             Case{{0.5f, 2.0f}, true, 0.0f, 1.5f},
             Case{{0.5f, 2.0f}, true, 2.0f, 2.0f},
             Case{{0.5f, 2.0f}, true, 3.75f, 0.75f},
             Case{{0.5f, 2.0f}, false, 0.0f, 0.5f},
             Case{{0.5f, 2.0f}, false, 9.0f, 2.0f},
             Case{{0.0f, 0.0f}, true, 0.7f, 0.0f},
             Case{{0.0f, 0.0f}, false, 0.7f, 0.0f},
         }) {
        AnimationClip clip;
        clip.set_looped(c.looped);
        clip.set_time_slice(c.slice);
        clip.set_time_position(c.time);
        EXPECT_FLOAT_EQ(clip.time_position(), c.expected)
            << "[" << c.slice.start << ", " << c.slice.end << "] looped " << c.looped << " time " << c.time;
    }

    AnimationClip clip;
    clip.set_time_slice({0.0f, 1.0f});
    clip.set_time_position(0.25f);
    clip.set_time_position(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(clip.time_position(), 0.25f);
    // A narrower slice takes the time with it.
    clip.set_looped(false);
    // The time was 0.25, below the new start, so it is clamped up to 0.5.
    clip.set_time_slice({0.5f, 0.75f});
    EXPECT_FLOAT_EQ(clip.time_position(), 0.5f);
}

TEST(AnimationClip, InvalidSliceOrSpeedStops) {
    // While this object lives, a fatal stop throws FatalError, so the test can look at it instead
    // of ending the process.
    ScopedFatalThrow throws;
    AnimationClip clip;
    EXPECT_THROW(
        {
            try {
                clip.set_time_slice({2.0f, 1.0f});
            } catch (const FatalError& e) {
                EXPECT_STREQ(e.what(),
                             "AnimationClip::set_time_slice: start must not exceed end and both must be finite, got [2, 1]");
                // The text is checked here, and the exception is thrown on so that EXPECT_THROW
                // still sees it.
                throw;
            }
        },
        FatalError);
    EXPECT_THROW(clip.set_speed(std::numeric_limits<float>::infinity()), FatalError);
    // The refused call must leave the slice as it was, here the empty default.
    EXPECT_EQ(clip.time_slice(), (TimeSlice{0.0f, 0.0f}));
}

TEST(AnimationClip, ReflectionSettersKeepTheRules) {
    AnimationClip clip = moving_clip("c", NODE, glm::vec3(0), glm::vec3(1));
    clip.set_looped(false);
    ASSERT_TRUE(reflect_set(clip, "time_position", std::any(5.0f)));
    // 5 was clamped to the end of the one-second slice, which shows that reflect_set goes through
    // the setter's rule and does not just write the field.
    EXPECT_FLOAT_EQ(clip.time_position(), 1.0f);
    ASSERT_TRUE(reflect_set(clip, "name", std::any(std::string("run"))));
    EXPECT_EQ(clip.name(), "run");
}

// Gives the clips settings away from the usual ones, such as a negative speed, a narrowed slice
// and a disabled track with cubic keys, so that a field lost in storage shows up in the
// comparison.
AnimationContainer sample_container() {
    AnimationContainer c;
    AnimationClip walk = moving_clip("walk", NODE, glm::vec3(0), glm::vec3(1, 2, 3));
    walk.add_track(rotation_track({7, 3}, glm::angleAxis(0.5f, glm::vec3(0, 0, 1))));
    ClipTrack weight = ClipTrack::make(TrackValueKind::Real, AnimatedProperty::property("blend_shapes[2].weight", ValueType::F32), NODE);
    weight.curves[0] = curve({{0.0f, 0.0f}, {1.0f, 100.0f}}, CurveKeyKind::cubic(1.0f, -2.0f));
    weight.enabled = false;
    walk.add_track(weight);
    walk.set_time_slice({0.25f, 0.75f});
    walk.set_speed(-1.5f);
    walk.set_looped(false);
    // Set after the slice, and inside it, so the value is kept as given.
    walk.set_time_position(0.5f);
    // This clip only opens a hole: it is removed after walk has taken the next slot, so the pool's
    // handling of freed slots is tested as well.
    auto removed = c.add(still_clip("gone", NODE, glm::vec3(0)));
    c.add(std::move(walk));
    c.remove(removed);
    AnimationClip idle = still_clip("idle", {9, 9}, glm::vec3(1));
    idle.set_enabled(false);
    c.add(std::move(idle));
    return c;
}

TEST(AnimationClip, ContainerRoundTripsThroughTheFieldTree) {
    AnimationContainer original = sample_container();
    for (bool text : {false, true}) {
        FieldVisitor w;
        // The same visit_field call writes when given a fresh visitor and reads when given a
        // loaded one.
        ASSERT_TRUE(visit_field(w, "Animations", original));
        // Starts as an error, so that the assert below passes only if one of the two loads
        // succeeded.
        std::expected<FieldVisitor, FieldVisitError> r = std::unexpected(FieldVisitError::custom(""));
        if (text) r = FieldVisitor::load_text_from_memory(*w.save_text_to_string());
        else r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
        ASSERT_TRUE(r);
        AnimationContainer read;
        ASSERT_TRUE(visit_field(*r, "Animations", read));
        EXPECT_TRUE(read == original) << (text ? "text" : "binary");
        // Handles survive: the slot freed before stays free.
        EXPECT_EQ(read.alive_count(), 2u);
        // The next clip added to either container would get the same handle.
        EXPECT_EQ(read.pool().next_free_handle(), original.pool().next_free_handle());
    }
}

TEST(AnimationClip, BadStoredClipsAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(AnimationClip&);
    };
    // The slice and speed are written straight into the fields, because their setters would stop
    // the program on such values.
    for (const Case& c : {
             Case{"slice start after end",
                  [](AnimationClip& clip) { *reflect_field_mut<TimeSlice>(clip, "time_slice") = {2.0f, 1.0f}; }},
             Case{"speed not finite",
                  [](AnimationClip& clip) { *reflect_field_mut<float>(clip, "speed") = std::numeric_limits<float>::quiet_NaN(); }},
             Case{"curve count not fitting the kind", [](AnimationClip& clip) { clip.tracks_mut()[0].curves.pop_back(); }},
         }) {
        AnimationClip clip = moving_clip("bad", NODE, glm::vec3(0), glm::vec3(1));
        c.spoil(clip);
        FieldVisitor w;
        ASSERT_TRUE(visit_field(w, "Clip", clip));
        auto r = FieldVisitor::load_from_memory(*w.save_binary_to_memory());
        // The stored data itself loads; the refusal has to come from reading it into a clip.
        ASSERT_TRUE(r);
        AnimationClip read;
        auto result = visit_field(*r, "Clip", read);
        EXPECT_FALSE(result) << c.what;
    }
}

TEST(AnimationClip, WalksReachTrackTargetsForRemapping) {
    AnimationContainer c = sample_container();
    // Track targets are scene nodes: copies of a scene rewrite them.
    struct Remap final : FieldWalker {
        void on_handle(ErasedPoolHandle& h, const std::type_info& type) override {
            // Only handles to scene nodes are shifted, and empty ones stay empty. The generation
            // is left alone, so {3, 1} becomes {103, 1}.
            if (type == typeid(PoolHandle<Node>) && h.is_some()) h.index += 100;
        }
    } remap;
    walk_fields(c, remap);
    // Collected in slot order and then track order. The disabled weight track is listed too, as
    // its target must be rewritten like the others.
    std::vector<ErasedPoolHandle> targets;
    for (auto [h, clip] : c.pairs())
        for (const ClipTrack& t : clip.tracks()) targets.push_back(t.target);
    // The idle clip took the freed first slot.
    EXPECT_EQ(targets, (std::vector<ErasedPoolHandle>{{109, 9}, {103, 1}, {107, 3}, {103, 1}}));
}

}  // namespace
}  // namespace quarn
