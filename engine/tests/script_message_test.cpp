/*
 * Follows script messages from the sender's queue to the scripts that get them. Scripts subscribe
 * their node in on_init, so a test runs one pass to set up the subscriptions before it sends from
 * outside. Each pass delivers queued messages after the updates and before the deinitialisation of
 * removed scripts. The tests read the outcome from the fixture's journal of calls and from
 * captured log warnings, and taking the journal also empties it for the next check.
 */
#include <gtest/gtest.h>

#include "engine/tests/script_test_support.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace script_message_test {

using script_test::JournalScript;
using script_test::Ping;
using script_test::ScriptFixture;
using Handle = PoolHandle<Node>;
using Strings = std::vector<std::string>;

// A script that subscribes its node to Ping in on_init.
JournalScript listener(ScriptFixture& f, std::string name) {
    // The returned script is a plain value, so a test can still set its other callbacks before
    // adding it to a node.
    JournalScript s = f.script(std::move(name));
    s.init = [](ScriptCallContext& c) {
        c.message_dispatcher.subscribe_to<Ping>(c.handle);
        return GameResult{};
    };
    return s;
}

// Names of the scripts that received a message, in order.
Strings receivers(const Strings& calls) {
    // Keeps the text before the first dot: "A.on_message Ping" gives "A". Script names must
    // therefore contain no dot.
    Strings out;
    for (const auto& c : calls)
        if (c.ends_with(".on_message Ping")) out.push_back(c.substr(0, c.find('.')));
    return out;
}

TEST(ScriptMessages, AMessageNobodySubscribedToIsDroppedWithAWarning) {
    ScriptFixture f;
    JournalScript sender = f.script("sender");
    sender.update = [](ScriptCallContext& c) {
        c.message_sender.send_global(Ping{});
        // Naming a node as target is not enough: the sender's own node has no subscription to
        // Keyed, so this message is dropped as well.
        c.message_sender.send_to_target(c.handle, script_test::Keyed{});
        return GameResult{};
    };
    f.add("a", {sender});
    log::Capture capture;
    f.pass();
    EXPECT_EQ(capture.count("Script message ScriptMessage { payload: Ping, kind: Global } was sent, but there's no "
                            "receivers. Did you forgot to subscribe your script to the message?"),
              1u);
    // 1:1 is the sender's node, index 1 and generation 1, as the root holds index 0.
    EXPECT_EQ(capture.count("Script message ScriptMessage { payload: Keyed, kind: Targeted(1:1) } was sent"), 1u);
    EXPECT_TRUE(receivers(f.journal->take()).empty());
}

