/*
 * Exercises how an animation pose stores values per node and binding, copies and masks them,
 * blends them by weight and applies them to nodes. Small poses are built by hand, changed through
 * the pose's own methods, then read back through lookups or compared whole. The overloads that
 * take a memo or a slot are checked against the plain ones, which serve as the reference: the memo
 * is filled by a first call, something is changed, and both routes must still agree. The last
 * tests apply values to recording nodes and count captured log messages, or convert single values
 * to property types.
 */
#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/animation/pose.hpp"
#include "foundation/animation/pose_target.hpp"
#include "foundation/log/log.hpp"
#include "foundation/tests/animation_test_support.hpp"

namespace quarn {
namespace animation_pose_test {

using namespace animation_test;

// A and B differ in their first number alone; tests that need more nodes carry on with {3, 1} and
// {4, 1}.
constexpr ErasedPoolHandle A{1, 1};
constexpr ErasedPoolHandle B{2, 1};

// Nodes are set in list order, and the cases about swapped or differently shaped poses rely on
// that order. Each listed node gets a position and no other binding.
AnimationPose pose_of(std::initializer_list<std::pair<ErasedPoolHandle, glm::vec3>> positions) {
    AnimationPose p;
    for (auto [node, pos] : positions) p.set(node, AnimatedProperty::position(), pos);
    return p;
}

// A missing position comes back as -999 in all components, a value no test sets, so a lost node
// shows up as a failed comparison and not as a null dereference. A position holding another kind
// of value makes std::get throw.
glm::vec3 position(const AnimationPose& p, ErasedPoolHandle node) {
    const TrackValue* v = p.find(node, AnimatedProperty::position());
    return v ? std::get<glm::vec3>(*v) : glm::vec3(-999.0f);
}

// Copying over a pose of any earlier shape, masked or not, leaves one that
// finds exactly the source's nodes.
TEST(AnimationPose, ACopyFindsExactlyTheNodesOfItsSource) {
    static constexpr ErasedPoolHandle C{3, 1};
    const AnimationPose source = pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}});
    struct Case {
        const char* what;
        // The pose as it stands before the copy. Its nodes, order and bindings are what a copy
        // might wrongly leave behind.
        AnimationPose before;
    };
    const Case cases[] = {
        {"same nodes in the same order", pose_of({{A, glm::vec3(7)}, {B, glm::vec3(8)}})},
        {"same nodes swapped", pose_of({{B, glm::vec3(8)}, {A, glm::vec3(7)}})},
        {"as many nodes, another one", pose_of({{A, glm::vec3(7)}, {C, glm::vec3(9)}})},
        {"fewer nodes", pose_of({{A, glm::vec3(7)}})},
        {"more nodes", pose_of({{C, glm::vec3(9)}, {A, glm::vec3(7)}, {B, glm::vec3(8)}})},
        {"empty", AnimationPose()},
        {"same nodes, other bindings", [] {
             // Here B holds two values and neither is a position, so the node list matches the
             // source while the bindings do not. A copy that compared nodes alone and kept the old
             // layout would fail to find B's position.
             AnimationPose p = pose_of({{A, glm::vec3(7)}});
             p.set(B, AnimatedProperty::property("weights[0]", ValueType::Vector3), glm::vec3(8));
             p.set(B, AnimatedProperty::scale(), glm::vec3(8));
             return p;
         }()},
    };
    for (const Case& c : cases) {
        // Work on a copy, because the same starting pose is needed again for the masked half
        // below.
        AnimationPose p = c.before;
        p = source;
        // Whole-pose equality and lookup by node are checked separately, since stored values could
        // be right while the index still pointed at places from the earlier shape.
        EXPECT_EQ(source, p) << c.what;
        EXPECT_EQ(glm::vec3(1), position(p, A)) << c.what;
        EXPECT_EQ(glm::vec3(2), position(p, B)) << c.what;
        EXPECT_EQ(nullptr, p.find(C)) << c.what;
        // The index must also place values set after the copy.
        p.set(B, AnimatedProperty::position(), glm::vec3(5));
        EXPECT_EQ(glm::vec3(5), position(p, B)) << c.what;
        // Setting a binding B already has replaces its value, so the count stays at two nodes.
        EXPECT_EQ(2u, p.nodes().size()) << c.what;

        // Copying without a masked node equals copying and then removing it.
        const LayerMask mask({A});
        AnimationPose expected = source;
        expected.remove_masked(mask);
        AnimationPose masked = c.before;
        // With A masked, the source {A: 1, B: 2} leaves just {B: 2}, whatever the target held
        // before.
        masked.assign_unmasked(source, mask);
        EXPECT_EQ(expected, masked) << c.what;
        EXPECT_EQ(nullptr, masked.find(A)) << c.what;
        EXPECT_EQ(glm::vec3(2), position(masked, B)) << c.what;
        // One value means nothing survived from the target: in the case with other bindings B held
        // two before the copy.
        EXPECT_EQ(1u, masked.find(B)->values.size()) << c.what;
        EXPECT_EQ(nullptr, masked.find(C)) << c.what;
        // C is new to the masked pose, so this adds a node after the copy; B's value must not move
        // or change with it.
        masked.set(C, AnimatedProperty::position(), glm::vec3(6));
        EXPECT_EQ(glm::vec3(6), position(masked, C)) << c.what;
        EXPECT_EQ(glm::vec3(2), position(masked, B)) << c.what;
    }
}

