/*
 * Drives the script processor through whole passes and checks which lifecycle calls it makes, on
 * which nodes and in which order. A pass brings new scripts through on_init and on_start, updates
 * the started ones, and ends with on_deinit for those removed. Scripts record their calls in a
 * shared journal, which each test empties before the part it wants to see. Failed calls end up in
 * the engine's error queue, and runaway loops in the log. Some tests go below the pass, calling
 * call_node_script or handle_os_event_by_scripts directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "engine/core/script_call.hpp"
#include "engine/tests/script_test_support.hpp"
#include "foundation/log/log.hpp"

namespace quarn {
namespace script_processor_test {

using script_test::JournalScript;
using script_test::ScriptFixture;
using Handle = PoolHandle<Node>;
using Strings = std::vector<std::string>;

// Makes a failed result that a lambda can return as it is, which also fixes that lambda's return
// type to GameResult.
GameResult fail(const char* text) { return std::unexpected(GameError::message(text)); }

// Both texts are looked up in the captured log, so they must change together with the warnings
// they match.
constexpr std::string_view kInitLoop =
    "Infinite init loop detected! Most likely some of your scripts causing infinite prefab instantiation!";
constexpr std::string_view kUpdateLoop =
    "Infinite update loop detected! Most likely some of your scripts causing infinite prefab instantiation!";

TEST(ScriptProcessor, NewScriptsInitStartAndUpdateInOneStepThenOnlyUpdate) {
    ScriptFixture f;
    f.add("a", {f.script("a"), f.script("b")});
    const Handle hidden = f.add("hidden", {});
    f.add("c", {f.script("c")}, hidden);
    // The global flag is set by hand on the parent and on its child. The passes in this test do
    // not work it out from the hierarchy, so c would stay enabled if only its parent were changed.
    f.graph()[hidden].base().set_global_enabled(false);
    for (auto&& [h, node] : f.graph().pool_mut().pairs())
        if (node.base().parent() == hidden) node.base().set_global_enabled(false);

    f.pass();
    // Each stage runs for all new scripts before the next begins, so b.on_init comes before
    // a.on_start.
    EXPECT_EQ(f.journal->take(), (Strings{"a.on_init", "b.on_init", "a.on_start", "b.on_start", "a.on_update",
                                          "b.on_update"}));
    f.pass();
    // c still waits here without any call, as its node is disabled.
    EXPECT_EQ(f.journal->take(), (Strings{"a.on_update", "b.on_update"}));

    // Once globally enabled, the waiting script catches up in one step and
    // is updated after the scripts that were started before.
    for (auto&& [h, node] : f.graph().pool_mut().pairs()) node.base().set_global_enabled(true);
    f.pass();
    EXPECT_EQ(f.journal->take(), (Strings{"c.on_init", "c.on_start", "a.on_update", "b.on_update", "c.on_update"}));
    EXPECT_TRUE(f.engine.plugin_error_queue.empty());
}

TEST(ScriptProcessor, FailingInitIsRetriedEveryStepAndFailingStartStillUpdates) {
    ScriptFixture f;
    JournalScript bad_init = f.script("i");
    // A script whose on_init fails stays uninitialised, so it gets neither on_start nor on_update.
    bad_init.init = [](ScriptCallContext&) { return fail("no init"); };
    JournalScript bad_start = f.script("s");
    bad_start.start = [](ScriptCallContext&) { return fail("no start"); };
    const Handle a = f.add("a", {bad_init});
    const Handle b = f.add("b", {bad_start});

    // The first step tries twice: the graph announced the new scripts and
    // the scan found them uninitialised.
    f.pass();
    // s is initialised in the first try, so the second one calls on_init for i alone. The failure
    // of s in on_start does not keep it from its update.
    EXPECT_EQ(f.journal->take(), (Strings{"i.on_init", "s.on_init", "i.on_init", "s.on_start", "s.on_update"}));
    EXPECT_EQ(f.take_errors(),
              (std::vector<std::pair<std::string, Handle>>{{"on_init", a}, {"on_init", a}, {"on_start", b}}));
    // No new scripts are announced any more, so i gets one try per step, from the scan. The failed
    // on_start of s is not repeated.
    for (int step = 0; step < 2; ++step) {
        f.pass();
        EXPECT_EQ(f.journal->take(), (Strings{"i.on_init", "s.on_update"}));
        EXPECT_EQ(f.take_errors(), (std::vector<std::pair<std::string, Handle>>{{"on_init", a}}));
    }
}

TEST(ScriptProcessor, LoopsStopAfterSixtyFourIterationsWithAWarning) {
    for (bool in_start : {true, false}) {
        SCOPED_TRACE(in_start ? "spawning in on_start" : "spawning in on_update");
        ScriptFixture f;
        // A script that, once per call of the chosen operation, adds a node
        // carrying a fresh copy of itself.
        std::function<GameResult(ScriptCallContext&)> spawn;
        JournalScript seed = f.script("x");
        // The lambda refers to spawn itself, so each copy it makes can spawn again. It holds spawn
        // and f by reference, so both must outlive the passes below.
        spawn = [&](ScriptCallContext& c) {
            JournalScript copy = f.script("x");
            (in_start ? copy.start : copy.update) = spawn;
            PivotBuilder(BaseBuilder().with_script(Script(std::make_unique<JournalScript>(std::move(copy)))))
                .build(c.scene.graph);
            return GameResult{};
        };
        (in_start ? seed.start : seed.update) = spawn;
        f.add("seed", {seed});

        log::Capture capture;
        f.pass();
        const auto calls = f.journal->take();
        const auto updates = std::count(calls.begin(), calls.end(), "x.on_update");
        // When scripts spawn in on_start, each round of the init loop creates the next script to
        // start, so the loop reaches its limit in all 64 update rounds and warns each time.
        // Spawning in on_update gives it one script per round, and it ends by itself.
        EXPECT_EQ(capture.count(kInitLoop), in_start ? 64u : 0u);
        EXPECT_EQ(capture.count(kUpdateLoop), 1u);
        if (in_start) {
            // Each of the 64 update rounds starts 64 new scripts and then updates them, which
            // makes 4096 updates.
            EXPECT_EQ(updates, 64 * 64);
        } else {
            // One new script per update-loop iteration, each updated in the
            // iteration after its creation; the last one waits for the next step.
            EXPECT_EQ(updates, 64);
            capture.clear();
            f.pass();
            // The script spawned by the last update is taken up first in the next pass.
            EXPECT_EQ(f.journal->take().front(), "x.on_init");
        }
    }
}

TEST(ScriptProcessor, ARemovedSceneDeinitialisesOnlyInitialisedScriptsOnEnabledNodes) {
    ScriptFixture f;
    const Handle a = f.add("a", {f.script("a1"), f.script("a2")});
    f.add("b", {f.script("b")}, a);
    f.pass();
    f.journal->take();
    // Added after the pass, so this script has not been initialised when the scene goes away and
    // is owed no on_deinit.
    f.add("late", {f.script("late")});
    for (auto&& [h, node] : f.graph().pool_mut().pairs())
        if (node.base().name().view() == "b") node.base().set_global_enabled(false);

    // Removal leaves the scene in the destruction list. The following pass deinitialises its
    // scripts, takes it off the list and forgets its scripted scene.
    f.engine.scenes.remove(f.scene_handle);
    f.pass();
    // b was initialised too, but its node has been disabled since, so it is skipped.
    EXPECT_EQ(f.journal->take(), (Strings{"a1.on_deinit", "a2.on_deinit"}));
    EXPECT_FALSE(f.engine.script_processor.has_scripted_scene(f.scene_handle));
    EXPECT_TRUE(f.engine.scenes.destruction_list().empty());
}

TEST(ScriptProcessor, ALoadingSnapshotBlocksEveryScriptUntilItsResourcesSettle) {
    core_test::FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    Engine& engine = *executor.engine;
    // A single worker is essential: the task below keeps it busy, and no other thread can pick up
    // the texture request.
    engine.task_pool.pool = AsyncTaskPool::create(1).value();
    core_test::give_registry_nowhere(engine);

    std::promise<void> release;
    std::promise<void> started;
    engine.resource_manager->task_pool()->spawn([gate = release.get_future().share(), &started] {
        started.set_value();
        gate.wait();
    });
    // Returns once the worker is inside the task and held at the gate, so the request below cannot
    // finish early.
    started.get_future().wait();
    // Queued behind the busy worker: loading until released, then failed.
    const UntypedResourceHandle pending = engine.resource_manager->request_untyped("no-such-texture.png");
    ASSERT_TRUE(pending.is_loading());

    auto journal = std::make_shared<script_test::Journal>();
    Scene scene = Scene::create();
    PivotBuilder(BaseBuilder().with_script(Script(std::make_unique<JournalScript>("s", journal)))).build(scene.graph);
    const auto handle = engine.scenes.add(std::move(scene));
    register_scripted_scenes(engine);
    // This test builds its own engine without the fixture, so it calls the processor directly.
    auto pass = [&] {
        engine.script_processor.handle_scripts(engine.scenes, engine.plugins, *engine.resource_manager, engine.task_pool,
                                               engine.graphics_context, engine.user_interfaces, 0.01f, 0.0f,
                                               engine.input_state, engine.plugin_error_queue);
    };
    pass();
    engine.scenes.remove(handle);
    pass();
    EXPECT_TRUE(journal->calls.empty());
    // The blocked pass leaves even the removed scene alone, so it stays in the destruction list.
    EXPECT_EQ(engine.scenes.destruction_list().size(), 1u);

    release.set_value();
    // The file does not exist, so the load fails once the worker is free. A failed resource counts
    // as settled just like a loaded one and no longer blocks the scripts.
    EXPECT_EQ(pending.wait(), LoadStateKind::LoadError);
    pass();
    EXPECT_TRUE(engine.scenes.destruction_list().empty());
    EXPECT_FALSE(engine.script_processor.has_scripted_scene(handle));
}

TEST(ScriptProcessor, ACopiedScriptRunsItsLifecycleAgain) {
    ScriptFixture f;
    const Handle a = f.add("a", {f.script("a")});
    f.pass();
    f.journal->take();
    Node copy = f.graph()[a].clone();
    f.graph().add_node(std::move(copy));
    f.pass();
    // The copy has the same name and journal, so both write "a". The first two calls belong to the
    // copy, which starts over although its source was running, and the two updates are one for
    // each.
    EXPECT_EQ(f.journal->take(), (Strings{"a.on_init", "a.on_start", "a.on_update", "a.on_update"}));
}

TEST(ScriptProcessorDeathTest, RemovingTheRunningScriptsRecordStops) {
    // In this style the child process runs the test from its start again instead of going on from
    // a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScriptFixture f;
    JournalScript s = f.script("s");
    s.update = [](ScriptCallContext& c) {
        // A running script has been taken out of its record, so the record looks dead to this
        // call. Removing it would leave the script no place to return to, and the process stops
        // instead.
        c.scene.graph[c.handle].base_mut().remove_dead_script_records();
        return GameResult{};
    };
    f.add("a", {s});
    EXPECT_DEATH(f.pass(), "Scripts array cannot be modified!");
}

TEST(CallNodeScript, TakesOutOnlyALiveScriptOfAnEnabledNodeAndPutsItBackOrHandsItOver) {
    ScriptFixture f;
    const Handle a = f.add("a", {f.script("a"), f.script("b")});
    const Handle off = f.add("off", {f.script("off")});
    f.graph()[off].base().set_global_enabled(false);
    f.pass();
    f.journal->take();
    // This empties the slot but keeps its record, so the node still has two records and index 1 is
    // in range.
    f.graph()[a].base_mut().script_record_mut(1)->script.reset();

    ScriptedScene& scripted = *f.engine.script_processor.scripted_scene(f.scene_handle);
    ScriptDeinitCallContext context{0.0f, f.engine.plugins, f.scene(), f.scene_handle, Handle::none(), 0,
                                    *f.engine.resource_manager, scripted.sender, f.engine.task_pool,
                                    f.engine.graphics_context, f.engine.user_interfaces, f.engine.input_state};
    auto errors = std::deque<GameErrorContainer>{};
    struct Case {
        const char* what;
        Handle node;
        std::size_t index;
    };
    // The four cases are a handle one generation too new, a node that is disabled, index 2 where
    // the records are 0 and 1, and the slot emptied above. In each the call returns false without
    // running the callback.
    for (const Case& c : {Case{"stale handle", Handle{a.index, a.generation + 1}, 0}, Case{"disabled node", off, 0},
                          Case{"past the end", a, 2}, Case{"empty slot", a, 1}}) {
        SCOPED_TRACE(c.what);
        bool ran = false;
        EXPECT_FALSE(call_node_script(c.node, c.index, "on_deinit", context, f.scene_handle, errors,
                                      [&](Script&, ScriptDeinitCallContext&) {
                                          ran = true;
                                          return GameResult{};
                                      }));
        EXPECT_FALSE(ran);
    }

    // A new script stored into the running one's slot is dropped; the
    // running one goes back.
    EXPECT_TRUE(call_node_script(a, 0, "on_deinit", context, f.scene_handle, errors,
                                 [&](Script& s, ScriptDeinitCallContext& c) {
                                     // The script is moved out of its slot for the length of the
                                     // call, so code that looks at the node meanwhile finds the
                                     // slot empty.
                                     EXPECT_FALSE(c.scene.graph[a].base().scripts()[0].script.has_value());
                                     c.scene.graph[a].base_mut().script_record_mut(0)->script =
                                         Script(std::make_unique<JournalScript>("intruder", f.journal));
                                     EXPECT_TRUE(s.initialized);
                                     return GameResult{};
                                 }));
    // The name tells the two apart: the slot holds "a" again and not "intruder".
    EXPECT_EQ(f.graph()[a].base().scripts()[0].script->instance->debug_text(), "JournalScript(a)");

    // A script that removes its own node is handed over, and its error
    // names no node.
    (void)f.graph().script_message_receiver().drain();
    // The message queue was drained just above, so whatever it holds after this call comes from
    // the removal of the node.
    EXPECT_TRUE(call_node_script(a, 0, "on_deinit", context, f.scene_handle, errors,
                                 [&](Script&, ScriptDeinitCallContext& c) {
                                     // This destroys the slot the running script would go back to.
                                     c.scene.graph.remove_node(a);
                                     return fail("gone");
                                 }));
    ASSERT_EQ(errors.size(), 1u);
    // The failed callback is the first to add an error here. By the time it is recorded the node
    // is gone, so the error carries the empty handle.
    EXPECT_EQ(std::get<GameErrorSource::Script>(errors[0].source.value).node, Handle::none());
    auto messages = f.graph().script_message_receiver().drain();
    // One message is enough because the node's other slot was emptied earlier and has no script to
    // hand over.
    ASSERT_EQ(messages.size(), 1u);
    // The message owns the script itself, as the node can no longer hold it.
    const auto& destroy = std::get<NodeScriptMessage::Destroy>(messages[0].value);
    EXPECT_EQ(destroy.node, a);
    EXPECT_EQ(destroy.script.instance->debug_text(), "JournalScript(a)");
}

TEST(ScriptProcessor, AScriptThatRemovesItselfIsDeinitialisedAtTheEndOfThePass) {
    ScriptFixture f;
    JournalScript s = f.script("s");
    s.update = [](ScriptCallContext& c) {
        // The script removes itself while its own update is running. Its on_deinit waits until t
        // has been updated as well, so the removal does not disturb the rest of the pass.
        c.scene.graph[c.handle].base_mut().remove_script(c.script_index);
        return GameResult{};
    };
    const Handle a = f.add("a", {s, f.script("t")});
    f.pass();
    EXPECT_EQ(f.journal->take(), (Strings{"s.on_init", "t.on_init", "s.on_start", "t.on_start", "s.on_update",
                                          "t.on_update", "s.on_deinit"}));
    f.pass();
    EXPECT_EQ(f.journal->take(), (Strings{"t.on_update"}));
    // The record goes along with the script: of the two, only that of t is left.
    EXPECT_EQ(f.graph()[a].base().scripts().size(), 1u);
}

TEST(ScriptProcessor, WindowEventsReachOnlyStartedScriptsOfEnabledScenes) {
    ScriptFixture f;
    f.add("a", {f.script("a")});
    f.pass();
    // No pass follows before the event, so b is neither initialised nor started and must not see
    // it.
    f.add("b", {f.script("b")});
    f.journal->take();
    const OsEvent event{OsEvent::Resumed{}};
    handle_os_event_by_scripts(f.engine, register_scripted_scenes(f.engine), event, 0.01f);
    EXPECT_EQ(f.journal->take(), (Strings{"a.on_os_event"}));
    // The script stays started; disabling the scene alone is enough to keep events from it.
    f.scene().enabled.set(false);
    handle_os_event_by_scripts(f.engine, register_scripted_scenes(f.engine), event, 0.01f);
    EXPECT_TRUE(f.journal->take().empty());
}

// Window events go only to nodes with scripts, but to all of them in pool
// order: nodes without scripts in between, a node whose script was started
// by a script's spawn in the same pass, a removed node's slot reused.
TEST(ScriptProcessor, WindowEventsKeepPoolOrderAmongNodesWithAndWithoutScripts) {
    ScriptFixture f;
    const Handle plain_first = f.add("plain1", {});
    f.add("a", {f.script("a")});
    f.add("plain2", {});
    f.add("b", {f.script("b1"), f.script("b2")});
    JournalScript spawner = f.script("s");
    // The node for n is made in the middle of the pass and started in the same pass, so it can
    // take events right after it.
    spawner.start = [&](ScriptCallContext& c) {
        PivotBuilder(BaseBuilder().with_script(Script(std::make_unique<JournalScript>(f.script("n"))))).build(c.scene.graph);
        return GameResult{};
    };
    f.add("s", {spawner});
    f.add("plain3", {});
    f.pass();
    f.journal->take();

    const OsEvent event{WindowEvent{WindowEvent::Focused{true}}};
    handle_os_event_by_scripts(f.engine, register_scripted_scenes(f.engine), event, 0.01f);
    // n comes last because its node was added after all the others.
    EXPECT_EQ(f.journal->take(), (Strings{"a.on_os_event", "b1.on_os_event", "b2.on_os_event", "s.on_os_event",
                                          "n.on_os_event"}));

    // Removing the first plain node frees a slot ahead of the scripted ones, and the next node
    // added takes it.
    f.graph().remove_node(plain_first);
    const Handle late = f.add("late", {f.script("late")});
    EXPECT_EQ(late.index, plain_first.index);
    // Not started yet: no events until the next pass.
    handle_os_event_by_scripts(f.engine, register_scripted_scenes(f.engine), event, 0.01f);
    // These are the five scripts from before; late is left out.
    EXPECT_EQ(f.journal->take().size(), 5u);
    f.pass();
    f.journal->take();
    handle_os_event_by_scripts(f.engine, register_scripted_scenes(f.engine), event, 0.01f);
    // late was added last but has the lowest slot, so it is now first. The order follows slots and
    // not age.
    EXPECT_EQ(f.journal->take(), (Strings{"late.on_os_event", "a.on_os_event", "b1.on_os_event", "b2.on_os_event",
                                          "s.on_os_event", "n.on_os_event"}));
}

// A graph whose scan found no script record is not scanned again until a
// record is made or a node holding one arrives: then the next pass finds it,
// whether it came with the node, was pushed onto a node already in the
// graph (which announces nothing), or came back out of reserve.
TEST(ScriptProcessor, AGraphWithoutScriptsIsScannedAgainOnlyOnceOneCanBeFound) {
    // Each case changes a graph already known to have no scripts; first_pass lists the calls that
    // the next pass must then make.
    struct Case {
        const char* what;
        std::function<void(ScriptFixture&, Handle)> give;
        Strings first_pass;
    };
    const Case cases[] = {
        {"a scripted node added", [](ScriptFixture& f, Handle) { f.add("new", {f.script("n")}); },
         {"n.on_init", "n.on_start", "n.on_update"}},
        {"a record pushed onto a node in the graph",
         [](ScriptFixture& f, Handle plain) {
             f.graph()[plain].base_mut().push_script_record(
                 ScriptRecord(Script(std::make_unique<JournalScript>(f.script("n")))));
         },
         {"n.on_init", "n.on_start", "n.on_update"}},
        {"nothing", [](ScriptFixture&, Handle) {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptFixture f;
        const Handle plain = f.add("plain", {});
        f.pass();
        f.pass();
        const ScriptedScene* scripted = f.engine.script_processor.scripted_scene(f.scene_handle);
        // found_none_at holds a value once a scan has come up empty, so this makes sure the graph
        // is in the state where scans are skipped.
        ASSERT_TRUE(scripted->found_none_at.has_value());
        c.give(f, plain);
        f.pass();
        EXPECT_EQ(f.journal->take(), c.first_pass);
        f.pass();
        // The script must stay known after the pass that found it, so it is updated again without
        // a second init.
        EXPECT_EQ(f.journal->take(), c.first_pass.empty() ? Strings{} : Strings{"n.on_update"});
        // The pointer taken earlier is read again after two more passes. The mark has to be gone
        // where a script was given, and still set where nothing changed.
        EXPECT_EQ(scripted->found_none_at.has_value(), c.first_pass.empty());
    }

    // A scripted node taken into reserve while the graph was scanned, put
    // back after a scan found nothing.
    ScriptFixture f;
    const Handle held = f.add("held", {f.script("h")});
    f.pass();
    f.journal->take();
    // The node leaves the graph but is kept whole in reserved, with the ticket, parent and child
    // position needed to put it back.
    Graph::ReservedNode reserved = f.graph().take_out_reserved(held);
    // With the node held outside, the graph has no script, and these passes bring it to the state
    // where scans are skipped.
    f.pass();
    f.pass();
    ASSERT_TRUE(f.engine.script_processor.scripted_scene(f.scene_handle)->found_none_at.has_value());
    (void)f.graph().put_back_reserved(reserved.ticket, std::move(reserved.node), reserved.parent, reserved.child_position);
    f.pass();
    // The script was already initialised and started before it was taken out and keeps that, so it
    // goes straight on with updates. The list also shows that no on_deinit was called while it was
    // in reserve.
    EXPECT_EQ(f.journal->take(), (Strings{"h.on_update"}));
}

}  // namespace script_processor_test
}  // namespace quarn