TEST(ScriptMessages, RoutingReachesSubscribedNodesInItsOrder) {
    // R with children A and B; A has a child C. Every node listens but X,
    // which sits between R and A on no path and sends from C's side.
    struct Case {
        const char* what;
        std::function<void(ScriptMessageSender&, const std::map<std::string, Handle>&)> send;
        Strings expected;
    };
    // Hierarchical routing includes the starting node in both directions. Going down, R's children
    // come in the reverse of the order they were added, B before A, and C follows its parent A.
    // The handle with index 99 matches no node, so nothing is delivered.
    const std::vector<Case> cases = {
        {"up from a leaf", [](auto& s, const auto& h) { s.send_hierarchical(h.at("C"), MessageRouting::Up, Ping{}); },
         {"C", "A", "R", "root"}},
        {"down", [](auto& s, const auto& h) { s.send_hierarchical(h.at("R"), MessageRouting::Down, Ping{}); },
         {"R", "B", "A", "C"}},
        {"targeted", [](auto& s, const auto& h) { s.send_to_target(h.at("B"), Ping{}); }, {"B"}},
        {"down from no node", [](auto& s, const auto&) { s.send_hierarchical(Handle{99, 1}, MessageRouting::Down, Ping{}); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture per case keeps subscriptions and queued messages from reaching the next
        // one.
        ScriptFixture f;
        std::map<std::string, Handle> h;
        // The root exists already, so its script is pushed onto it instead of coming with a new
        // node.
        f.graph()[f.graph().root()].base_mut().push_script_record(
            ScriptRecord(Script(std::make_unique<JournalScript>(listener(f, "root")))));
        h["R"] = f.add("R", {listener(f, "R")});
        h["A"] = f.add("A", {listener(f, "A")}, h["R"]);
        h["B"] = f.add("B", {listener(f, "B")}, h["R"]);
        h["C"] = f.add("C", {listener(f, "C")}, h["A"]);
        // This pass runs on_init, which makes the subscriptions; its calls are then thrown away so
        // that the next take holds just the routed message.
        f.pass();
        f.journal->take();
        ScriptMessageSender sender = f.engine.script_processor.scripted_scene(f.scene_handle)->sender;
        c.send(sender, h);
        f.pass();
        EXPECT_EQ(receivers(f.journal->take()), c.expected);
    }
}

TEST(ScriptMessages, SentInUpdateArriveThatStepSentInDeinitTheNext) {
    ScriptFixture f;
    JournalScript sender = f.script("sender");
    sender.update = [](ScriptCallContext& c) {
        c.message_sender.send_global(Ping{});
        // The script is gone from its node at once, but its on_deinit runs after this step's
        // messages have been delivered.
        c.scene.graph[c.handle].base_mut().remove_script(c.script_index);
        return GameResult{};
    };
    sender.deinit = [](ScriptDeinitCallContext& c) {
        // By now delivery for this step is over, so the message stays queued until the second
        // pass.
        c.message_sender.send_global(Ping{});
        return GameResult{};
    };
    f.add("l", {listener(f, "l")});
    f.add("s", {sender});
    f.pass();
    EXPECT_EQ(f.journal->take(), (Strings{"l.on_init", "sender.on_init", "l.on_start", "sender.on_start",
                                          "l.on_update", "sender.on_update", "l.on_message Ping", "sender.on_deinit"}));
    f.pass();
    // The sender no longer exists, so this one message can only be the one sent from on_deinit.
    EXPECT_EQ(f.journal->take(), (Strings{"l.on_update", "l.on_message Ping"}));
}

TEST(ScriptMessages, DestroyingOneScriptUnsubscribesItsWholeNode) {
    ScriptFixture f;
    JournalScript leaving = listener(f, "leaving");
    leaving.update = [](ScriptCallContext& c) {
        c.scene.graph[c.handle].base_mut().remove_script(c.script_index);
        return GameResult{};
    };
    // Both scripts subscribe the same node. Subscriptions are kept by node and not by script, so
    // removing "leaving" also cuts off "staying".
    const Handle a = f.add("a", {leaving, listener(f, "staying")});
    f.pass();
    f.journal->take();
    const auto& dispatcher = f.engine.script_processor.scripted_scene(f.scene_handle)->dispatcher;
    EXPECT_FALSE(dispatcher.is_subscribed(SubscriptionKey::of_type<Ping>(), a));
    log::Capture capture;
    f.engine.script_processor.scripted_scene(f.scene_handle)->sender.send_global(Ping{});
    f.pass();
    EXPECT_TRUE(receivers(f.journal->take()).empty());
    // The node was the sole subscriber, so the message now has no receiver and is reported as
    // such.
    EXPECT_EQ(capture.count("was sent, but there's no receivers"), 1u);
}

TEST(ScriptMessages, AnsweringEachOtherEndlesslyIsCutOffEachStep) {
    ScriptFixture f;
    JournalScript echo = listener(f, "echo");
    // Captured by reference, so the script put on the node counts into this same variable.
    int received = 0;
    echo.message = [&](ScriptPayload&, ScriptMessageCallContext& c) {
        ++received;
        c.message_sender.send_global(Ping{});
        return GameResult{};
    };
    f.add("a", {echo});
    f.pass();
    // Sent after the first pass, when the node is subscribed. From here each delivery queues one
    // more message, so the queue alone would never run empty.
    f.engine.script_processor.scripted_scene(f.scene_handle)->sender.send_global(Ping{});
    log::Capture capture;
    f.pass();
    EXPECT_EQ(received, int(ScriptMessageDispatcher::kMaxMessagesPerRun));
    EXPECT_EQ(capture.count("script messages were delivered in one step"), 1u);
    f.pass();
    // Nothing new is sent from outside. The answer left over when the limit was hit starts the
    // chain again and uses up a second full limit.
    EXPECT_EQ(received, 2 * int(ScriptMessageDispatcher::kMaxMessagesPerRun));
}

}  // namespace script_message_test
}  // namespace quarn