// The values a node shows belong to the pose that holds them: copies and
// moves read their own once the source changes or is gone, and a node that
// gains a value in the middle leaves its neighbours' values as they were.
TEST(AnimationPose, EachPoseShowsItsOwnValues) {
    static constexpr ErasedPoolHandle C{3, 1};
    // Flattens a pose into owned pairs of node and value, in stored order. It reads through each
    // node's values and not through find, because that view is what must still hold once the
    // source is gone.
    const auto show = [](const AnimationPose& p) {
        std::vector<std::pair<ErasedPoolHandle, BoundValue>> out;
        for (const NodePose& n : p.nodes())
            for (const BoundValue& v : n.values) out.emplace_back(n.node, v);
        return out;
    };
    struct Case {
        const char* what;
        // A plain function pointer suffices because the lambdas capture nothing; the handles they
        // use have static storage.
        AnimationPose (*make)(AnimationPose& source);
    };
    const Case cases[] = {
        {"copied", [](AnimationPose& s) { return AnimationPose(s); }},
        {"copied over another shape", [](AnimationPose& s) {
             AnimationPose p = pose_of({{ErasedPoolHandle{3, 1}, glm::vec3(9)}});
             p = s;
             return p;
         }},
        {"copied over the same shape", [](AnimationPose& s) {
             // The first copy gives p the shape of s, and the changed value makes the second copy
             // matter: A must go from 9 back to 1.
             AnimationPose p = s;
             p.set(A, AnimatedProperty::position(), glm::vec3(9));
             p = s;
             return p;
         }},
        {"moved", [](AnimationPose& s) { return AnimationPose(std::move(s)); }},
        {"copied unmasked", [](AnimationPose& s) {
             AnimationPose p;
             // C is not in the source yet, so the mask holds nothing back and the result must
             // equal a full copy.
             p.assign_unmasked(s, LayerMask({C}));
             return p;
         }},
    };
    for (const Case& c : cases) {
        // Held by pointer so that the source can be destroyed at a chosen point, before the result
        // is read.
        auto source = std::make_unique<AnimationPose>(pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}}));
        // Taken before make runs, because the move case gives the source's contents away.
        const auto expected = show(*source);
        AnimationPose p = c.make(*source);
        // The source grows in two ways, a second value on A and a new node C, before it is
        // destroyed. In the move case these calls write to the pose that was moved from.
        source->set(A, AnimatedProperty::scale(), glm::vec3(5));
        source->set(C, AnimatedProperty::position(), glm::vec3(6));
        source.reset();
        EXPECT_EQ(expected, show(p)) << c.what;

        // A grows while B, after it, keeps its value; then B grows at the end.
        p.set(A, AnimatedProperty::scale(), glm::vec3(3));
        p.set(B, AnimatedProperty::scale(), glm::vec3(4));
        ASSERT_EQ(2u, p.nodes().size()) << c.what;
        EXPECT_EQ(2u, p.find(A)->values.size()) << c.what;
        EXPECT_EQ(glm::vec3(1), position(p, A)) << c.what;
        EXPECT_EQ(glm::vec3(2), position(p, B)) << c.what;
        const TrackValue* scale = p.find(B, AnimatedProperty::scale());
        // Must stop the test here, as the next check dereferences the pointer.
        ASSERT_NE(nullptr, scale) << c.what;
        EXPECT_EQ(glm::vec3(4), std::get<glm::vec3>(*scale)) << c.what;
    }
}

