/*
 * Exercises the scene graph: linking and removal, transforms without scale, the printed summary,
 * event broadcast and sound sources. Most tests use a fixture whose nodes write their callbacks
 * into a shared journal as "unlink a" or "removed a", while a channel collects the graph's events.
 * Comparing both lists shows the order of the work as well as its result. Handles are an index and
 * a generation, printed as 1:1, and stop_text gives the message of an operation that the graph
 * refuses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/scene/graph/graph.hpp"
#include "engine/scene/pivot.hpp"
#include "foundation/log/log.hpp"
#include "graph_test_support.hpp"

namespace quarn {
namespace graph_test {

using graph_test::counting;
using graph_test::Journal;
using graph_test::stop_text;
using Handle = PoolHandle<Node>;

// The debug text is printed word for word in the summary test, so the two must change together.
struct TestScript final : ScriptTrait {
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<TestScript>(*this); }
    Uuid id() const override { return Uuid::from_literal("11111111-2222-4333-8444-555555555555"); }
    std::string debug_text() const override { return "Mover { speed: 2 }"; }
};

// A rootless graph with a journal and an event receiver.
struct Fixture {
    Graph graph;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Receiver<GraphEvent> events;

    // The sender is in place before a node exists, so the Added event of the root is caught as
    // well.
    Fixture() {
        auto [sender, receiver] = channel<GraphEvent>();
        graph.event_broadcaster().senders.push_back(std::move(sender));
        events = std::move(receiver);
    }
    // With no root yet the new node becomes the root; later ones go under it until a test links
    // them elsewhere.
    Handle add(std::string_view name, BaseBuilder builder = BaseBuilder()) {
        return graph.add_node(counting(journal, name, std::move(builder)));
    }
    // Gives the node's own list by reference, not a copy, so it reflects later changes to the
    // graph.
    const std::vector<Handle>& children(Handle h) { return graph[h].base().children(); }
};

TEST(GraphStructure, FirstNodeBecomesTheRootAndLaterOnesItsLastChildren) {
    Fixture f;
    const Handle root = f.add("root");
    EXPECT_EQ(root, f.graph.root());
    EXPECT_TRUE(f.graph[root].base().parent().is_none());
    // The root is set without being linked anywhere, so no unlink callback runs for it.
    EXPECT_EQ(0u, f.journal->count("unlink root"));

    const Handle a = f.add("a");
    const Handle b = f.add("b");
    EXPECT_EQ((std::vector<Handle>{a, b}), f.children(root));
    EXPECT_EQ(root, f.graph[b].base().parent());
    EXPECT_EQ(a, f.graph.instance_id_map().at(f.graph[a].base().instance_id()));
    EXPECT_EQ((std::vector<GraphEvent>{{GraphEvent::Kind::Added, root},
                                       {GraphEvent::Kind::Added, a},
                                       {GraphEvent::Kind::Added, b}}),
              f.events.drain());
}

TEST(GraphStructure, ANodeBuiltWithChildrenAdoptsThemInOrder) {
    Fixture f;
    const Handle root = f.add("root");
    const Handle a = f.add("a");
    const Handle b = f.add("b");
    const Handle c = f.add("c");
    // The children are named out of creation order to show that the builder's order counts. They
    // leave the root, which keeps b and gets the holder after it.
    const Handle holder = f.add("holder", BaseBuilder().with_children({c, a}));
    EXPECT_EQ((std::vector<Handle>{c, a}), f.children(holder));
    EXPECT_EQ((std::vector<Handle>{b, holder}), f.children(root));
    EXPECT_EQ(holder, f.graph[a].base().parent());
}

// Each script is announced by its own Initialize message, which carries the node and the script's
// index in it.
TEST(GraphStructure, AddingAnnouncesScriptsAndConnectsTheNode) {
    Fixture f;
    f.add("root");
    const Handle h = f.add("scripted", BaseBuilder()
                                          .with_script(Script{std::make_unique<TestScript>()})
                                          .with_script(Script{std::make_unique<TestScript>()}));
    std::vector<std::size_t> slots;
    // Ends when the queue is empty; the graph queues the messages while adding, so none can arrive
    // later.
    while (auto m = f.graph.script_message_receiver().try_recv()) {
        auto* init = std::get_if<NodeScriptMessage::Initialize>(&m->value);
        ASSERT_NE(nullptr, init);
        EXPECT_EQ(h, init->node);
        slots.push_back(init->index);
    }
    EXPECT_EQ((std::vector<std::size_t>{0, 1}), slots);
    EXPECT_EQ(h, f.graph[h].base().self_handle());
}

// Linking changes the parent at once, but the global transform is only brought up to date by the
// next update.
TEST(GraphStructure, LinkingMovesTheNodeAndKeepsItsLocalTransform) {
    Fixture f;
    const Handle root = f.add("root");
    const Handle p = f.add("p", BaseBuilder().with_local_transform(TransformBuilder().with_local_position({5, 0, 0}).build()));
    const Handle c = f.add("c", BaseBuilder().with_local_transform(TransformBuilder().with_local_position({0, 1, 0}).build()));
    // Gives every node a computed global transform first, so that the checks after the link can
    // tell an old value from a new one.
    f.graph.update({1, 1}, 0.1f, {});
    // Counting starts here, without the calls made while the nodes were added.
    f.journal->calls.clear();

    f.graph.link_nodes(c, p);
    EXPECT_EQ((std::vector<Handle>{p}), f.children(root));
    EXPECT_EQ((std::vector<Handle>{c}), f.children(p));
    EXPECT_EQ(1u, f.journal->count("unlink c"));
    EXPECT_EQ(glm::vec3(0, 1, 0), *f.graph[c].base().local_transform().position());
    // Still the value from before the link; the parent's offset of 5 is added in the update below.
    EXPECT_EQ(glm::vec3(0, 1, 0), f.graph[c].base().global_position());

    f.graph.update({1, 1}, 0.1f, {});
    EXPECT_EQ(glm::vec3(5, 1, 0), f.graph[c].base().global_position());

    // Called twice on purpose: isolating a node that has no parent is allowed and still runs the
    // callback, so the link and two calls make 3.
    f.graph.isolate_node(c);
    f.graph.isolate_node(c);
    EXPECT_EQ(3u, f.journal->count("unlink c"));
    EXPECT_TRUE(f.children(p).empty());
    EXPECT_TRUE(f.graph[c].base().parent().is_none());
}

// Whichever child leaves, first, middle or last, only it leaves, and the
// others keep their order.
TEST(GraphStructure, AChildLeavingKeepsItsSiblingsInOrder) {
    // Each round builds a new graph, and the trace adds the round's number to a failure message.
    for (std::size_t leaving = 0; leaving < 3; ++leaving) {
        SCOPED_TRACE(leaving);
        Fixture f;
        const Handle root = f.add("root");
        // Elements of a braced list are evaluated from left to right, so the children are added as
        // a, b, c.
        const Handle kids[] = {f.add("a"), f.add("b"), f.add("c")};
        const Handle other = f.add("other");
        f.graph.link_nodes(kids[leaving], other);
        std::vector<Handle> staying;
        for (std::size_t k = 0; k < 3; ++k)
            if (k != leaving) staying.push_back(kids[k]);
        // `other` was added last and stays last: when b leaves, the root keeps a, c, other.
        staying.push_back(other);
        EXPECT_EQ(staying, f.children(root));
        EXPECT_EQ((std::vector<Handle>{kids[leaving]}), f.children(other));
    }
}

// The tree is n with children a and b, and c under a. From n the last child b goes first, then a,
// then c below it.
TEST(GraphStructure, RemovalIsDepthFirstLastChildFirstAndFreesTheSlots) {
    Fixture f;
    f.add("root");
    const Handle n = f.add("n");
    const Handle a = f.add("a");
    const Handle b = f.add("b");
    const Handle c = f.add("c");
    f.graph.link_nodes(a, n);
    f.graph.link_nodes(b, n);
    f.graph.link_nodes(c, a);
    // Read now, because the node is gone after the removal.
    const SceneNodeId c_id = f.graph[c].base().instance_id();
    (void)f.events.drain();
    f.journal->calls.clear();

    f.graph.remove_node(n);
    // Only the top of the removed branch is unlinked; its descendants get just the removed
    // callback.
    EXPECT_EQ((std::vector<std::string>{"unlink n", "removed n", "removed b", "removed a", "removed c"}),
              f.journal->calls);
    EXPECT_EQ((std::vector<GraphEvent>{{GraphEvent::Kind::Removed, n},
                                       {GraphEvent::Kind::Removed, b},
                                       {GraphEvent::Kind::Removed, a},
                                       {GraphEvent::Kind::Removed, c}}),
              f.events.drain());
    for (Handle h : {n, a, b, c}) EXPECT_FALSE(f.graph.is_valid_handle(h));
    EXPECT_FALSE(f.graph.instance_id_map().contains(c_id));
    // The root's entry is the one left.
    EXPECT_EQ(1u, f.graph.instance_id_map().size());

    const Handle reused = f.add("reused");
    // The slot freed last, c's, is used first. Its generation goes up by one, so the old handle to
    // c does not reach the new node.
    EXPECT_EQ((Handle{c.index, c.generation + 1}), reused);
}

// Handles follow the order of adding: root is 0:1, a is 1:1 and b is 2:1, which are the numbers in
// the message checked below.
TEST(GraphStructure, RefusesOperationsThatWouldBreakTheTree) {
    Fixture f;
    const Handle root = f.add("root");
    const Handle a = f.add("a");
    const Handle b = f.add("b");
    f.graph.link_nodes(b, a);

    const std::string under_itself = stop_text([&] { f.graph.link_nodes(a, a); });
    EXPECT_NE(std::string::npos, under_itself.find("never linked under itself or its own descendant")) << under_itself;
    // b is a child of a, so this link would close a cycle cut off from the root.
    const std::string under_descendant = stop_text([&] { f.graph.link_nodes(a, b); });
    EXPECT_NE(std::string::npos, under_descendant.find("got child 1:1 under parent 2:1")) << under_descendant;
    const std::string root_removal = stop_text([&] { f.graph.remove_node(root); });
    EXPECT_NE(std::string::npos, root_removal.find("the root is never removed")) << root_removal;

    // Nothing changed.
    EXPECT_EQ(root, f.graph[a].base().parent());
    // A refused operation has to check before it changes anything, so the tree is the same as
    // before the three calls.
    EXPECT_EQ((std::vector<Handle>{b}), f.children(a));
    EXPECT_TRUE(f.graph.is_valid_handle(root));

    // Covers an index outside the pool, a right index with a wrong generation, and a node added at
    // a handle that is already taken.
    for (auto call : std::vector<std::function<void()>>{
             [&] { f.graph.link_nodes({9, 1}, root); },
             [&] { f.graph.link_nodes(a, {b.index, 7}); },
             [&] { f.graph.isolate_node({9, 1}); },
             [&] { f.graph.remove_node({9, 1}); },
             [&] { (void)f.graph.global_transform_no_scale({9, 1}); },
             [&] { f.graph.add_node_at_handle(counting(f.journal, "x"), a); },
         }) {
        EXPECT_TRUE(stop_text(call).starts_with("The handle must be valid!")) << stop_text(call);
    }
}

// With p's scale of 2, c would stand at (1, 2, 0); without scale its offset is added as it is, to
// (1, 1, 0). Rotation is kept.
TEST(GraphTransforms, ScaleFreeQueriesIgnoreScaleButKeepEverythingElse) {
    Fixture f;
    f.add("root");
    const Handle p = f.add("p", BaseBuilder().with_local_transform(
                                    TransformBuilder().with_local_scale({2, 2, 2}).with_local_position({1, 0, 0}).build()));
    const glm::quat quarter = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    const Handle c = f.add("c", BaseBuilder().with_local_transform(TransformBuilder()
                                                                       .with_local_scale({3, 3, 3})
                                                                       .with_local_position({0, 1, 0})
                                                                       .with_local_rotation(quarter)
                                                                       .build()));
    f.graph.link_nodes(c, p);

    const glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(1, 1, 0)) * glm::mat4_cast(quarter);
    const glm::mat4 got = f.graph.global_transform_no_scale(c);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) EXPECT_NEAR(expected[col][row], got[col][row], 1e-6f);

    const glm::quat rotation = f.graph.global_rotation(c);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // ignored.
    EXPECT_NEAR(1.0f, std::abs(glm::dot(rotation, quarter)), 1e-5f);
    // The fourth column of the matrix holds the translation.
    EXPECT_EQ(glm::vec3(1, 1, 0), glm::vec3(isometric_global_transform(f.graph.pool(), c)[3]));
}

TEST(GraphSummary, PrintsTheTreeWithScriptsAndFailedHandles) {
    Fixture f;
    // The two flags are what the summary prints as "init start".
    Script script{std::make_unique<TestScript>(), true, true};
    // Plain pivots instead of journal nodes, because the type name is part of the expected text.
    const Handle root = f.graph.add_node(PivotBuilder(BaseBuilder().with_name("Root").with_script(std::move(script))).build_node());
    f.graph.add_node(PivotBuilder(BaseBuilder().with_name("Child")).build_node());
    std::string out;
    f.graph.recursive_summary(0, root, out);
    // Each level is indented by two spaces. The child has neither children nor scripts, so both
    // counts are left out of its line.
    EXPECT_EQ(
        "0:1 Root<pivot::Pivot> 1 child 1 scripts\n"
        "  + Script: init start Mover { speed: 2 }\n"
        "  1:1 Child<pivot::Pivot>\n",
        out);

    out.clear();
    // A handle without a node gives a line of its own instead of a stop; level 2 indents it by
    // four spaces.
    f.graph.recursive_summary(2, {5, 3}, out);
    EXPECT_EQ("    5:3: Failed to get\n", out);
    const std::string debug = f.graph.debug_text();
    EXPECT_NE(std::string::npos, debug.find("event_broadcaster: GraphEventBroadcaster has 1 senders.")) << debug;
    EXPECT_NE(std::string::npos, debug.find("}\n0:1 Root<pivot::Pivot>")) << debug;
}

// The receiver in the middle goes away, which shows that removing its sender does not make the
// broadcast skip the one after it.
TEST(GraphEvents, BroadcastDropsOnlySendersWhoseReceiverIsGone) {
    GraphEventBroadcaster broadcaster;
    auto [first, first_rx] = channel<GraphEvent>();
    auto [gone, gone_rx] = channel<GraphEvent>();
    auto [last, last_rx] = channel<GraphEvent>();
    // The list gets copies of the senders, so what ends the middle channel is the loss of its
    // receiver.
    broadcaster.senders = {first, gone, last};
    { auto drop = std::move(gone_rx); }
    const GraphEvent event{GraphEvent::Kind::Removed, {3, 1}};
    broadcaster.broadcast(event);
    ASSERT_EQ(2u, broadcaster.senders.size());
    EXPECT_EQ(std::vector<GraphEvent>{event}, first_rx.drain());
    EXPECT_EQ(std::vector<GraphEvent>{event}, last_rx.drain());
}

// The source is removed through the context and checked through the graph's state, so both must
// refer to the same sources.
TEST(GraphSound, RemoveSoundRemovesOnlyALiveSource) {
    Graph graph;
    sound::SoundContext& context = graph.scene_sound_context();
    EXPECT_TRUE(graph.sound_context().state()->serialization_options.skip_sources);
    const auto source = graph.sound_context().state()->sources.spawn(quarn_sound::SoundSource{});
    log::Capture capture;
    // Right index, wrong generation: the source stays and nothing is logged.
    context.remove_sound({source.index, source.generation + 1}, "stale");
    EXPECT_TRUE(graph.sound_context().state()->sources.is_valid_handle(source));
    context.remove_sound(source, "Gun");
    EXPECT_FALSE(graph.sound_context().state()->sources.is_valid_handle(source));
    EXPECT_EQ(1u, capture.count("Native sound source was removed for node: Gun"));
    EXPECT_EQ(0u, capture.count("stale"));
}

}  // namespace
}  // namespace quarn
