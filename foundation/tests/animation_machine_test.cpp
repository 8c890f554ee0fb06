/*
 * Exercises the animation machine, from single blends and layers up to whole random machines. The
 * early tests set parameters, call `evaluate_pose` with a time step and read a node's position
 * from the result. Their numbers follow from one fold: the first input is taken whole, and each
 * later one is blended over the running result by its weight. `folded_reference` writes that fold
 * out again, and the random test compares the machine with it exactly. The reference reads the
 * clip poses and active states that `evaluate_pose` leaves behind, so on each tick the machine
 * must be evaluated first.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "foundation/animation/machine.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/walk.hpp"
#include "foundation/tests/animation_test_support.hpp"
#include "foundation/visit/visit_field.hpp"

namespace quarn {
namespace animation_machine_test {

using namespace animation_test;

// No scene stands behind these handles. Poses and masks use them as keys, so they only need to
// differ.
constexpr ErasedPoolHandle LEG{1, 1};
constexpr ErasedPoolHandle ARM{2, 1};

// The far-off fallback makes a missing node fail the comparison in the test that asked for it,
// where dereferencing a null result could end the whole run.
glm::vec3 position(const AnimationPose& p, ErasedPoolHandle node) {
    const TrackValue* v = p.find(node, AnimatedProperty::position());
    return v ? std::get<glm::vec3>(*v) : glm::vec3(-999.0f);
}

// A layer whose one state plays a blend of the given clips, weighted by the
// named parameters (the first input's weight is never read).
MachineLayer blend_layer(std::string name, const std::vector<PoolHandle<AnimationClip>>& clips,
                         const std::vector<std::string>& params) {
    MachineLayer layer(std::move(name));
    // Clips and params are paired by index, so params needs an entry for each clip, the first
    // included, although that one is not read.
    std::vector<BlendPose> inputs;
    for (std::size_t i = 0; i < clips.size(); ++i)
        inputs.push_back({ParameterWeight{params[i]}, layer.add_pose_node(PoseNode::play(clips[i]))});
    auto blend = layer.add_pose_node(PoseNode::blend(std::move(inputs)));
    auto state = layer.add_state({"Blend", blend});
    layer.set_entry_state(state);
    return layer;
}

TEST(AnimationMachine, BlendNodeFoldsItsInputsByParameterWeights) {
    AnimationContainer clips;
    auto idle = clips.add(still_clip("idle", LEG, glm::vec3(0)));
    auto walk = clips.add(still_clip("walk", LEG, glm::vec3(10, 0, 0)));
    auto run = clips.add(still_clip("run", LEG, glm::vec3(20, 0, 0)));
    Machine m;
    m.add_layer(blend_layer("Locomotion", {idle, walk, run}, {"IdleW", "WalkW", "RunW"}));

    // Each row starts at 0, moves toward 10 by walk_w and then toward 20 by run_w. In the first
    // row a third of 10 is 3.333, and 3.333 * 0.75 + 20 * 0.25 = 7.5. In the third, walk replaces
    // idle fully and run goes halfway from 10 to 20, giving 15.
    struct Case {
        float idle_w, walk_w, run_w;
        float expected_x;
    };
    for (const Case& c : {
             // Weights as running-sum shares of 0.5, 0.25, 0.25: the weighted average.
             Case{1.0f, 0.25f / 0.75f, 0.25f, 7.5f},
             // The first input is taken whole whatever its weight.
             Case{0.0f, 0.0f, 0.0f, 0.0f},
             Case{0.0f, 1.0f, 0.5f, 15.0f},
             Case{1.0f, 0.0f, 1.0f, 20.0f},
         }) {
        m.parameters_mut().set_weight("IdleW", c.idle_w);
        m.parameters_mut().set_weight("WalkW", c.walk_w);
        m.parameters_mut().set_weight("RunW", c.run_w);
        EXPECT_NEAR(position(m.evaluate_pose(clips, 0.016f), LEG).x, c.expected_x, 1e-5f)
            << c.idle_w << " " << c.walk_w << " " << c.run_w;
    }

    // A missing parameter or one of another kind weighs 0.
    Machine missing;
    missing.add_layer(blend_layer("L", {idle, walk}, {"", "Nope"}));
    EXPECT_EQ(position(missing.evaluate_pose(clips, 0.0f), LEG), glm::vec3(0));
    // The name exists now but holds a rule, and a rule does not count as a weight even when it is
    // true.
    missing.parameters_mut().set_rule("Nope", true);
    EXPECT_EQ(position(missing.evaluate_pose(clips, 0.0f), LEG), glm::vec3(0));
    // Once it is a weight, the same layer reads it.
    missing.parameters_mut().set_weight("Nope", 1.0f);
    EXPECT_EQ(position(missing.evaluate_pose(clips, 0.0f), LEG), glm::vec3(10, 0, 0));
}

TEST(AnimationMachine, LayersFoldByWeightAndMasksExcludeNodes) {
    AnimationContainer clips;
    AnimationClip body = still_clip("body", LEG, glm::vec3(1, 0, 0));
    body.add_track(position_track(ARM, glm::vec3(1, 0, 0), glm::vec3(1, 0, 0)));
    AnimationClip aim = still_clip("aim", LEG, glm::vec3(9, 0, 0));
    aim.add_track(position_track(ARM, glm::vec3(9, 0, 0), glm::vec3(9, 0, 0)));
    auto body_h = clips.add(std::move(body));
    auto aim_h = clips.add(std::move(aim));

    Machine m;
    m.add_layer(blend_layer("Locomotion", {body_h}, {""}));
    MachineLayer upper = blend_layer("UpperBody", {aim_h}, {""});
    // A mask names the nodes its layer leaves alone. The leg keeps the body clip's 1 at each
    // weight, while the arm moves from 1 toward 9: at weight 0.5 it is 1 + 0.5 * 8 = 5.
    upper.set_mask(LayerMask({LEG}));
    const std::size_t upper_index = m.add_layer(std::move(upper));

    struct Case {
        float weight;
        float leg_x, arm_x;
    };
    for (const Case& c : {Case{1.0f, 1.0f, 9.0f}, Case{0.5f, 1.0f, 5.0f}, Case{0.0f, 1.0f, 1.0f}}) {
        m.layers_mut()[upper_index].set_weight(c.weight);
        const AnimationPose& pose = m.evaluate_pose(clips, 0.0f);
        EXPECT_FLOAT_EQ(position(pose, LEG).x, c.leg_x) << "weight " << c.weight;
        EXPECT_FLOAT_EQ(position(pose, ARM).x, c.arm_x) << "weight " << c.weight;
    }

    // A mask on the first layer removes its nodes from the result.
    m.layers_mut()[0].set_mask(LayerMask({ARM}));
    // Needed for the check below: a node that the layers beneath lack is taken whole from a layer
    // with a weight above zero, so the upper layer would bring the arm back.
    m.layers_mut()[upper_index].set_weight(0.0f);
    EXPECT_EQ(m.evaluate_pose(clips, 0.0f).find(ARM), nullptr);
}

// An idle and a walk state joined by a transition each way, both driven by one rule. The leg is at
// x 0 in one clip and at 8 in the other, so x / 8 tells directly how far a blend has come.
struct TwoStates {
    AnimationContainer clips;
    PoolHandle<AnimationClip> stand, walk;
    Machine machine;
    PoolHandle<State> idle_state, walk_state;
    PoolHandle<Transition> to_walk;

    // With invert set, a transition starts while its rule is false. The rule begins equal to
    // invert, so the machine rests in Idle either way, and setting it to !invert starts to_walk.
    // The way back has the opposite flag and waits for the rule to return to its first value.
    explicit TwoStates(float duration, bool invert = false) {
        stand = clips.add(still_clip("stand", LEG, glm::vec3(0)));
        walk = clips.add(still_clip("walk", LEG, glm::vec3(8, 0, 0)));
        MachineLayer layer;
        idle_state = layer.add_state({"Idle", layer.add_pose_node(PoseNode::play(stand))});
        walk_state = layer.add_state({"Walk", layer.add_pose_node(PoseNode::play(walk))});
        to_walk = layer.add_transition({"IdleToWalk", duration, idle_state, walk_state, "Moving", invert, 0.0f});
        layer.add_transition({"WalkToIdle", duration, walk_state, idle_state, "Moving", !invert, 0.0f});
        layer.set_entry_state(idle_state);
        layer.set_debug(true);
        machine.add_layer(std::move(layer));
        machine.parameters_mut().set_rule("Moving", invert);
    }
    const MachineLayer& layer() const { return machine.layers()[0]; }
    float step(float dt) { return position(machine.evaluate_pose(clips, dt), LEG).x; }
    // Empties the queue, so a call returns the events since the previous call and a later check
    // does not meet older ones again.
    std::vector<MachineEvent> events() {
        std::vector<MachineEvent> out;
        while (auto e = machine.pop_event()) out.push_back(*e);
        return out;
    }
};

TEST(AnimationMachine, TransitionsStartOnTheirRuleAndBlendOverTheirDuration) {
    for (bool invert : {false, true}) {
        TwoStates s(1.0f, invert);
        log::Capture logs;
        EXPECT_FLOAT_EQ(s.step(0.25f), 0.0f);
        EXPECT_EQ(s.layer().active_state(), s.idle_state);
        EXPECT_TRUE(s.events().empty());

        s.machine.parameters_mut().set_rule("Moving", !invert);
        // The tick that starts the transition already counts toward it: 0.25 of 1 second gives
        // 0.25 * 8 = 2. The three ticks after it give 4, 6 and 8.
        EXPECT_FLOAT_EQ(s.step(0.25f), 2.0f);
        EXPECT_EQ(s.layer().active_transition(), s.to_walk);
        EXPECT_EQ(s.events(), (std::vector<MachineEvent>{{MachineEvent::Kind::StateLeave, 0, s.idle_state, {}},
                                                         {MachineEvent::Kind::StateEnter, 0, s.walk_state, {}}}));
        EXPECT_FLOAT_EQ(s.step(0.25f), 4.0f);
        EXPECT_FLOAT_EQ(s.step(0.25f), 6.0f);
        // The source state stays active while the transition runs, although StateEnter for Walk
        // was sent at its start. The switch comes with the fourth quarter.
        EXPECT_EQ(s.layer().active_state(), s.idle_state);

        EXPECT_FLOAT_EQ(s.step(0.25f), 8.0f);
        EXPECT_EQ(s.layer().active_state(), s.walk_state);
        EXPECT_TRUE(s.layer().active_transition().is_none());
        EXPECT_EQ(s.events(), (std::vector<MachineEvent>{{MachineEvent::Kind::ActiveStateChanged, 0, s.walk_state, s.idle_state}}));
        EXPECT_TRUE(logs.contains("Leaving state: Idle"));
        EXPECT_TRUE(logs.contains("Entering state: Walk"));
        EXPECT_TRUE(logs.contains("Active state changed: Idle -> Walk"));
        // The finished transition starts from zero next time.
        EXPECT_FLOAT_EQ(s.layer().transitions()[s.to_walk].elapsed_time, 0.0f);
    }
}

TEST(AnimationMachine, ZeroLengthTransitionSwitchesAtOnceAndDebugOffStaysQuiet) {
    TwoStates s(0.0f);
    s.machine.layers_mut()[0].set_debug(false);
    log::Capture logs;
    s.machine.parameters_mut().set_rule("Moving", true);
    EXPECT_FLOAT_EQ(s.step(0.0f), 8.0f);
    EXPECT_EQ(s.layer().active_state(), s.walk_state);
    // Leaving, entering and the change of active state all arrive in one tick, even with a step of
    // 0. Turning debug off silences the log but not the events.
    EXPECT_EQ(s.events().size(), 3u);
    EXPECT_TRUE(logs.records().empty());

    s.machine.parameters_mut().set_rule("Moving", false);
    EXPECT_FLOAT_EQ(s.step(0.0f), 0.0f);
    EXPECT_EQ(s.layer().active_state(), s.idle_state);
}

TEST(AnimationMachine, OnlyClipsOfActiveStatesAdvanceAndEachOnce) {
    AnimationContainer clips;
    auto shared = clips.add(moving_clip("shared", LEG, glm::vec3(0), glm::vec3(1)));
    auto unused = clips.add(moving_clip("unused", ARM, glm::vec3(0), glm::vec3(1)));
    auto paused = clips.add(moving_clip("paused", ARM, glm::vec3(0), glm::vec3(1)));
    clips.get(paused).set_time_position(0.5f);
    clips.get(paused).set_enabled(false);

    Machine m;
    MachineLayer layer;
    // The same clip in two play nodes of one blend.
    auto a = layer.add_pose_node(PoseNode::play(shared));
    auto b = layer.add_pose_node(PoseNode::play(shared));
    auto p = layer.add_pose_node(PoseNode::play(paused));
    // At weight 1 a later input replaces what earlier ones gave for the nodes it has. The leg
    // therefore comes from b and the arm from the paused clip.
    auto blend = layer.add_pose_node(PoseNode::blend({{ConstantWeight{1.0f}, a}, {ConstantWeight{1.0f}, b}, {ConstantWeight{1.0f}, p}}));
    layer.set_entry_state(layer.add_state({"S", blend}));
    layer.add_state({"Other", layer.add_pose_node(PoseNode::play(unused))});
    m.add_layer(std::move(layer));

    const AnimationPose& pose = m.evaluate_pose(clips, 0.25f);
    // Two nodes play this clip, yet it moves by one step. Ticking it once per node would have
    // given 0.5.
    EXPECT_FLOAT_EQ(clips.get(shared).time_position(), 0.25f);
    EXPECT_FLOAT_EQ(clips.get(unused).time_position(), 0.0f);
    EXPECT_FLOAT_EQ(clips.get(paused).time_position(), 0.5f);
    // A disabled clip still shows its pose at its time.
    EXPECT_FLOAT_EQ(position(pose, ARM).x, 0.5f);
    EXPECT_FLOAT_EQ(position(pose, LEG).x, 0.25f);
}

// A node met again is listed again only when this input reads it and the
// earlier one did not; distinct nodes are listed once each.
TEST(AnimationMachine, CollectedListsFollowTheInputsAndTheirWeights) {
    using Clips = std::vector<PoolHandle<AnimationClip>>;
    const PoolHandle<AnimationClip> x{1, 1}, y{2, 1};
    // `out` lists clips at weight zero too, `read` only those whose pose is used. With repeat, w1
    // = 0 and w2 = 1, the shared node is first met unread and then read, so y is in `out` twice;
    // with w1 = 1 and w2 = 0 the second meeting adds nothing. Without repeat, two nodes play y and
    // each has its own entry in `out` whatever the weights.
    struct Case {
        bool repeat;
        float w1, w2;
        Clips out, read;
    };
    const Case cases[] = {
        {true, 0.0f, 0.0f, {x, y}, {x}},          {true, 0.0f, 1.0f, {x, y, y}, {x, y}},
        {true, 1.0f, 0.0f, {x, y}, {x, y}},       {true, 1.0f, 1.0f, {x, y}, {x, y}},
        {false, 0.0f, 0.0f, {x, y, y}, {x}},      {false, 0.0f, 1.0f, {x, y, y}, {x, y}},
        {false, 1.0f, 1.0f, {x, y, y}, {x, y, y}},
    };
    // One layer and one container per shape, the weights changed in place
    // from case to case: what a collect kept must follow them.
    for (const bool repeat : {true, false}) {
        MachineLayer layer;
        const auto px = layer.add_pose_node(PoseNode::play(x));
        const auto py = layer.add_pose_node(PoseNode::play(y));
        const auto third = repeat ? py : layer.add_pose_node(PoseNode::play(y));
        const auto blend = layer.add_pose_node(
            PoseNode::blend({{ConstantWeight{1.0f}, px}, {ParameterWeight{"W1"}, py}, {ParameterWeight{"W2"}, third}}));
        // Set directly because nothing here evaluates the layer, which is what would otherwise
        // make an entry state active.
        layer.set_active_state(layer.add_state({"S", blend}));
        ParameterContainer parameters;
        // Alternates between two ways of changing a weight, the setter and a pointer into the
        // container, since a kept result must notice both. The setter comes first because the
        // pointer from get_mut is dereferenced, so the parameters must already exist.
        bool through_get_mut = false;
        for (const Case& c : cases) {
            if (c.repeat != repeat) continue;
            if (through_get_mut) {
                *parameters.get_mut("W1") = WeightParameter{c.w1};
                *parameters.get_mut("W2") = WeightParameter{c.w2};
            } else {
                parameters.set_weight("W1", c.w1);
                parameters.set_weight("W2", c.w2);
            }
            through_get_mut = !through_get_mut;
            // Twice: the second collect works from what the first kept.
            for (int pass = 0; pass < 2; ++pass) {
                Clips out, read;
                layer.collect_animations(out, read, parameters);
                EXPECT_EQ(out, c.out) << c.repeat << " " << c.w1 << " " << c.w2;
                EXPECT_EQ(read, c.read) << c.repeat << " " << c.w1 << " " << c.w2;
            }
        }
    }
}

// Equal marks must mean equal values: a cache keyed on the mark relies on it.
TEST(AnimationMachine, ParameterValueMarksChangeWithTheValues) {
    ParameterContainer p;
    p.set_weight("W", 0.5f);
    const ParameterContainer copy = p;
    EXPECT_EQ(copy.values_mark(), p.values_mark());
    struct Case {
        const char* what;
        void (*change)(ParameterContainer&);
        bool new_mark;
    };
    // get_mut and visit_field hand out mutable access, so the mark must change although nothing is
    // altered here: the container cannot tell what is done through them. Setting an equal value
    // keeps the mark, so repeating a weight on each tick does not make a cache start over.
    const Case cases[] = {
        {"same value", [](ParameterContainer& c) { c.set_weight("W", 0.5f); }, false},
        {"other value", [](ParameterContainer& c) { c.set_weight("W", 0.25f); }, true},
        {"other kind", [](ParameterContainer& c) { c.set_rule("W", false); }, true},
        {"new name", [](ParameterContainer& c) { c.set_weight("V", 0.0f); }, true},
        {"get_mut", [](ParameterContainer& c) { (void)c.get_mut("W"); }, true},
        {"describe", [](ParameterContainer& c) {
             FieldVisitor w;
             (void)visit_field(w, "P", c);
         }, true},
    };
    for (const Case& c : cases) {
        ParameterContainer changed = copy;
        c.change(changed);
        EXPECT_EQ(changed.values_mark() != copy.values_mark(), c.new_mark) << c.what;
    }
    ParameterContainer moved = copy;
    const ParameterContainer to(std::move(moved));
    EXPECT_EQ(to.values_mark(), copy.values_mark());
    // The mark has to leave together with the values. A moved-from container that kept it would
    // claim to hold values it no longer has.
    EXPECT_EQ(moved.values_mark(), ParameterContainer().values_mark());
}

TEST(AnimationMachine, AClipBlendedAtWeightZeroKeepsTimeAndShowsItsPoseWhenItComesIn) {
    AnimationContainer clips;
    auto base = clips.add(still_clip("base", LEG, glm::vec3(0)));
    auto walk = clips.add(moving_clip("walk", LEG, glm::vec3(0), glm::vec3(1)));
    Machine m;
    m.add_layer(blend_layer("L", {base, walk}, {"", "WalkW"}));

    m.parameters_mut().set_weight("WalkW", 0.0f);
    EXPECT_FLOAT_EQ(position(m.evaluate_pose(clips, 0.25f), LEG).x, 0.0f);
    // The clip belongs to the active state, so its time runs on at weight 0 although it adds
    // nothing to the pose.
    EXPECT_FLOAT_EQ(clips.get(walk).time_position(), 0.25f);

    // Sampled at its own time the tick its weight rises, never a stale pose.
    m.parameters_mut().set_weight("WalkW", 1.0f);
    // Two steps of 0.25 bring the clip to 0.5. A pose kept from the first tick would show 0.25 at
    // most.
    EXPECT_FLOAT_EQ(position(m.evaluate_pose(clips, 0.25f), LEG).x, 0.5f);
    EXPECT_FLOAT_EQ(position(clips.get(walk).pose(), LEG).x, 0.5f);
}

TEST(AnimationMachine, BrokenGraphsEvaluateWithoutHanging) {
    AnimationContainer clips;
    auto clip = clips.add(still_clip("c", LEG, glm::vec3(3)));
    Machine m;
    MachineLayer layer;
    // A blend whose second input is itself, a stale node and a stale clip.
    auto play = layer.add_pose_node(PoseNode::play(clip));
    auto gone = layer.add_pose_node(PoseNode::play(clip));
    // The handle outlives its node, which makes it the stale input of the blend below.
    layer.nodes().free(gone);
    auto stale_clip = layer.add_pose_node(PoseNode::play({77, 1}));
    // Asks the pool which handle the next node will get, so that the blend can name itself as an
    // input. No node may be added between this line and the blend, or the handle would belong to
    // another node.
    PoolHandle<PoseNode> self = layer.nodes().next_free_handle();
    layer.add_pose_node(PoseNode::blend(
        {{ConstantWeight{1.0f}, play}, {ConstantWeight{1.0f}, self}, {ConstantWeight{1.0f}, gone}, {ConstantWeight{1.0f}, stale_clip}}));
    layer.set_entry_state(layer.add_state({"Loop", self}));
    m.add_layer(std::move(layer));
    EXPECT_EQ(position(m.evaluate_pose(clips, 0.1f), LEG), glm::vec3(3));

    // A stale entry state leaves the layer without pose.
    m.layers_mut()[0].set_entry_state({40, 2});
    // The evaluation above has already made Loop the active state, so replacing the entry state
    // alone would not take it away.
    m.layers_mut()[0].set_active_state({40, 2});
    EXPECT_TRUE(m.evaluate_pose(clips, 0.1f).is_empty());
}

// A machine for comparing fields and not for playing: its clip handles have no container behind
// them. The active state differs from the entry state and the transition is partly elapsed, so
// that what changes at run time is covered along with the setup.
Machine sample_machine() {
    Machine m = Machine::with_base_layer();
    MachineLayer& base = m.layers_mut()[0];
    auto n0 = base.add_pose_node(PoseNode::play({0, 1}));
    auto n1 = base.add_pose_node(PoseNode::play({1, 1}));
    auto blend = base.add_pose_node(PoseNode::blend({{ConstantWeight{0.3f}, n0}, {ParameterWeight{"WalkW"}, n1}}));
    auto s0 = base.add_state({"Idle", n0});
    auto s1 = base.add_state({"Move", blend});
    base.add_transition({"Go", 0.2f, s0, s1, "Moving", true, 0.05f});
    base.set_entry_state(s0);
    base.set_active_state(s1);
    MachineLayer upper("UpperBody");
    upper.set_weight(0.75f);
    // Given out of order. The walk test expects {4, 2} before {12, 1}, so the mask must keep its
    // nodes sorted.
    upper.set_mask(LayerMask({{12, 1}, {4, 2}}));
    upper.set_debug(true);
    m.add_layer(std::move(upper));
    m.parameters_mut().set_weight("WalkW", 0.4f);
    m.parameters_mut().set_rule("Moving", true);
    m.parameters_mut().set_index("Pick", 3);
    return m;
}

TEST(AnimationMachine, FieldTreeRoundTrip) {
    const Machine original = sample_machine();
    EXPECT_EQ(original.layers()[0].name(), "Base Layer");
    for (bool text : {false, true}) {
        Machine copy = original;
        FieldVisitor w;
        ASSERT_TRUE(visit_field(w, "Machine", copy));
        auto r = text ? FieldVisitor::load_text_from_memory(*w.save_text_to_string())
                      : FieldVisitor::load_from_memory(*w.save_binary_to_memory());
        ASSERT_TRUE(r);
        Machine read;
        ASSERT_TRUE(visit_field(*r, "Machine", read));
        EXPECT_TRUE(read == original) << (text ? "text" : "binary");
        EXPECT_EQ(read.parameters().index("Pick"), 3u);
    }
}

TEST(AnimationMachine, WalksReachMaskNodesForRemapping) {
    Machine m = sample_machine();
    // The machine also holds handles to clips, pose nodes and states, so the type check is what
    // keeps the list to scene nodes. `out` has no initial value and must be set before the walk.
    struct Collect final : FieldWalker {
        std::vector<ErasedPoolHandle>* out;
        void on_handle(ErasedPoolHandle& h, const std::type_info& type) override {
            // Mask entries are scene nodes: copies of a scene rewrite them.
            if (type == typeid(PoolHandle<Node>)) out->push_back(h);
        }
    } walker;
    std::vector<ErasedPoolHandle> handles;
    walker.out = &handles;
    walk_fields(m, walker);
    EXPECT_EQ(handles, (std::vector<ErasedPoolHandle>{{4, 2}, {12, 1}}));
}

}  // namespace
}  // namespace quarn

namespace quarn {
namespace folded_reference {

// The fold as written down, slowly: no hints, no places remembered, no
// copies left out. The machine must give the same bits.
void blend_into(AnimationPose& into, const AnimationPose& from, float weight) {
    // NaN ends up as 0 because its comparison is false. Above 1 the weight counts as 1, so a layer
    // weight of 2 acts like 1.
    const float w = weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
    // Leaving early matters, because the loop below would copy in values that `into` lacks even at
    // weight 0.
    if (w == 0.0f) return;
    for (const NodePose& theirs : from.nodes())
        for (const BoundValue& v : theirs.values) {
            // A value that `into` lacks is taken whole, however small the weight: x = 4 at weight
            // 0.25 gives 4 where nothing was, but 1 over an existing 0. It is looked up afresh for
            // each value because set can add to the pose.
            const TrackValue* mine = into.find(theirs.node, v.binding);
            into.set(theirs.node, v.binding, mine ? blend_track_values(*mine, v.value, w) : v.value);
        }
}

// Recurses without a guard against cycles, so it needs a graph in which no blend reaches itself.
// `played` gathers the clips of the play nodes it visits. A stale node handle gives an empty pose.
AnimationPose node_pose(const MachineLayer& layer, PoolHandle<PoseNode> h, const AnimationContainer& clips,
                        const ParameterContainer& parameters, std::set<PoolHandle<AnimationClip>>& played) {
    const PoseNode* node = layer.nodes().try_borrow(h);
    if (!node) return {};
    if (const auto* play = std::get_if<PlayAnimation>(&node->kind)) {
        played.insert(play->animation);
        const AnimationClip* clip = clips.try_get(play->animation);
        // Takes the pose the clip already holds and samples nothing, so it is right only after the
        // clips have been ticked.
        return clip ? clip->pose() : AnimationPose{};
    }
    const auto& inputs = std::get<BlendAnimations>(node->kind).pose_sources;
    AnimationPose out;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (k == 0) {
            out = node_pose(layer, inputs[k].pose_source, clips, parameters, played);
            continue;
        }
        const float w = resolve_weight(inputs[k].weight, parameters);
        // An input weighing zero or less is not even visited, so its clips stay out of `played`.
        // Their stored pose may be older than their time, and the caller must not check it.
        if (w > 0.0f) blend_into(out, node_pose(layer, inputs[k].pose_source, clips, parameters, played), w);
    }
    return out;
}

AnimationPose machine_pose(const Machine& m, const AnimationContainer& clips,
                           std::set<PoolHandle<AnimationClip>>& played) {
    AnimationPose out;
    bool first = true;
    for (const MachineLayer& layer : m.layers()) {
        const State* state = layer.states().try_borrow(layer.active_state());
        AnimationPose pose = state ? node_pose(layer, state->root, clips, m.parameters(), played) : AnimationPose{};
        // Masked before folding, so a masked node neither changes nor adds to what lies below. The
        // first layer is then taken as it is, without reading its weight.
        pose.remove_masked(layer.mask());
        if (first) out = pose;
        else blend_into(out, pose, layer.weight());
        first = false;
    }
    return out;
}

// A clip's pose sampled afresh, track by track, at its time.
AnimationPose sampled(const AnimationClip& clip) {
    AnimationPose out;
    for (const ClipTrack& t : clip.tracks())
        if (t.enabled)
            if (auto v = t.fetch(clip.time_position())) out.set(t.target, t.property, *v);
    return out;
}

}  // namespace folded_reference

namespace animation_machine_fold_test {

using namespace animation_test;

// Random machines over random clips, ticked with random weights, layer
// weights, masks and steps, their parameters now and then defined again in
// another order: the machine's pose equals the fold written out plainly,
// bit for bit, and every clip it read holds the pose of its time.
TEST(AnimationMachine, PoseMatchesAPlainFoldUnderRandomWeights) {
    // A fixed seed repeats the same draws on the next run, so a failure comes back. Adding or
    // removing a draw changes all the draws after it.
    std::mt19937 rng(20261220);
    // Gives 0 to n - 1 and so needs n to be at least 1. A container indexed with it must not be
    // empty.
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    for (int machine_index = 0; machine_index < 12; ++machine_index) {
        const int node_count = 3 + pick(6);
        // Three to eight nodes for many tracks, so that clips meet on the same nodes and the fold
        // has values to blend.
        auto node = [&] { return ErasedPoolHandle{std::uint32_t(1 + pick(node_count)), 1}; };
        AnimationContainer clips;
        std::vector<PoolHandle<AnimationClip>> handles;
        for (int c = 0, n = 3 + pick(6); c < n; ++c) {
            AnimationClip clip;
            clip.set_name("clip" + std::to_string(c));
            for (int t = 0, tracks = 1 + pick(6); t < tracks; ++t) {
                const ErasedPoolHandle target = node();
                // Room for four curves, of which the loop below takes as many as the track has, so
                // the track kinds drawn here may not have more. Locations are drawn unsorted.
                std::vector<std::pair<float, float>> points[4];
                for (auto& p : points)
                    for (int k = 0, keys = 1 + pick(4); k < keys; ++k) p.push_back({real(0.0f, 1.0f), real(-1.0f, 1.0f)});
                ClipTrack track;
                switch (pick(3)) {
                    case 0: track = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::position(), target); break;
                    case 1: track = ClipTrack::make(TrackValueKind::Vector3, AnimatedProperty::scale(), target); break;
                    default:
                        track = ClipTrack::make(TrackValueKind::UnitQuaternion, AnimatedProperty::rotation(), target);
                        break;
                }
                const CurveKeyKind kind = pick(2) == 0 ? CurveKeyKind::linear() : CurveKeyKind::cubic(1.0f, -0.5f);
                for (std::size_t i = 0; i < track.curves.size(); ++i) track.curves[i] = curve(points[i], kind);
                track.enabled = pick(8) != 0;
                clip.add_track(std::move(track));
            }
            clip.set_time_slice({0.0f, 1.0f});
            // About one clip in four stands still, so its time stays the same from tick to tick
            // while others move.
            clip.set_speed(pick(4) == 0 ? 0.0f : real(0.5f, 2.0f));
            handles.push_back(clips.add(std::move(clip)));
        }

        Machine m;
        std::vector<std::string> params;
        for (int l = 0, layers = 1 + pick(3); l < layers; ++l) {
            MachineLayer layer("layer" + std::to_string(l));
            // Nested blends over play nodes, some inputs shared.
            std::vector<PoolHandle<PoseNode>> made;
            for (int p = 0, plays = 2 + pick(4); p < plays; ++p)
                made.push_back(layer.add_pose_node(PoseNode::play(handles[std::size_t(pick(int(handles.size())))])));
            for (int b = 0, blends = 1 + pick(3); b < blends; ++b) {
                // Inputs are drawn from nodes already made, earlier blends included. That gives
                // shared and nested inputs but no cycle, which the reference fold could not end.
                std::vector<BlendPose> inputs;
                for (int i = 0, n = 1 + pick(4); i < n; ++i) {
                    PoseWeight weight = ConstantWeight{0.5f};
                    if (pick(4) != 0) {
                        params.push_back("w" + std::to_string(params.size()));
                        weight = ParameterWeight{params.back()};
                    }
                    inputs.push_back({weight, made[std::size_t(pick(int(made.size())))]});
                }
                made.push_back(layer.add_pose_node(PoseNode::blend(std::move(inputs))));
            }
            const auto state = layer.add_state({"S", made.back()});
            layer.set_entry_state(state);
            if (pick(2) == 0) layer.set_mask(LayerMask({node()}));
            m.add_layer(std::move(layer));
        }

        for (int tick = 0; tick < 20; ++tick) {
            // Now and then the names move: the parameters come back in
            // another order, or one more is defined ahead of the rest.
            if (pick(4) == 0) {
                std::vector<std::string> order = params;
                std::shuffle(order.begin(), order.end(), rng);
                ParameterContainer moved;
                // Defined before the weights, so each of them sits one place later than its order
                // alone would put it, and a remembered place no longer fits.
                if (pick(2) == 0) moved.set_rule("unused" + std::to_string(tick), true);
                for (const std::string& p : order) moved.set_weight(p, 0.0f);
                m.parameters_mut() = std::move(moved);
            }
            for (const std::string& p : params) {
                // Zero stands twice so that inputs often drop out. -0.5 must act like zero, and 1
                // replaces what the inputs before it gave.
                static constexpr float weights[] = {0.0f, 0.0f, 1.0f, -0.5f, 0.25f};
                m.parameters_mut().set_weight(p, pick(3) == 0 ? real(0.0f, 1.0f) : weights[pick(5)]);
            }
            // Now and then a node changes in place through the layer's own
            // access: a play node takes another clip, or a blend input
            // another play node (so no cycle comes of it).
            if (pick(3) == 0) {
                MachineLayer& layer = m.layers_mut()[std::size_t(pick(int(m.layers().size())))];
                ObjectPool<PoseNode>& nodes = layer.nodes();
                // `plays` cannot end up empty: each layer is given at least two play nodes, and
                // the edits below never change a node's kind.
                std::vector<PoolHandle<PoseNode>> live, plays;
                for (auto [h, n] : nodes.pairs()) {
                    live.push_back(h);
                    if (std::holds_alternative<PlayAnimation>(n.kind)) plays.push_back(h);
                }
                PoseNode& edited = nodes.borrow(live[std::size_t(pick(int(live.size())))]);
                if (auto* play = std::get_if<PlayAnimation>(&edited.kind))
                    play->animation = handles[std::size_t(pick(int(handles.size())))];
                else if (auto& inputs = std::get<BlendAnimations>(edited.kind).pose_sources; !inputs.empty())
                    inputs[std::size_t(pick(int(inputs.size())))].pose_source = plays[std::size_t(pick(int(plays.size())))];
            }
            for (MachineLayer& layer : m.layers_mut()) {
                // 2 must act like 1. The first layer gets a weight as well, which the fold must
                // ignore.
                static constexpr float weights[] = {0.0f, 1.0f, 0.5f, 2.0f};
                layer.set_weight(weights[pick(4)]);
                // A new mask gives the layer's pose, and so the fold, another shape.
                if (pick(5) == 0) layer.set_mask(pick(2) == 0 ? LayerMask() : LayerMask({node()}));
            }
            const AnimationPose& got = m.evaluate_pose(clips, real(0.0f, 0.05f));
            const std::string where = "machine " + std::to_string(machine_index) + " tick " + std::to_string(tick);
            std::set<PoolHandle<AnimationClip>> played;
            ASSERT_EQ(folded_reference::machine_pose(m, clips, played), got) << where;
            for (const PoolHandle<AnimationClip> h : played)
                ASSERT_EQ(folded_reference::sampled(clips.get(h)), clips.get(h).pose()) << where << " clip " << h.index;
        }
    }
}

// A clip evaluated again and again while its tracks are switched off and on,
// retargeted and rebound, some two to one binding: the pose refilled in
// place equals one emptied, set track by track and tidied each time (nodes
// keep their places from one fill to the next).
TEST(AnimationClip, APoseRefilledInPlaceMatchesAFreshOneAsTracksChange) {
    std::mt19937 rng(20261221);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const AnimatedProperty bindings[] = {AnimatedProperty::position(), AnimatedProperty::scale(),
                                         AnimatedProperty::property("weights[0]", ValueType::Vector3),
                                         AnimatedProperty::property("weights[1]", ValueType::Vector3)};
    AnimationClip clip;
    for (int t = 0; t < 12; ++t) {
        // Twelve tracks share 4 nodes times 4 bindings, or 16 pairs, so it is common for two
        // tracks to write the same value. The later one must win in both poses.
        ClipTrack track =
            ClipTrack::make(TrackValueKind::Vector3, bindings[pick(4)], ErasedPoolHandle{std::uint32_t(1 + pick(4)), 1});
        for (KeyCurve& c : track.curves) c = curve({{0.0f, real(-1.0f, 1.0f)}, {1.0f, real(-1.0f, 1.0f)}});
        clip.add_track(std::move(track));
    }
    clip.set_time_slice({0.0f, 1.0f});
    // Kept from round to round because nodes hold their places between fills. A new pose each time
    // could list the same nodes in another order and compare unequal.
    AnimationPose plain;
    for (int round = 0; round < 200; ++round) {
        for (int k = pick(3); k > 0; --k) {
            ClipTrack& track = clip.tracks_mut()[std::size_t(pick(12))];
            switch (pick(3)) {
                case 0: track.enabled = !track.enabled; break;
                case 1: track.target = ErasedPoolHandle{std::uint32_t(1 + pick(4)), 1}; break;
                default: track.property = bindings[pick(4)]; break;
            }
        }
        // Ticked after the edits, so the clip's pose is refilled from this round's tracks before
        // it is compared.
        clip.tick(real(0.0f, 0.1f));
        plain.clear_values();
        for (const ClipTrack& t : clip.tracks())
            if (t.enabled)
                if (auto v = t.fetch(clip.time_position())) plain.set(t.target, t.property, *v);
        // A node whose tracks were all switched off or moved away is left without values here, and
        // the clip's pose must not list such a node.
        plain.remove_empty_nodes();
        // Has to stop on a difference, because the loops below index both poses by the sizes of
        // one.
        ASSERT_EQ(plain, clip.pose()) << "round " << round;
        // Bindings equal field by field, not only as equality sees them.
        for (std::size_t i = 0; i < plain.nodes().size(); ++i)
            for (std::size_t j = 0; j < plain.nodes()[i].values.size(); ++j) {
                const AnimatedProperty& a = plain.nodes()[i].values[j].binding;
                const AnimatedProperty& b = clip.pose().nodes()[i].values[j].binding;
                ASSERT_EQ(a.path, b.path) << "round " << round;
                ASSERT_EQ(a.value_type, b.value_type) << "round " << round;
            }
    }
}

}  // namespace animation_machine_fold_test
}  // namespace quarn
