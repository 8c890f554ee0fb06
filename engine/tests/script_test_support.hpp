/*
 * Records script callbacks as plain strings, so that a test can compare the exact order in which
 * the script processor made them. A test makes scripts through the fixture, sets their hooks,
 * hands them to a node and runs a pass; the callbacks append entries such as "a.on_start" to the
 * one journal that the fixture's scripts share. The test then takes the journal and the queued
 * errors, and either take empties its source. Hooks must be set before a script is added, because
 * the node gets its own object.
 */
#pragma once
// A script whose operations are set per test and which writes every call
// into a journal shared with the test, and an engine with one registered
// scene whose script passes the test runs itself.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/script_context.hpp"
#include "engine/core/script_processor.hpp"
#include "engine/scene/pivot.hpp"
#include "engine/tests/core_test_support.hpp"

namespace quarn::script_test {

struct Journal {
    std::vector<std::string> calls;

    // Leaves the list empty, so the next take holds just the calls made since this one.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

class JournalScript final : public ScriptTrait {
public:
    static Uuid type_uuid() { return Uuid::from_literal("6d1f3a0e-52b4-4c8e-a9f1-0b7e2c4d5a61"); }

    JournalScript(std::string name, std::shared_ptr<Journal> journal) : name(std::move(name)), journal(std::move(journal)) {}

    using Hook = std::function<GameResult(ScriptCallContext&)>;
    Hook init, start, update;
    std::function<GameResult(ScriptPayload&, ScriptMessageCallContext&)> message;
    std::function<GameResult(ScriptDeinitCallContext&)> deinit;

    std::string debug_text() const override { return "JournalScript(" + name + ")"; }
    // The copy keeps the name, the hooks and the same journal pointer, so a clone's entries read
    // exactly like the original's.
    std::unique_ptr<ScriptTrait> clone_box() const override { return std::make_unique<JournalScript>(*this); }
    Uuid id() const override { return type_uuid(); }

    GameResult on_init(ScriptCallContext& c) override { return run("on_init", init, c); }
    GameResult on_start(ScriptCallContext& c) override { return run("on_start", start, c); }
    GameResult on_update(ScriptCallContext& c) override { return run("on_update", update, c); }
    GameResult on_os_event(const OsEvent&, ScriptCallContext&) override {
        note("on_os_event");
        return {};
    }
    GameResult on_message(ScriptPayload& payload, ScriptMessageCallContext& c) override {
        // A script named "a" that receives a Ping writes "a.on_message Ping".
        note("on_message " + payload.debug_text());
        return message ? message(payload, c) : GameResult{};
    }
    GameResult on_deinit(ScriptDeinitCallContext& c) override {
        note("on_deinit");
        return deinit ? deinit(c) : GameResult{};
    }

    std::string name;
    std::shared_ptr<Journal> journal;

private:
    void note(const std::string& what) { journal->calls.push_back(name + "." + what); }
    // Notes the call before running the hook, so the entry exists even if the hook fails, and
    // calls made from inside the hook are listed after it.
    GameResult run(const char* what, const Hook& hook, ScriptCallContext& c) {
        note(what);
        return hook ? hook(c) : GameResult{};
    }
};

struct ScriptFixture {
    using Handle = PoolHandle<Node>;

    // Declaration order matters from here on: the executor is built from the clock, the engine
    // reference from the executor, and the scene handle from the engine.
    core_test::FakeClock clock;
    Executor executor = core_test::make_executor(clock);
    Engine& engine = *executor.engine;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    SceneContainer::Handle scene_handle = engine.scenes.add(Scene::create());

    ScriptFixture() { register_scripted_scenes(engine); }

    Scene& scene() { return engine.scenes[scene_handle]; }
    Graph& graph() { return scene().graph; }
    JournalScript script(std::string name) { return JournalScript(std::move(name), journal); }

    // A pivot named `name` holding the scripts, under `parent` (the root by
    // default).
    Handle add(std::string name, std::vector<JournalScript> scripts, Handle parent = Handle::none()) {
        BaseBuilder builder = BaseBuilder().with_name(name);
        // with_script consumes the builder, so its result is assigned back on each turn.
        for (auto& s : scripts) builder = std::move(builder).with_script(Script(std::make_unique<JournalScript>(std::move(s))));
        const Handle h = PivotBuilder(std::move(builder)).build(graph());
        if (parent.is_some()) graph().link_nodes(h, parent);
        return h;
    }
    void pass(float dt = 0.01f) {
        engine.script_processor.handle_scripts(engine.scenes, engine.plugins, *engine.resource_manager, engine.task_pool,
                                               engine.graphics_context, engine.user_interfaces, dt, engine.elapsed_time,
                                               engine.input_state, engine.plugin_error_queue);
    }
    // Method name and node of every queued script error, oldest first.
    std::vector<std::pair<std::string, Handle>> take_errors() {
        std::vector<std::pair<std::string, Handle>> out;
        for (auto& e : engine.plugin_error_queue) {
            // Throws std::bad_variant_access if a queued error does not come from a script.
            const auto& s = std::get<GameErrorSource::Script>(e.source.value);
            out.emplace_back(std::string(s.method), s.node);
        }
        engine.plugin_error_queue.clear();
        return out;
    }
};

struct Ping final : ScriptPayload {
    // Not part of debug_text, so the journal entry is the same for any count.
    int hops = 0;
    std::string debug_text() const override { return "Ping"; }
};
struct Keyed final : ScriptPayload {
    std::string debug_text() const override { return "Keyed"; }
    std::optional<std::uint64_t> type_key() const override { return 77; }
};

}  // namespace quarn::script_test