// A masked copy that remembers the last one gives what a plain one gives,
// whatever changed in between: values, the source's shape, the mask, or
// the result itself.
TEST(AnimationPose, ARememberedMaskedCopyFollowsEveryChange) {
    static constexpr ErasedPoolHandle C{3, 1};
    struct Case {
        const char* what;
        // The change may touch any of the three things the memo was built from: the source, the
        // mask or the earlier result.
        void (*change)(AnimationPose& source, LayerMask& mask, AnimationPose& result);
    };
    const Case cases[] = {
        {"values only", [](AnimationPose& s, LayerMask&, AnimationPose&) {
             s.set(B, AnimatedProperty::position(), glm::vec3(5));
             s.set(C, AnimatedProperty::position(), glm::vec3(6));
         }},
        {"the source gains a node", [](AnimationPose& s, LayerMask&, AnimationPose&) {
             s.set(ErasedPoolHandle{4, 1}, AnimatedProperty::position(), glm::vec3(5));
         }},
        {"a kept node gains a binding", [](AnimationPose& s, LayerMask&, AnimationPose&) {
             s.set(B, AnimatedProperty::scale(), glm::vec3(5));
         }},
        {"the source loses a node", [](AnimationPose& s, LayerMask&, AnimationPose&) { s.remove_masked(LayerMask({B})); }},
        {"the source is refilled with another binding", [](AnimationPose& s, LayerMask&, AnimationPose&) {
             // The slot starts at 0 and is handed on from call to call between begin_refill and
             // end_refill. Before and after, the source has three nodes with one value each; B
             // merely swaps position for scale, so counts alone would not reveal the new shape.
             std::uint32_t slot = 0;
             s.begin_refill();
             s.refill(A, AnimatedProperty::position(), glm::vec3(1), slot);
             s.refill(B, AnimatedProperty::scale(), glm::vec3(5), slot);
             s.refill(C, AnimatedProperty::position(), glm::vec3(6), slot);
             s.end_refill();
         }},
        {"another mask", [](AnimationPose&, LayerMask& m, AnimationPose&) { m = LayerMask({B}); }},
        {"the result changed", [](AnimationPose&, LayerMask&, AnimationPose& r) {
             // The result now holds a node the source lacks. The next remembered copy must drop
             // it, not just overwrite the values it knows.
             r.set(ErasedPoolHandle{4, 1}, AnimatedProperty::position(), glm::vec3(5));
         }},
        {"the result copied over", [](AnimationPose& s, LayerMask&, AnimationPose& r) { r = s; }},
    };
    for (const Case& c : cases) {
        AnimationPose source = pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}, {C, glm::vec3(3)}});
        LayerMask mask({A});
        AnimationPose result;
        MaskedCopyMemo memo;
        // Fills the memo before the change, so that the copies below start with something
        // remembered that may be out of date.
        result.assign_unmasked(source, mask, memo);
        c.change(source, mask, result);
        // Round 0 meets the change itself. Round 1 follows a mere value change, so it checks the
        // memo as renewed by round 0.
        for (int round = 0; round < 2; ++round) {
            AnimationPose expected;
            // The reference starts from an empty pose and uses no memo, so it carries nothing over
            // from earlier rounds.
            expected.assign_unmasked(source, mask);
            result.assign_unmasked(source, mask, memo);
            EXPECT_EQ(expected, result) << c.what << ", round " << round;
            // C keeps its position binding in every case, so this alters a value and leaves the
            // shape alone. Round 1 sees 7.
            source.set(C, AnimatedProperty::position(), glm::vec3(float(7 + round)));
        }
    }
}

