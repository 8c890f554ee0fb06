/*
 * Checks the base part of a node: change reports, copying, script removal and reflection.
 * Connecting hands the base its handle and two senders; from then on mutable access to the tracked
 * properties sends messages tagged with that handle, and removing a script sends the script
 * itself. The tests keep the receiving ends and read them back. Connecting queues reports too, so
 * a test that counts later ones has to drain first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/base.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/reflect.hpp"
#include "foundation/reflect/walk.hpp"

namespace quarn {
namespace base_test {

using Kind = NodeMessageKind;

struct TestScript final : ScriptTrait {
    // A script is owned through a unique_ptr, which cannot be copied, so copying a base that holds
    // one needs this clone.
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<TestScript>(*this); }
    Uuid id() const override { return Uuid::from_literal("11111111-2222-4333-8444-555555555555"); }
    std::string debug_text() const override { return "TestScript"; }
};

// Both run flags are set, so a copy that resets them can be told from one that keeps them.
Script running_script() { return Script{std::make_unique<TestScript>(), true, true}; }

// Plays the graph's side and owns both ends of the two channels. When it is destroyed the
// receivers go with it, while a connected base still holds its senders.
struct Connected {
    std::pair<Sender<NodeMessage>, Receiver<NodeMessage>> messages = channel<NodeMessage>();
    std::pair<Sender<NodeScriptMessage>, Receiver<NodeScriptMessage>> scripts = channel<NodeScriptMessage>();

    void connect(Base& base, PoolHandle<Node> h) { base.on_connected_to_graph(h, messages.first, scripts.first); }
    std::vector<NodeMessage> drain() { return messages.second.drain(); }
};

TEST(BaseTracking, ReportsOnlyOnceConnectedAndThenEveryMutableAccess) {
    Base base = BaseBuilder().with_name("n").build_base();
    // Before connection nothing is reported: there is nowhere to report to.
    base.local_transform_mut().set_position({1, 0, 0});
    base.set_visibility(false);

    Connected graph;
    const PoolHandle<Node> h{4, 2};
    graph.connect(base, h);
    // Connecting reports each tracked property once, whether or not it was touched before: the
    // enabled flag was not, and is listed all the same.
    EXPECT_EQ((std::vector<NodeMessage>{{h, Kind::TransformChanged}, {h, Kind::VisibilityChanged},
                                        {h, Kind::EnabledFlagChanged}}),
              graph.drain());
    EXPECT_EQ(h, base.self_handle());

    // Access that changes nothing still reports, each time.
    (void)base.local_transform_mut();
    (void)base.local_transform_mut();
    base.set_visibility(base.visibility());
    base.set_enabled(true);
    (void)base.local_transform();
    // Four mutable calls, four reports, in call order; the plain read at the end adds none.
    EXPECT_EQ((std::vector<NodeMessage>{{h, Kind::TransformChanged},
                                        {h, Kind::TransformChanged},
                                        {h, Kind::VisibilityChanged},
                                        {h, Kind::EnabledFlagChanged}}),
              graph.drain());
}

TEST(BaseTracking, ReportToAGoneGraphIsLoggedAndTheAccessProceeds) {
    Base base;
    {
        // Ends before the base is used, which leaves the base with a sender whose receiver is
        // gone.
        Connected graph;
        graph.connect(base, {0, 1});
    }
    log::Capture capture;
    base.set_visibility(false);
    EXPECT_FALSE(base.visibility());
    EXPECT_EQ(1u, capture.count("Operation failed! Reason: "));
}

TEST(BaseValues, ClonesKeepTheInstanceIdAndFreshBasesDoNot) {
    Base a = BaseBuilder().with_script(running_script()).build_base();
    Base b;
    EXPECT_NE(a.instance_id(), b.instance_id());

    const Base copy = a;
    EXPECT_EQ(a.instance_id(), copy.instance_id());
    ASSERT_TRUE(copy.scripts()[0].script.has_value());
    // A copy starts with the script's run state reset, though it keeps the instance id; the source
    // stays running.
    EXPECT_FALSE(copy.scripts()[0].script->initialized);
    EXPECT_FALSE(copy.scripts()[0].script->started);
    EXPECT_TRUE(a.scripts()[0].script->initialized);
}

TEST(BaseValues, SetNameTouchesNoFlagAndSettersMarkChanged) {
    Base base;
    // Clears the flags first, so those seen later come from the setters under test.
    mark_inheritables_unmodified(base);
    base.set_name("renamed");
    EXPECT_EQ("renamed", base.name_owned());
    EXPECT_FALSE(base.visibility_value().is_modified());
    EXPECT_FALSE(base.tag().is_modified());

    // The setter returns the value it replaces, here the empty default.
    EXPECT_EQ("", base.set_tag("t"));
    EXPECT_TRUE(base.tag().is_modified());
    EXPECT_TRUE(base.tag().needs_sync());
    EXPECT_EQ(BitMask::all(), *base.render_mask());
}

TEST(BaseScripts, RemoveScriptHandsTheScriptOverOnlyWhenItCan) {
    Base base = BaseBuilder().with_name("holder").with_script(running_script()).with_script(running_script()).build_base();

    // Out of range: nothing happens.
    base.remove_script(5);
    EXPECT_FALSE(base.scripts()[0].should_be_deleted);

    {
        log::Capture capture;
        // Copied before the original is connected, so it has no sender, and removing its script
        // leaves the original intact for the part below.
        Base unconnected = base;
        unconnected.remove_script(0);
        // Even without a receiver the script is taken out and its slot marked; the log record is
        // the only sign that it could not be handed over.
        EXPECT_TRUE(unconnected.scripts()[0].should_be_deleted);
        EXPECT_FALSE(unconnected.scripts()[0].script.has_value());
        EXPECT_EQ(1u, capture.count("There is a script instance on a node holder, but no message sender. The script "
                                    "won't be correctly destroyed!"));
    }

    Connected graph;
    graph.connect(base, {2, 1});
    base.remove_script(1);
    auto message = graph.scripts.second.try_recv();
    ASSERT_TRUE(message.has_value());
    auto* destroy = std::get_if<NodeScriptMessage::Destroy>(&message->value);
    ASSERT_NE(nullptr, destroy);
    EXPECT_EQ((PoolHandle<Node>{2, 1}), destroy->node);
    EXPECT_EQ(1u, destroy->index);
    EXPECT_EQ("TestScript", destroy->script.instance->debug_text());
    // The slot is only marked and stays in the list, so the indices of other scripts, and the
    // index in the message, remain valid.
    EXPECT_EQ(2u, base.scripts().size());

    // Already taken: marked again, nothing sent.
    base.remove_script(1);
    EXPECT_TRUE(base.scripts()[1].should_be_deleted);
    EXPECT_FALSE(graph.scripts.second.try_recv().has_value());
}

TEST(BaseReflection, ListsEighteenFieldsInOrderWithReadOnlyMarks) {
    const std::vector<std::pair<std::string, bool>> expected = {
        {"Name", false},
        {"Local Transform", false},
        {"Visibility", false},
        {"Enabled", false},
        {"Render Mask", false},
        {"Lifetime", false},
        {"Lod Group", false},
        {"Tag", false},
        {"Cast Shadows", false},
        {"Properties", false},
        {"Frustum Culling", false},
        {"Is Resource Instance Root", true},
        {"Global Visibility", true},
        {"Global Transform", true},
        {"Resource", true},
        {"Instance Id", false},
        {"Scripts", false},
        {"Global Enabled", true},
    };
    Base base;
    const auto fields = reflect_fields(base);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(expected.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(expected[i].first, fields[i].display_name) << i;
        EXPECT_EQ(expected[i].second, fields[i].read_only) << fields[i].name;
    }
}

TEST(BaseReflection, SettingByNameMarksChangedAndReportsTheTrackedValues) {
    Base base;
    Connected graph;
    graph.connect(base, {0, 1});
    (void)graph.drain();

    // Fields are set by their internal name, "tag", not by the display name "Tag".
    ASSERT_TRUE(reflect_set(base, "tag", std::any(std::string("enemy"))).has_value());
    EXPECT_EQ("enemy", *base.tag());
    EXPECT_TRUE(base.tag().needs_sync());
    // Two refusals: a read-only field, and an int offered to a string field.
    EXPECT_FALSE(reflect_set(base, "global_visibility", std::any(false)).has_value());
    EXPECT_FALSE(reflect_set(base, "tag", std::any(3)).has_value());

    // Mutable reflection access goes through the tracked properties.
    const auto reports = graph.drain();
    for (Kind kind : {Kind::TransformChanged, Kind::VisibilityChanged, Kind::EnabledFlagChanged}) {
        // Looks for at least one report of each kind, as the number of accesses per call is not
        // fixed here. Only the tag was set, yet all three tracked kinds appear.
        EXPECT_TRUE(std::find(reports.begin(), reports.end(), NodeMessage{{0, 1}, kind}) != reports.end());
    }
}

}  // namespace
}  // namespace quarn
