/*
 * Checks that animation values reach scene nodes and that the two animation node types keep their
 * data. The tests that run a graph share a rig: a clip is bound to a node by handle, goes into a
 * player's container, and a graph update advances it and writes the result into the node's local
 * transform. A blending state machine can take over that player and apply a blend of its clips
 * instead. The pose tests work without a graph: they connect nodes to channels held by the test,
 * clear flags and queued reports, apply values, then count what arrives. Property-path tests write
 * reflected fields by textual path, directly and through a clip track.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <any>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/scene/animation/animation_player.hpp"
#include "engine/scene/animation/blending_state_machine.hpp"
#include "engine/scene/animation/node_pose.hpp"
#include "engine/scene/animation/property_path.hpp"
#include "engine/scene/graph/graph.hpp"
#include "engine/scene/node_constructor.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/log/log.hpp"
#include "foundation/sync/channel.hpp"

namespace quarn {
namespace animation_node_test {

// BadTargetsAreSkipped counts log records by this text, so a change to the logged wording breaks
// that test.
constexpr std::string_view RETARGET_ERROR =
    "Invalid node handle found for animation pose, most likely it means that animation retargeting failed!";

// Pairs are (time, value). Every key is linear, so a value between two keys follows by proportion:
// {0, 0} and {2, 2} give 0.5 at time 0.5.
KeyCurve linear(std::vector<std::pair<float, float>> keys) {
    KeyCurve c;
    for (auto [t, v] : keys) c.add_key(CurveKeyframe::make(t, v, CurveKeyKind::linear()));
    return c;
}

// A looped two-second clip moving the node's x from `from` to `to`.
AnimationClip moving_x(PoolHandle<Node> node, float from, float to, std::string name = "move") {
    AnimationClip clip;
    clip.set_name(std::move(name));
    // The track holds only a handle to its target, so a test can remove the node after the clip is
    // built and see what playback does with it.
    ClipTrack track = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::position(), node.erased());
    // One curve per axis. The single key at 0 on y and z holds them at zero, so tests can compare
    // the whole vector and not just x.
    track.curves[0] = linear({{0.0f, from}, {2.0f, to}});
    track.curves[1] = linear({{0.0f, 0.0f}});
    track.curves[2] = linear({{0.0f, 0.0f}});
    clip.add_track(std::move(track));
    // The slice spans both x keys; a shorter one would cut the movement off before `to` is
    // reached.
    clip.set_time_slice({0.0f, 2.0f});
    return clip;
}

// Declaration order matters: the initializer of `bone` builds into `graph`, so `graph` has to be
// constructed first.
struct Rig {
    Graph graph = Graph::with_root(PivotBuilder(BaseBuilder().with_name("Root")).build_node());
    PoolHandle<Node> bone = PivotBuilder(BaseBuilder().with_name("Bone")).build(graph);

    // The container is moved into the player. Clip handles obtained from it earlier still work,
    // but on the player's container, which tests reach through player().
    PoolHandle<Node> add_player(AnimationContainer animations) {
        return AnimationPlayerBuilder(BaseBuilder().with_name("Player")).with_animations(std::move(animations)).build(graph);
    }
    // The handle must name an AnimationPlayer, because the result of the cast is dereferenced
    // directly.
    AnimationPlayer& player(PoolHandle<Node> h) { return *graph[h].cast<AnimationPlayer>(); }
    // Reads the local position, which playback writes within the tick. The global position lags
    // one update behind and would give the previous value.
    glm::vec3 bone_position() const { return *graph[bone].base().local_transform().position(); }
    void tick(float dt) { graph.update({1.0f, 1.0f}, dt, GraphUpdateSwitches{}); }
};

// The clip covers 2 units in 2 seconds, so x equals the elapsed time: 0.5 after the first tick,
// 1.0 after the second and 1.5 after the later one.
TEST(AnimationPlayerNode, PlaysEnabledClipsIntoTheirNodes) {
    Rig rig;
    AnimationContainer animations;
    auto move = animations.add(moving_x(rig.bone, 0.0f, 2.0f));
    auto player = rig.add_player(std::move(animations));

    rig.tick(0.5f);
    EXPECT_EQ(glm::vec3(0.5f, 0, 0), rig.bone_position());
    rig.tick(0.5f);
    EXPECT_EQ(glm::vec3(1.0f, 0, 0), rig.bone_position());
    // The next update carries the new local position into the global one.
    rig.tick(0.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.graph[rig.bone].base().global_position().x);
    // Playback is not an edit: the container still follows its model.
    rig.player(player).animations.mark_unmodified();
    // The flag is cleared first, so if it is set after this tick, playback itself must have set
    // it. The tick also brings x to 1.5, the value expected to stay once the player is switched
    // off.
    rig.tick(0.5f);
    EXPECT_FALSE(rig.player(player).animations.is_modified());

    // Switched off: nothing moves and no time passes.
    rig.player(player).auto_apply = false;
    // Taken after switching off, so the comparison covers exactly the one tick that must not
    // advance the clip.
    const float time = rig.player(player).animations->get(move).time_position();
    rig.tick(0.5f);
    EXPECT_EQ(time, rig.player(player).animations->get(move).time_position());
    EXPECT_EQ(glm::vec3(1.5f, 0, 0), rig.bone_position());
}

// Both clips hold a constant, so the bone's x tells which clip wrote last: 10 for the first, 20
// for the second. Clips are applied in the order they were added, and the later one overwrites the
// earlier.
TEST(AnimationPlayerNode, DisabledClipsRestAndLaterClipsWin) {
    Rig rig;
    AnimationContainer animations;
    auto first = animations.add(moving_x(rig.bone, 10.0f, 10.0f, "first"));
    auto second = animations.add(moving_x(rig.bone, 20.0f, 20.0f, "second"));
    auto player = rig.add_player(std::move(animations));

    rig.tick(0.25f);
    EXPECT_EQ(20.0f, rig.bone_position().x);

    AnimationContainer& clips = rig.player(player).animations.get_mut_silent();
    clips.get(second).set_enabled(false);
    rig.tick(0.25f);
    EXPECT_EQ(10.0f, rig.bone_position().x);
    // The disabled clip keeps the 0.25 it had reached in the first tick; it is neither advanced
    // nor rewound. The enabled one has run through both ticks, 0.25 + 0.25.
    EXPECT_EQ(0.25f, clips.get(second).time_position());
    EXPECT_EQ(0.5f, clips.get(first).time_position());
}

// Two kinds of bad target behave differently: a handle whose node was removed is passed over
// without a log record, while a handle that was never bound is reported as an error.
TEST(AnimationPlayerNode, BadTargetsAreSkipped) {
    Rig rig;
    const PoolHandle<Node> doomed = PivotBuilder(BaseBuilder().with_name("Doomed")).build(rig.graph);
    AnimationContainer animations;
    animations.add(moving_x(doomed, 1.0f, 1.0f, "removed target"));
    animations.add(moving_x(rig.bone, 3.0f, 3.0f, "good"));
    rig.add_player(std::move(animations));
    // Removed only after the clip was handed over, so the track holds a handle that was once valid
    // and is now stale.
    rig.graph.remove_node(doomed);

    {
        log::Capture capture;
        rig.tick(0.1f);
        EXPECT_EQ(0u, capture.records().size()) << "a removed node is skipped silently";
    }
    // The good clip sits behind the bad one in the same container, so this shows that a missing
    // target does not stop the clips after it.
    EXPECT_EQ(3.0f, rig.bone_position().x);

    // This second player runs beside the first, whose removed target still adds nothing to the
    // log. The two errors counted below are therefore one per tick from the unbound track.
    AnimationContainer with_none;
    with_none.add(moving_x(PoolHandle<Node>::none(), 1.0f, 1.0f, "unbound"));
    rig.add_player(std::move(with_none));
    log::Capture capture;
    rig.tick(0.1f);
    rig.tick(0.1f);
    EXPECT_EQ(2u, capture.count(RETARGET_ERROR));
}

// The node side of pose application, on a node connected to a channel of
// our own so that its reports can be counted.
class AnimationNodePoseTarget : public ::testing::Test {
protected:
    // The receivers are optionals because the channels come into being here, after the fixture's
    // members are constructed.
    void SetUp() override {
        auto [tx, rx] = channel<NodeMessage>();
        receiver.emplace(std::move(rx));
        auto [stx, srx] = channel<NodeScriptMessage>();
        script_receiver.emplace(std::move(srx));
        node.base_mut().on_connected_to_graph({4, 1}, tx, stx);
        // Connecting queues reports of its own. Dropping them lets every later count start from
        // zero.
        drain();
    }

    // Empties the channel and returns how many reports were in it, so a second call straight
    // afterwards gives 0. Calling it between steps separates their reports.
    std::size_t drain() {
        std::size_t n = 0;
        while (receiver->try_recv()) ++n;
        return n;
    }
    // Taking this reference sends a transform report even if nothing is then changed. Use
    // node.base().local_transform() to look at the state without disturbing the count.
    Transform& transform() { return node.base_mut().local_transform_mut(); }
    // Clean transform and value flags, as after an update and a sync.
    void settle() {
        Transform& t = transform();
        (void)t.matrix();
        // Modified and needs-sync are separate flags, so both have to be cleared before a test can
        // expect flags() to be zero.
        mark_inheritables_unmodified(t);
        for_each_inheritable(t, [](InheritableFlags& f, const std::type_info&) { f.clear_needs_sync(); });
        // Must come last: fetching the mutable transform at the top has queued a report that does
        // not belong to the step under test.
        drain();
    }
    void apply(AnimatedProperty binding, TrackValue value) {
        const BoundValue bv{std::move(binding), value};
        // The span views a local value, so it is good only for the duration of this call.
        apply_bound_values(std::span(&bv, 1), node);
    }

    // The equal-value cases repeat this start state: position (1, 2, 3), the default scale of 1,
    // and a rotation of four halves, which has unit length since 4 * 0.25 = 1.
    Node node = PivotBuilder(BaseBuilder()
                                 .with_local_transform(TransformBuilder()
                                                           .with_local_position({1, 2, 3})
                                                           .with_local_rotation(glm::quat(0.5f, 0.5f, 0.5f, 0.5f))
                                                           .build()))
                    .build_node();
    std::optional<Receiver<NodeMessage>> receiver;
    // Not read by these tests. It is held so that the receiving end of the script channel lives as
    // long as the node that was given the sender.
    std::optional<Receiver<NodeScriptMessage>> script_receiver;
};

TEST_F(AnimationNodePoseTarget, EqualValuesOnACleanTransformNeitherReportNorChange) {
    struct Case {
        const char* name;
        AnimatedProperty binding;
        TrackValue value;
    };
    // The first three repeat the node's own values. The last negates every component, which for a
    // quaternion is the same rotation, so it must count as equal although no component matches.
    const std::vector<Case> cases = {
        {"same position", AnimatedProperty::position(), glm::vec3(1, 2, 3)},
        {"same scale", AnimatedProperty::scale(), glm::vec3(1, 1, 1)},
        {"same rotation", AnimatedProperty::rotation(), glm::quat(0.5f, 0.5f, 0.5f, 0.5f)},
        {"negated rotation", AnimatedProperty::rotation(), glm::quat(-0.5f, -0.5f, -0.5f, -0.5f)},
    };
    for (const Case& c : cases) {
        settle();
        // settle() makes no call for this mark, so it is cleared by hand; otherwise the check
        // below could find it set by something other than the apply.
        node.base().set_global_transform_stale(false);
        apply(c.binding, c.value);
        EXPECT_EQ(0u, drain()) << c.name;
        // Read through the const accessor: the mutable one would queue a report and spoil the next
        // count.
        const Transform& t = node.base().local_transform();
        EXPECT_FALSE(node.base().is_global_transform_stale()) << c.name;
        EXPECT_FALSE(t.is_dirty()) << c.name;
        // The flags of the three values are combined, so the result is 0 only if none of them is
        // marked modified or waiting for sync.
        EXPECT_EQ(0, t.position().flags() | t.scale().flags() | t.rotation().flags()) << c.name;
        // Also checked after the negated case: the stored signs must be the original ones, which
        // shows that the equal rotation was skipped and not written over.
        EXPECT_EQ(glm::quat(0.5f, 0.5f, 0.5f, 0.5f), *t.rotation()) << c.name;
    }
}

TEST_F(AnimationNodePoseTarget, NewValuesAndDirtyTransformsAreWritten) {
    settle();
    apply(AnimatedProperty::position(), glm::vec3(4, 5, 6));
    EXPECT_EQ(glm::vec3(4, 5, 6), *node.base().local_transform().position());
    EXPECT_TRUE(node.base().local_transform().is_dirty());
    EXPECT_TRUE(node.base().local_transform().position().is_modified());
    EXPECT_TRUE(node.base().local_transform().position().needs_sync());

    // A dirty transform takes even an equal rotation, stored as given.
    settle();
    // Makes the transform dirty before the rotation is applied, which switches off the skipping of
    // equal values. The same negated rotation that was left out on a clean transform is now stored
    // with its own signs.
    transform().set_scale({2, 2, 2});
    apply(AnimatedProperty::rotation(), glm::quat(-0.5f, -0.5f, -0.5f, -0.5f));
    EXPECT_EQ(glm::quat(-0.5f, -0.5f, -0.5f, -0.5f), *node.base().local_transform().rotation());
    EXPECT_TRUE(node.base().local_transform().rotation().is_modified());

    // A value of the wrong kind is logged and the next one still applies.
    settle();
    log::Capture capture;
    // A float is bound to the scale first, then a proper vector. One log record and a final scale
    // of 3 show that the bad entry is dropped alone and the span is worked through to its end.
    const BoundValue values[] = {{AnimatedProperty::scale(), 1.0f}, {AnimatedProperty::scale(), glm::vec3(3, 3, 3)}};
    apply_bound_values(values, node);
    EXPECT_EQ(1u, capture.count("Unable to apply scaling, because underlying type is not Vector3!"));
    EXPECT_EQ(glm::vec3(3, 3, 3), *node.base().local_transform().scale());
}

// A node's values open its transform once: one report however many there
// are, each value written; a property between them opens it again.
TEST_F(AnimationNodePoseTarget, ANodesValuesReportOnce) {
    settle();
    const BoundValue values[] = {{AnimatedProperty::position(), glm::vec3(4, 5, 6)},
                                 {AnimatedProperty::scale(), glm::vec3(2, 2, 2)},
                                 {AnimatedProperty::rotation(), glm::quat(0.0f, 1.0f, 0.0f, 0.0f)}};
    apply_bound_values(values, node);
    // Position, scale and rotation all change, yet one report arrives, because the three share a
    // single opening of the transform.
    EXPECT_EQ(1u, drain());
    const Transform& t = node.base().local_transform();
    EXPECT_EQ(glm::vec3(4, 5, 6), *t.position());
    EXPECT_EQ(glm::vec3(2, 2, 2), *t.scale());
    EXPECT_EQ(glm::quat(0.0f, 1.0f, 0.0f, 0.0f), *t.rotation());

    settle();
    log::Capture capture;
    // The middle entry names a field the node does not have, so it writes nothing, but it still
    // ends the run of transform values. Position and scale then open the transform separately,
    // giving two reports.
    const BoundValue split[] = {{AnimatedProperty::position(), glm::vec3(7, 7, 7)},
                                {AnimatedProperty::property("no_such_field", ValueType::F32), 1.0f},
                                {AnimatedProperty::scale(), glm::vec3(3, 3, 3)}};
    apply_bound_values(split, node);
    EXPECT_EQ(2u, drain());
    EXPECT_EQ(glm::vec3(3, 3, 3), *node.base().local_transform().scale());

    // An equal value first opens nothing; the first that changes does.
    settle();
    // Position (7, 7, 7) and scale (3, 3, 3) are what the split values above left behind, so only
    // the rotation differs and it alone causes the report. Changing those earlier values means
    // changing these too.
    const BoundValue late[] = {{AnimatedProperty::position(), glm::vec3(7, 7, 7)},
                               {AnimatedProperty::rotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)},
                               {AnimatedProperty::scale(), glm::vec3(3, 3, 3)}};
    apply_bound_values(late, node);
    EXPECT_EQ(1u, drain());
    EXPECT_EQ(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), *node.base().local_transform().rotation());
    EXPECT_TRUE(node.base().is_global_transform_stale());
}

// A pose over several nodes of a pool, its reports held and sent together,
// leaves the transforms and the reports that applying each node's values on
// its own would: one per node, in pose order, none for a missing node.
TEST(AnimationNodePoseReports, APoseReportsLikeItsNodesOneByOne) {
    // Two of these are filled the same way, each with its own pool and channels. Spawning in the
    // same order gives matching handles, which the test relies on: the pose is built from one
    // world's handles and is also applied to the other, and the reports are compared handle for
    // handle.
    struct World {
        ObjectPool<Node> pool;
        std::vector<PoolHandle<Node>> nodes;
        std::optional<Receiver<NodeMessage>> receiver;
        std::optional<Receiver<NodeScriptMessage>> script_receiver;

        World() {
            auto [tx, rx] = channel<NodeMessage>();
            auto [stx, srx] = channel<NodeScriptMessage>();
            receiver.emplace(std::move(rx));
            script_receiver.emplace(std::move(srx));
            for (int i = 0; i < 3; ++i) {
                const PoolHandle<Node> h = pool.spawn(PivotBuilder(BaseBuilder()).build_node());
                // Connecting comes after spawning because the handle that tags the reports is
                // known only then.
                pool.borrow(h).base_mut().on_connected_to_graph(h, tx, stx);
                nodes.push_back(h);
            }
            // Drops the reports caused by connecting, so that the first drain in the test holds
            // only those of the pose.
            drained();
        }
        // Returns the messages themselves in arrival order, since here the order and the node
        // handles matter and not only the number.
        std::vector<NodeMessage> drained() {
            std::vector<NodeMessage> out;
            while (auto m = receiver->try_recv()) out.push_back(*m);
            return out;
        }
    };
    World batched, single;
    // Names no node, as just three are spawned in each pool.
    const PoolHandle<Node> gone{7, 1};
    AnimationPose pose;
    // Node 2 comes before node 0 so that pose order can be told from pool order, and the missing
    // node lies between them to show that it does not end the run. Node 1 is left out and must
    // stay untouched.
    const ErasedPoolHandle order[] = {batched.nodes[2].erased(), gone.erased(), batched.nodes[0].erased()};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        // x carries the place in the pose: node 2 gets (0, 1, 2) and node 0 gets (2, 1, 2), so
        // values that land on the wrong node show up.
        pose.set(order[i], AnimatedProperty::position(), glm::vec3(float(i), 1, 2));
        pose.set(order[i], AnimatedProperty::rotation(), glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    }

    apply_pose(pose, batched.pool);
    // The reference result: each node's values are applied on their own, and try_borrow gives null
    // for the missing node, which is then skipped.
    for (const NodePose& n : pose.nodes())
        if (Node* node = single.pool.try_borrow(n.node.typed<Node>())) apply_bound_values(n.values, *node);

    const std::vector<NodeMessage> expected = single.drained();
    // Pins the reference down before comparing with it; otherwise two empty or equally misordered
    // lists would pass. Two nodes with two values each give two reports, not four.
    ASSERT_EQ(2u, expected.size());
    EXPECT_EQ(batched.nodes[2], expected[0].node);
    EXPECT_EQ(expected, batched.drained());
    for (std::size_t i = 0; i < batched.nodes.size(); ++i) {
        const Transform& a = batched.pool.borrow(batched.nodes[i]).base().local_transform();
        const Transform& b = single.pool.borrow(single.nodes[i]).base().local_transform();
        EXPECT_EQ(*a.position(), *b.position()) << i;
        EXPECT_EQ(*a.rotation(), *b.rotation()) << i;
    }
}

// A node with nested reflected values for property paths.
struct Shape {
    std::string name;
    float weight = 0.0f;

    // The names given here are what a path segment is matched against, as in "shapes[1].weight".
    void describe(Describer& d) {
        d.type("Shape");
        d.field("name", name);
        d.field("weight", weight);
    }
    bool operator==(const Shape&) const = default;
};

// Like Shape, but not passed to register_property_path_type in these tests, so a path that has to
// step into it fails.
struct Unregistered {
    float weight = 0.0f;
    void describe(Describer& d) { d.field("weight", weight); }
    bool operator==(const Unregistered&) const = default;
};

// A node with one field for each situation a path can meet: a plain number, a list inside an
// inheritable value, a list of inheritable values, a read-only field, a field with a setter and a
// struct of an unregistered type.
class Gadget : public NodeImpl<Gadget> {
public:
    static constexpr std::string_view TYPE_NAME = "quarn_impl::scene::test::Gadget";
    static Uuid type_uuid() { return Uuid::from_literal("6f1b0b64-3c55-4a4e-9a0f-1a2b3c4d5e6f"); }

    void describe(Describer& d) {
        d.type(TYPE_NAME);
        d.field("base", base);
        d.field("gain", gain);
        d.field("shapes", shapes);
        d.field("levels", levels);
        d.field("locked", locked, meta::ReadOnly{});
        // Path writes must go through this setter, which caps the value: 5 is stored as 1. A
        // direct write would leave 5, so the result tells the two routes apart.
        d.field("clamped", clamped, meta::Setter{[this](float v) { clamped = std::min(v, 1.0f); }});
        d.field("other", other);
    }

    Base base;
    float gain = 0.0f;
    // Two entries, so index 1 is the last valid one and index 2 is the first out of range.
    InheritableValue<std::vector<Shape>> shapes{std::vector<Shape>{{"smile", 0.0f}, {"blink", 0.0f}}};
    std::vector<InheritableValue<float>> levels{InheritableValue<float>(0.0f), InheritableValue<float>(0.0f)};
    float locked = 0.0f;
    float clamped = 0.0f;
    Unregistered other;
};

TEST(AnimationPropertyPath, ResolvesFieldsListsAndInheritables) {
    // Types have to be registered before a path can lead into them, which is why this comes before
    // the first lookup.
    register_property_path_type<Shape>();
    register_property_path_type<InheritableValue<float>>();

    struct Case {
        std::string path;
        std::any value;
        bool ok;
    };
    // The rows without a remark after them, at the end, are malformed paths: a letter as index, an
    // unclosed bracket, an empty index, an empty segment and an empty path.
    const std::vector<Case> cases = {
        {"gain", 0.5f, true},
        {"shapes[1].weight", 75.0f, true},
        {"levels[1]", 2.0f, true},
        {"clamped", 5.0f, true},
        {"gain", 0.5, false},                // a double for a float
        {"shapes[2].weight", 1.0f, false},   // out of range
        {"shapes[1].size", 1.0f, false},     // no such field
        {"shapes.weight", 1.0f, false},      // a list has no fields
        {"gain[0]", 1.0f, false},            // a number is no list
        {"locked", 1.0f, false},             // read-only
        {"other.weight", 1.0f, false},       // type not registered
        {"shapes[x].weight", 1.0f, false},
        {"shapes[1.weight", 1.0f, false},
        {"shapes[].weight", 1.0f, false},
        {"shapes..weight", 1.0f, false},
        {"", 1.0f, false},
    };
    for (const Case& c : cases) {
        Gadget g;
        // Clearing the flags before the copy and the write means that a flag found set later was
        // set by the write.
        g.shapes.mark_unmodified();
        g.levels[1].mark_unmodified();
        const Gadget before = g;
        EXPECT_EQ(c.ok, set_property_at_path(g, c.path, c.value)) << c.path;
        // A refused path must leave no trace, even when it fails late. "shapes[2].weight" gets as
        // far as the list before failing, and the list must still not be marked as modified.
        if (!c.ok) {
            EXPECT_EQ(before.gain, g.gain) << c.path;
            EXPECT_EQ(*before.shapes, *g.shapes) << c.path;
            EXPECT_FALSE(g.shapes.is_modified()) << c.path;
            EXPECT_EQ(0.0f, g.locked) << c.path;
        }
    }

    Gadget g;
    g.shapes.mark_unmodified();
    g.levels[1].mark_unmodified();
    ASSERT_TRUE(set_property_at_path(g, "shapes[1].weight", std::any(75.0f)));
    EXPECT_EQ(75.0f, g.shapes->at(1).weight);
    EXPECT_EQ(0.0f, g.shapes->at(0).weight);
    // Writing into one element marks the whole list, because the inheritable wrapper is around the
    // vector. In `levels` each element has a wrapper, so there the mark is on the element.
    EXPECT_TRUE(g.shapes.is_modified());
    EXPECT_TRUE(g.shapes.needs_sync());
    ASSERT_TRUE(set_property_at_path(g, "levels[1]", std::any(2.0f)));
    EXPECT_EQ(2.0f, *g.levels[1]);
    EXPECT_TRUE(g.levels[1].is_modified());
    ASSERT_TRUE(set_property_at_path(g, "clamped", std::any(5.0f)));
    EXPECT_EQ(1.0f, g.clamped) << "the setter runs";
}

TEST(AnimationPropertyPath, PropertyTracksDriveNodesThroughAPlayer) {
    // Registered again here so that this test does not depend on another having run first.
    register_property_path_type<Shape>();
    Rig rig;
    const PoolHandle<Node> face = rig.graph.add_node(Node::make(Gadget()));
    AnimationClip clip;
    ClipTrack weight =
        ClipTrack::make(TrackValueKind::Real, AnimatedProperty::property("shapes[0].weight", ValueType::F32), face.erased());
    // The weight rises by 100 in one second, so a tick of 0.25 leaves 25.
    weight.curves[0] = linear({{0.0f, 0.0f}, {1.0f, 100.0f}});
    clip.add_track(weight);
    // Points past the two shapes of the node. It shares clip and target with the good track, so
    // the test shows that a failing path is logged with its text, once for the one tick, while the
    // other track still applies.
    ClipTrack missing =
        ClipTrack::make(TrackValueKind::Real, AnimatedProperty::property("shapes[9].weight", ValueType::F32), face.erased());
    missing.curves[0] = linear({{0.0f, 1.0f}});
    clip.add_track(missing);
    clip.set_time_slice({0.0f, 1.0f});
    AnimationContainer animations;
    animations.add(std::move(clip));
    rig.add_player(std::move(animations));

    log::Capture capture;
    rig.tick(0.25f);
    EXPECT_EQ(25.0f, rig.graph[face].cast<Gadget>()->shapes->at(0).weight);
    EXPECT_EQ(1u, capture.count("shapes[9].weight"));
}

// A machine with one layer blending two clips by the parameter "Mix".
Machine blending_machine(AnimationContainer::Handle a, AnimationContainer::Handle b) {
    Machine machine = Machine::with_base_layer();
    MachineLayer& layer = machine.layers_mut()[0];
    auto play_a = layer.add_pose_node(PoseNode::play(a));
    auto play_b = layer.add_pose_node(PoseNode::play(b));
    // The blend refers to its inputs by handle, so both play nodes have to be added before it.
    auto blend = layer.add_pose_node(PoseNode::blend({{ConstantWeight{1.0f}, play_a}, {ParameterWeight{"Mix"}, play_b}}));
    // Without an entry state the machine would have no state to start in and so no pose to give.
    layer.set_entry_state(layer.add_state(State{"Idle", blend}));
    // With clip a at 0 and clip b at 8, the result is 0 * 1 + 8 * 0.25 = 2. The weights are not
    // divided by their sum, 1.25, which would give 1.6.
    machine.parameters_mut().set_weight("Mix", 0.25f);
    return machine;
}

TEST(AnimationBlendingStateMachineNode, DrivesItsPlayersClipsAndAppliesTheBlend) {
    Rig rig;
    AnimationContainer animations;
    auto a = animations.add(moving_x(rig.bone, 0.0f, 0.0f, "a"));
    auto b = animations.add(moving_x(rig.bone, 8.0f, 8.0f, "b"));
    const PoolHandle<Node> player = rig.add_player(std::move(animations));
    const PoolHandle<Node> absm = AnimationBlendingStateMachineBuilder(BaseBuilder().with_name("Machine"))
                                      .with_machine(blending_machine(a, b))
                                      .with_animation_player(player)
                                      .build(rig.graph);

    rig.tick(0.25f);
    // The machine switches the player off when it takes over; otherwise both would advance the
    // clips and write to the same nodes.
    EXPECT_FALSE(rig.player(player).auto_apply);
    EXPECT_FLOAT_EQ(2.0f, rig.bone_position().x);
    // From now on only the machine advances the clips, once per tick.
    const float time = rig.player(player).animations->get(a).time_position();
    rig.tick(0.25f);
    EXPECT_EQ(time + 0.25f, rig.player(player).animations->get(a).time_position());

    // Removing the machine leaves the player switched off.
    rig.graph.remove_node(absm);
    rig.tick(0.25f);
    EXPECT_FALSE(rig.player(player).auto_apply);
    EXPECT_EQ(time + 0.25f, rig.player(player).animations->get(a).time_position());
}

TEST(AnimationBlendingStateMachineNode, WithoutAPlayerNothingHappens) {
    Rig rig;
    AnimationContainer animations;
    // Constant at 5, so if the clip were applied by anyone, the bone would leave the origin.
    auto a = animations.add(moving_x(rig.bone, 5.0f, 5.0f));
    // Disabled, so that the player's own update stays still as well.
    animations.get(a).set_enabled(false);
    const PoolHandle<Node> player = rig.add_player(std::move(animations));
    const PoolHandle<Node> stale = PivotBuilder(BaseBuilder()).build(rig.graph);
    // Building and then removing a node yields a handle that was once valid, a different case from
    // none().
    rig.graph.remove_node(stale);
    const PoolHandle<Node> pivot = PivotBuilder(BaseBuilder()).build(rig.graph);

    struct Case {
        const char* name;
        PoolHandle<Node> handle;
    };
    // Three ways for the handle to miss a player: it is empty, its node is gone, or its node has
    // another type. In each the machine must leave the unrelated player alone, so auto_apply stays
    // true.
    for (const Case& c : {Case{"none", PoolHandle<Node>::none()}, Case{"stale", stale}, Case{"pivot", pivot}}) {
        const PoolHandle<Node> absm = AnimationBlendingStateMachineBuilder(BaseBuilder())
                                          .with_machine(blending_machine(a, a))
                                          .with_animation_player(c.handle)
                                          .build(rig.graph);
        rig.tick(0.5f);
        EXPECT_TRUE(rig.player(player).auto_apply) << c.name;
        EXPECT_EQ(glm::vec3(0.0f), rig.bone_position()) << c.name;
        // Removed at the end of each round so that the next case runs with one machine in the
        // graph.
        rig.graph.remove_node(absm);
    }
}

TEST(AnimationBlendingStateMachineNode, ValidateNeedsALivePlayer) {
    Scene scene;
    scene.graph = Graph::with_root(PivotBuilder(BaseBuilder()).build_node());
    const PoolHandle<Node> pivot = PivotBuilder(BaseBuilder()).build(scene.graph);
    const PoolHandle<Node> player = AnimationPlayerBuilder(BaseBuilder()).build(scene.graph);
    struct Case {
        const char* name;
        PoolHandle<Node> handle;
        bool valid;
    };
    for (const Case& c : {Case{"none", PoolHandle<Node>::none(), false}, Case{"pivot", pivot, false},
                          Case{"player", player, true}}) {
        // The machine node is not added to the graph; validate() is given the scene to look the
        // player up in.
        AnimationBlendingStateMachine absm(Base(), Machine(), c.handle);
        auto result = absm.validate(scene);
        EXPECT_EQ(c.valid, result.has_value()) << c.name;
        // The error may be read only if there is no value, so the text is compared for the invalid
        // cases alone.
        if (!result) {
            EXPECT_EQ(INVALID_ANIMATION_PLAYER_TEXT, result.error()) << c.name;
        }
    }
}

// Field-tree round trip through the registry's default nodes.
Node round_trip(const Node& node) {
    // Visiting needs a mutable node, so a clone is written and the caller's node stays as it was.
    Node copy = node.clone();
    FieldVisitor writer;
    EXPECT_TRUE(copy.visit("Node", writer));
    auto bytes = writer.save_binary_to_memory();
    EXPECT_TRUE(bytes);
    auto reader = FieldVisitor::load_from_memory(*bytes);
    EXPECT_TRUE(reader);
    {
        // The inner scope closes the region again before the read below, which enters "Node"
        // itself and must start from the same level.
        auto region = reader->enter_region("Node");
        EXPECT_TRUE(region);
        EXPECT_TRUE(reader->has_key("Base"));
    }
    NodeConstructorRegistry registry = new_node_constructor_container();
    // Reading fills a default node made from the type id, so whatever was not written keeps its
    // default. The test below relies on this for the player handle.
    Node back = *registry.try_create_default(node->id());
    EXPECT_TRUE(back.visit("Node", *reader));
    return back;
}

TEST(AnimationNodeFieldTree, NodesRoundTripAndCloneWithTheirData) {
    Rig rig;
    AnimationContainer animations;
    auto a = animations.add(moving_x(rig.bone, 1.0f, 2.0f));
    // A position other than the start shows that playback time is part of the saved data.
    animations.get(a).set_time_position(0.75f);
    Node player = AnimationPlayerBuilder(BaseBuilder().with_name("P")).with_animations(animations).build_node();
    // The opposite of the default, which is true, so the value can only come from the data read
    // back.
    player.cast<AnimationPlayer>()->auto_apply = false;

    for (const Node* n : {&player}) {
        Node back = round_trip(*n);
        const AnimationPlayer* p = back.cast<AnimationPlayer>();
        ASSERT_NE(nullptr, p);
        EXPECT_EQ("P", p->base.name_owned());
        EXPECT_EQ(animations, *p->animations);
        EXPECT_FALSE(p->auto_apply);
        EXPECT_EQ(0.75f, p->animations->get(a).time_position());
    }

    Node absm = AnimationBlendingStateMachineBuilder(BaseBuilder().with_name("M"))
                    .with_machine(blending_machine(a, a))
                    .with_animation_player({7, 3})
                    .build_node();
    // Marked as inherited on purpose: the round trip then loses the handle and gives none, while
    // clone() further down keeps both the handle and the cleared flag.
    absm.cast<AnimationBlendingStateMachine>()->animation_player.mark_unmodified();
    Node back = round_trip(absm);
    const auto* m = back.cast<AnimationBlendingStateMachine>();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(blending_machine(a, a), *m->machine);
    EXPECT_TRUE(m->machine.is_modified());
    // An unchanged value is not written and follows its model.
    EXPECT_FALSE(m->animation_player.is_modified());
    EXPECT_TRUE(m->animation_player->is_none());

    Node clone = absm.clone();
    const auto* c = clone.cast<AnimationBlendingStateMachine>();
    EXPECT_EQ((PoolHandle<Node>{7, 3}), *c->animation_player);
    EXPECT_FALSE(c->animation_player.is_modified());
    EXPECT_EQ(blending_machine(a, a), *c->machine);
}

TEST(AnimationNodeFieldTree, ComponentsAndRegistryVariants) {
    NodeConstructorRegistry registry = new_node_constructor_container();
    Node player = registry.try_get(AnimationPlayer::type_uuid())->variants.at(0).build();
    EXPECT_EQ("Animation Player", player.base().name_owned());
    EXPECT_TRUE(player.cast<AnimationPlayer>()->auto_apply);
    // Compares addresses: the query must hand out the node's own field and not a copy.
    EXPECT_EQ(&player.cast<AnimationPlayer>()->auto_apply, player.query_component<bool>());
    EXPECT_NE(nullptr, player.query_component<InheritableValue<AnimationContainer>>());
    EXPECT_EQ(nullptr, player.query_component<InheritableValue<Machine>>());
    EXPECT_EQ("0:0 Animation Player<animation::AnimationPlayer>", player->summary());

    Node absm = registry.try_get(AnimationBlendingStateMachine::type_uuid())->variants.at(0).build();
    EXPECT_EQ("Animation Blending State Machine", absm.base().name_owned());
    const auto* machine = absm.query_component<InheritableValue<Machine>>();
    ASSERT_NE(nullptr, machine);
    ASSERT_EQ(1u, (*machine)->layers().size());
    EXPECT_EQ("Base Layer", (*machine)->layers()[0].name());
    EXPECT_NE(nullptr, absm.query_component<InheritableValue<PoolHandle<Node>>>());
    EXPECT_EQ(nullptr, absm.query_component<AnimationPlayer>());
    // The registry's variant comes with a "Base Layer", but the default node has a machine without
    // layers, so nothing is there beforehand when saved data is read into it.
    EXPECT_TRUE((*registry.try_create_default(AnimationBlendingStateMachine::type_uuid()))
                    .cast<AnimationBlendingStateMachine>()
                    ->machine->layers()
                    .empty());
}

}  // namespace
}  // namespace quarn