// A remembered blend moves only values while both poses keep their shapes
// (and its mask stays); after any change it gives what a plain blend gives.
TEST(AnimationPose, ARememberedBlendFollowsEveryChange) {
    static constexpr ErasedPoolHandle C{3, 1};
    struct Case {
        const char* what;
        void (*change)(AnimationPose& base, AnimationPose& theirs, LayerMask& mask);
    };
    const Case cases[] = {
        {"values only",
         [](AnimationPose&, AnimationPose& t, LayerMask&) { t.set(B, AnimatedProperty::position(), glm::vec3(5)); }},
        {"theirs refilled in another order, as many values", [](AnimationPose&, AnimationPose& t, LayerMask&) {
             // Theirs keeps two nodes with one value each, but B's value becomes a scale. A memo
             // that compared counts alone would blend that scale into B's position.
             std::uint32_t slot = 0;
             t.begin_refill();
             t.refill(B, AnimatedProperty::scale(), glm::vec3(4), slot);
             t.refill(C, AnimatedProperty::position(), glm::vec3(6), slot);
             t.end_refill();
         }},
        {"theirs gains a node ours lacks", [](AnimationPose&, AnimationPose& t, LayerMask&) {
             t.set(ErasedPoolHandle{4, 1}, AnimatedProperty::position(), glm::vec3(5));
         }},
        {"ours gains a binding",
         [](AnimationPose& b, AnimationPose&, LayerMask&) { b.set(B, AnimatedProperty::scale(), glm::vec3(2)); }},
        {"ours loses a node", [](AnimationPose& b, AnimationPose&, LayerMask&) { b.remove_masked(LayerMask({A})); }},
        {"another mask", [](AnimationPose&, AnimationPose&, LayerMask& m) { m = LayerMask({B}); }},
        {"no mask any more", [](AnimationPose&, AnimationPose&, LayerMask& m) { m = LayerMask(); }},
    };
    for (const bool with_mask : {false, true}) {
        for (const Case& c : cases) {
            AnimationPose base = pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}, {C, glm::vec3(3)}});
            AnimationPose theirs = pose_of({{B, glm::vec3(8)}, {C, glm::vec3(9)}});
            // An empty mask is still passed by address, so the unmasked run takes the same
            // overload as the masked one.
            LayerMask mask = with_mask ? LayerMask({C}) : LayerMask();
            BlendMemo memo;
            AnimationPose ours = base;
            // The memo is filled at weight 0.5 while the rounds below use 0.25, so a remembered
            // weight would show as a wrong result.
            ours.blend_toward(theirs, 0.5f, &mask, memo);
            c.change(base, theirs, mask);
            for (int round = 0; round < 2; ++round) {
                // Each round starts from a copy, as a fold does tick after tick.
                AnimationPose expected = base;
                expected.blend_toward(theirs, 0.25f, &mask);
                ours = base;
                // In the values-only case B goes from 2 toward 5 by 0.25, which gives 2.75, in
                // both the plain and the remembered blend.
                ours.blend_toward(theirs, 0.25f, &mask, memo);
                EXPECT_EQ(expected, ours) << c.what << ", masked " << with_mask << ", round " << round;
                // Theirs has a position for C in every case, so only a value changes. Without a
                // mask, round 1 blends C from 3 toward 7 and gets 4.
                theirs.set(C, AnimatedProperty::position(), glm::vec3(float(7 + round)));
            }
        }
    }
}

// A remembered place is only a guess: wherever it points, the value lands
// on its own node, as a plain set puts it.
TEST(AnimationPose, ARememberedPlaceNeverMisplacesAValue) {
    static constexpr ErasedPoolHandle C{3, 1};
    struct Case {
        const char* what;
        ErasedPoolHandle node;
        // The guess passed in; the call writes the true place back, which slot_after checks. With
        // one value per node, A sits at 0, B at 1 and a newly added C at 2.
        std::uint32_t slot;
        std::uint32_t slot_after;
    };
    const Case cases[] = {
        {"the right place", B, 1, 1},
        {"another node's place", B, 0, 1},
        {"past the end", A, 9, 0},
        {"a node not yet in the pose", C, 1, 2},
    };
    for (const Case& c : cases) {
        AnimationPose expected = pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}});
        expected.set(c.node, AnimatedProperty::position(), glm::vec3(7));
        AnimationPose p = pose_of({{A, glm::vec3(1)}, {B, glm::vec3(2)}});
        std::uint32_t slot = c.slot;
        // For B with guess 0, the place belongs to A: the value must still go to B, A must keep 1,
        // and slot must become 1.
        p.set(c.node, AnimatedProperty::position(), glm::vec3(7), slot);
        EXPECT_EQ(expected, p) << c.what;
        EXPECT_EQ(glm::vec3(7), position(p, c.node)) << c.what;
        EXPECT_EQ(c.slot_after, slot) << c.what;
    }
}

TEST(AnimationPose, BlendMovesTowardTheOtherPoseByTheWeight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float weight, expected_x;
    };
    // Weights outside 0 to 1 are held to the nearer end, so 3 acts as 1 and -1 as 0. NaN must
    // count as 0, or it would spread into the position.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.25f, 2.5f}, Case{1.0f, 10.0f}, Case{3.0f, 10.0f}, Case{-1.0f, 0.0f},
                          Case{nan, 0.0f}}) {
        AnimationPose p = pose_of({{A, glm::vec3(0)}});
        p.blend_toward(pose_of({{A, glm::vec3(10, 0, 0)}}), c.weight);
        EXPECT_FLOAT_EQ(position(p, A).x, c.expected_x) << "weight " << c.weight;
    }

    // A value only the other pose has is taken as it is, unless its weight is 0.
    AnimationPose p = pose_of({{A, glm::vec3(0)}});
    p.blend_toward(pose_of({{B, glm::vec3(4)}}), 0.0f);
    EXPECT_EQ(p.find(B), nullptr);
    // B arrives as the full 4, not 0.4: with no value of its own to blend from, the pose takes the
    // other's unscaled. A, which the other pose lacks, stays as it was.
    p.blend_toward(pose_of({{B, glm::vec3(4)}}), 0.1f);
    EXPECT_EQ(position(p, B), glm::vec3(4));
    EXPECT_EQ(position(p, A), glm::vec3(0));
}

TEST(AnimationPose, FoldingSuccessiveWeightsGivesTheWeightedAverage) {
    // Clip weights 0.5, 0.25, 0.25 written as running-sum shares: 1, 1/3, 1/4.
    AnimationPose p = pose_of({{A, glm::vec3(0)}});
    // Each share is the clip's weight over the sum so far. The first step gives 10 / 3, about
    // 3.33; the second moves a quarter of the way to 20 and lands on 7.5, the same as 0 + 2.5 + 5.
    p.blend_toward(pose_of({{A, glm::vec3(10, 0, 0)}}), 0.25f / 0.75f);
    p.blend_toward(pose_of({{A, glm::vec3(20, 0, 0)}}), 0.25f / 1.0f);
    EXPECT_NEAR(position(p, A).x, 0.5f * 0 + 0.25f * 10 + 0.25f * 20, 1e-5f);
}

TEST(AnimationPose, RotationsBlendTheShortWay) {
    const glm::quat q = glm::angleAxis(0.6f, glm::normalize(glm::vec3(1, 2, 3)));
    // q against -q is no turn at all.
    const glm::quat half = nlerp_shortest(q, -q, 0.5f);
    // A plain average of q and -q is zero and cannot be normalised, so one side must be negated
    // first. The absolute value lets either sign of the result pass, as both mean the same
    // rotation.
    EXPECT_NEAR(std::abs(glm::dot(half, q)), 1.0f, 1e-6f);

    // From a quarter turn to the negated identity: halfway is an eighth turn.
    const glm::quat quarter = glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0));
    AnimationPose p;
    p.set(A, AnimatedProperty::rotation(), quarter);
    AnimationPose other;
    // The constructor takes w first, so this is the identity with its sign turned. Its dot product
    // with the quarter turn is negative; blending without negating one of them would end at a 225
    // degree turn instead of 45.
    other.set(A, AnimatedProperty::rotation(), glm::quat(-1, 0, 0, 0));
    p.blend_toward(other, 0.5f);
    const glm::quat r = std::get<glm::quat>(*p.find(A, AnimatedProperty::rotation()));
    EXPECT_NEAR(std::abs(glm::dot(r, glm::angleAxis(0.7853982f, glm::vec3(0, 1, 0)))), 1.0f, 1e-6f);
    // Averaging the components alone would leave a length of about 0.92 here, so the blend has to
    // normalise.
    EXPECT_NEAR(glm::length(r), 1.0f, 1e-6f);
}

TEST(AnimationPose, SameRotationAcceptsTheNegation) {
    const glm::quat q(0.5f, 0.5f, -0.5f, 0.5f);
    EXPECT_TRUE(same_rotation(q, q));
    EXPECT_TRUE(same_rotation(q, -q));
    EXPECT_FALSE(same_rotation(q, glm::quat(0.5f, -0.5f, -0.5f, 0.5f)));  // one component flipped
    // The last component is a tiny float step or two above 0.5, so the comparison is exact up to
    // an overall sign and has no tolerance.
    EXPECT_FALSE(same_rotation(q, glm::quat(0.5f, 0.5f, -0.5f, 0.5000001f)));
}

TEST(AnimationPose, MaskedNodesAreLeftAlone) {
    LayerMask mask({B});
    AnimationPose p = pose_of({{A, glm::vec3(0)}, {B, glm::vec3(0)}});
    // At weight 1 an unmasked node takes the other value entirely, so A becomes 1 while the masked
    // B stays 0.
    p.blend_toward(pose_of({{A, glm::vec3(1)}, {B, glm::vec3(1)}}), 1.0f, &mask);
    EXPECT_EQ(position(p, A), glm::vec3(1));
    EXPECT_EQ(position(p, B), glm::vec3(0));

    p.remove_masked(mask);
    EXPECT_EQ(p.find(B), nullptr);
    EXPECT_EQ(position(p, A), glm::vec3(1));
    // The index follows the removal.
    p.set(B, AnimatedProperty::scale(), glm::vec3(2));
    EXPECT_EQ(p.nodes().size(), 2u);
    EXPECT_EQ(position(p, A), glm::vec3(1));
}

TEST(AnimationPose, ApplicationReachesLiveNodesAndLogsWhatCannotApply) {
    RecordingGraph graph;
    // Creates the node for A and lists the one property path it accepts. B is never added to the
    // graph.
    graph.nodes[A].known_paths = {"blend_shapes[0].weight"};
    AnimationPose pose;
    pose.set(A, AnimatedProperty::position(), glm::vec3(1, 2, 3));
    pose.set(A, AnimatedProperty::rotation(), glm::quat(0, 0, 1, 0));
    // A single float is not accepted as a uniform scale: it is logged and the node's scale stays
    // unset.
    pose.set(A, AnimatedProperty::scale(), 2.0f);
    pose.set(A, AnimatedProperty::property("blend_shapes[0].weight", ValueType::F32), 40.0f);
    pose.set(A, AnimatedProperty::property("blend_shapes[9].weight", ValueType::F32), 1.0f);
    // This path is not among the known ones either, but the message expected below is about the
    // value's kind, and it is the sole one for this binding.
    pose.set(A, AnimatedProperty::property("offset", ValueType::Vector3), 1.0f);
    pose.set(B, AnimatedProperty::position(), glm::vec3(5));  // no live node
    pose.set(ErasedPoolHandle::none(), AnimatedProperty::position(), glm::vec3(5));

    // Has to be in place before apply_pose, so that the messages it logs are captured.
    log::Capture logs;
    apply_pose(pose, graph);
    const RecordingNode& a = graph.nodes[A];
    EXPECT_EQ(a.position, glm::vec3(1, 2, 3));
    EXPECT_EQ(a.rotation, glm::quat(0, 0, 1, 0));
    EXPECT_FALSE(a.scale.has_value());
    // Must hold before the next line, where at would throw on a missing path. any_cast also needs
    // the stored type to be exactly float.
    ASSERT_EQ(a.properties.count("blend_shapes[0].weight"), 1u);
    EXPECT_FLOAT_EQ(std::any_cast<float>(a.properties.at("blend_shapes[0].weight")), 40.0f);

    EXPECT_EQ(logs.count("Unable to apply scaling, because underlying type is not Vector3!"), 1u);
    EXPECT_EQ(logs.count("Unable to set property `blend_shapes[9].weight`"), 1u);
    EXPECT_EQ(logs.count("Unable to set property `offset`: a Real value does not fit a Vector3 property"), 1u);
    EXPECT_EQ(logs.count("Invalid node handle found for animation pose, most likely it means that animation retargeting failed!"),
              1u);
    // The four messages counted above are all there may be, so the entries for B and the none
    // handle yield just one between them.
    EXPECT_EQ(logs.records().size(), 4u);
}

TEST(AnimationPose, WrongKindsForTransformBindingsAreLogged) {
    RecordingNode node;
    const std::vector<BoundValue> values = {
        {AnimatedProperty::position(), glm::quat(1, 0, 0, 0)},
        {AnimatedProperty::rotation(), glm::vec3(1)},
    };
    log::Capture logs;
    // Applies values straight to a node, with no pose or graph in between.
    apply_bound_values(values, node);
    EXPECT_FALSE(node.position || node.rotation);
    EXPECT_TRUE(logs.contains("Unable to apply position, because underlying type is not Vector3!"));
    EXPECT_TRUE(logs.contains("Unable to apply rotation, because underlying type is not UnitQuaternion!"));
}

TEST(AnimationPose, PropertyValuesConvertSafely) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The result is empty when the kinds do not fit. Otherwise it holds the property's exact type,
    // since any_cast throws on any other.
    auto as = [](TrackValue v, ValueType t) { return property_value(v, t); };
    EXPECT_EQ(std::any_cast<bool>(*as(0.5f, ValueType::Bool)), true);
    EXPECT_EQ(std::any_cast<double>(*as(0.5f, ValueType::F64)), 0.5);
    // Rounds to the nearest integer; cutting off the fraction would give -2.
    EXPECT_EQ(std::any_cast<std::int32_t>(*as(-2.6f, ValueType::I32)), -3);
    // Out-of-range values stop at the target type's limits: 300 becomes 255 and -5 becomes 0. The
    // limit has to apply before the cast, because converting a float that does not fit an integer
    // type is undefined in C++.
    EXPECT_EQ(std::any_cast<std::uint8_t>(*as(300.0f, ValueType::U8)), 255);
    EXPECT_EQ(std::any_cast<std::uint32_t>(*as(-5.0f, ValueType::U32)), 0u);
    // NaN has no nearest limit, so it becomes 0, while infinity below goes to the largest value.
    EXPECT_EQ(std::any_cast<std::int16_t>(*as(nan, ValueType::I16)), 0);
    EXPECT_EQ(std::any_cast<std::int64_t>(*as(std::numeric_limits<float>::infinity(), ValueType::I64)),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(std::any_cast<glm::vec2>(*as(glm::vec2(1, 2), ValueType::Vector2)), glm::vec2(1, 2));
    // Vectors are not widened and a rotation is not reduced to a number; both give an empty
    // result.
    EXPECT_FALSE(as(glm::vec2(1, 2), ValueType::Vector3));
    EXPECT_FALSE(as(glm::quat(1, 0, 0, 0), ValueType::F32));
}

}  // namespace
}  // namespace quarn
