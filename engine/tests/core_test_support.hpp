/*
 * Lets tests drive a real Executor without a window or real waiting. make_executor builds it
 * around the caller's clock and swaps in a resource hub that finds no registry; add_test_plugin
 * hands a plugin over and returns a reference, through which a test sets hooks before it runs the
 * engine. Each engine callback then writes to the shared journal first and runs its hook, if there
 * is one, afterwards. give_window is the separate step for tests that need an initialised graphics
 * context.
 */
#pragma once
// Fakes shared by the engine core tests: a clock that only moves when told
// (sleeps advance it), a window, and a plugin whose hooks are set per test
// and which records what happens to it in a journal that outlives it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/os_event.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/resource_loaders.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn::core_test {

class FakeClock final : public Clock {
public:
    Instant now() override { return time; }
    // Returns at once but moves the time on, so a loop that sleeps until a deadline does reach it;
    // without the addition it would wait forever.
    void sleep_for(std::chrono::nanoseconds d) override {
        sleeps.push_back(d);
        time += d;
    }
    // Not entered in sleeps, so a test can tell its own time steps from the sleeps the engine
    // asked for.
    void advance(std::chrono::nanoseconds d) { time += d; }
    bool is_real_time() const override { return real_time; }

    Instant time{std::chrono::seconds(1000)};
    // Lets the window loop wait for this clock's instants.
    bool real_time = false;
    std::vector<std::chrono::nanoseconds> sleeps;
};

// A window that reports what it was made with, or what a test sets.
class FakeWindow final : public Window {
public:
    // The counter is not owned and must outlive the window; null means that redraw requests go
    // uncounted.
    explicit FakeWindow(int* redraws, WindowAttributes attributes = {})
        : attributes(std::move(attributes)), redraws_(redraws) {
        // Fills in a size so that inner_size() can dereference the optional. The this-> is needed
        // because the parameter of the same name has already been moved from.
        if (!this->attributes.inner_size) this->attributes.inner_size = PhysicalSize{640, 480};
    }
    PhysicalSize inner_size() const override { return *attributes.inner_size; }
    void request_redraw() override {
        if (redraws_) ++*redraws_;
    }
    std::string title() const override { return attributes.title; }
    PhysicalPosition outer_position() const override { return attributes.position.value_or(PhysicalPosition{}); }
    bool is_resizable() const override { return attributes.resizable; }
    WindowButtons enabled_buttons() const override { return attributes.enabled_buttons; }
    bool is_maximized() const override { return attributes.maximized; }
    bool is_visible() const override { return attributes.visible; }
    bool is_decorated() const override { return attributes.decorations; }
    // The stored physical steps are divided by the same 2.0 that scale_factor() reports, so a
    // width of 5 comes back as 2.5 logical units. Change both numbers together.
    std::optional<std::pair<double, double>> resize_increments() const override {
        if (!attributes.resize_increments) return std::nullopt;
        return std::pair{attributes.resize_increments->width / 2.0, attributes.resize_increments->height / 2.0};
    }
    double scale_factor() const override { return 2.0; }

    // Tests may change these at any time, but inner_size has to stay set.
    WindowAttributes attributes;

private:
    int* redraws_;
};

// Replaces whatever graphics state the engine had. The second argument stays null, so this suits
// tests that need the window itself. The counter must outlive the engine's window.
inline void give_window(Engine& engine, int* redraws) {
    engine.graphics_context.state = InitializedGraphicsContext({}, nullptr, std::make_unique<FakeWindow>(redraws));
}

struct Journal {
    // Entries read "name.callback". Plugins that share one journal write to the same list, so it
    // also shows the order in which they were called.
    std::vector<std::string> events;
    std::vector<float> update_dts;
    std::vector<float> update_elapsed;
    std::optional<std::string> init_scene_path;
    std::vector<std::string> errors_seen;
    // OS events and rendering callbacks are counted here and leave no entry in events, so a test
    // can compare that list exactly however many of them arrive.
    int os_events = 0;
    int before_rendering = 0;
};

class TestPlugin final : public Plugin {
public:
    using Hook = std::function<GameResult(PluginContext&)>;

    // The journal must not be null: the callbacks and even the destructor write to it without a
    // check.
    TestPlugin(std::string name, std::shared_ptr<Journal> journal) : name_(std::move(name)), journal_(std::move(journal)) {}
    ~TestPlugin() override { note("destroyed"); }

    // An empty hook counts as success. The hooks are plain members, so they can be set or replaced
    // after the plugin has been handed to the executor.
    Hook on_init, on_update, on_post_update, on_deinit_hook, on_before_rendering, on_context_initialized;
    std::function<GameResult(const OsEvent&, PluginContext&)> on_event;
    bool handles_errors = false;

    VisitResult visit(std::string_view, FieldVisitor&) override { return {}; }
    void describe_fields(Describer&) override {}

    GameResult init(std::optional<std::string> scene_path, PluginContext& context) override {
        // The entry is written before the hook runs, so a hook that fails still leaves its trace.
        // The same holds for the other callbacks.
        note("init");
        journal_->init_scene_path = std::move(scene_path);
        return on_init ? on_init(context) : GameResult{};
    }
    GameResult update(PluginContext& context) override {
        note("update");
        // Both times are copied before the hook is called, so a change the hook makes to the
        // context does not show in the journal.
        journal_->update_dts.push_back(context.dt);
        journal_->update_elapsed.push_back(context.elapsed_time);
        return on_update ? on_update(context) : GameResult{};
    }
    GameResult post_update(PluginContext& context) override {
        note("post_update");
        return on_post_update ? on_post_update(context) : GameResult{};
    }
    GameResult on_deinit(PluginContext& context) override {
        note("on_deinit");
        return on_deinit_hook ? on_deinit_hook(context) : GameResult{};
    }
    GameResult on_os_event(const OsEvent& event, PluginContext& context) override {
        journal_->os_events += 1;
        return on_event ? on_event(event, context) : GameResult{};
    }
    GameResult on_graphics_context_initialized(PluginContext& context) override {
        note("on_graphics_context_initialized");
        return on_context_initialized ? on_context_initialized(context) : GameResult{};
    }
    GameResult on_graphics_context_destroyed(PluginContext&) override {
        note("on_graphics_context_destroyed");
        return {};
    }
    GameResult before_rendering(PluginContext& context) override {
        journal_->before_rendering += 1;
        return on_before_rendering ? on_before_rendering(context) : GameResult{};
    }
    bool on_game_error(PluginContext&, const GameError& error) override {
        // Keeps the text of the kind alone, without the backtrace note that GameError::to_string
        // appends, so tests can compare it with the plain message.
        journal_->errors_seen.push_back(error.kind().to_string());
        return handles_errors;
    }

private:
    void note(const std::string& what) { journal_->events.push_back(name_ + "." + what); }

    std::string name_;
    std::shared_ptr<Journal> journal_;
};

// Shorthand for a hook that has to fail: it returns an error of the message kind.
inline GameResult fail(std::string text) { return std::unexpected(GameError::message(std::move(text))); }

// A fresh hub for the engine whose registry lives in a folder that does not
// exist, so that loading the registry neither reads nor writes the data
// folder of the working directory.
inline void give_registry_nowhere(Engine& engine) {
    // Nothing here creates the folder; it has to stay absent for the registry to be skipped.
    const auto folder = std::filesystem::temp_directory_path() / "engine-tests-no-such-data-folder";
    auto hub = std::make_shared<ResourceHub>(engine.task_pool.pool,
                                             ResourceRegistryLocation{folder / "resources.registry", folder});
    // The hub is new and has no loaders yet, so they are registered again from the engine's own
    // constructors.
    initialize_resource_manager_loaders(*hub, engine.serialization_context, engine.widget_constructors,
                                        engine.dyn_type_constructors);
    // The engine's old receiver belongs to the hub being replaced. A new pair joins the engine to
    // this hub; otherwise its resource events would never reach the engine.
    auto [sender, receiver] = channel<ResourceHubEvent>();
    hub->add_event_sender(std::move(sender));
    engine.resource_events = std::move(receiver);
    engine.resource_manager = std::move(hub);
}

// An executor for tests: no window, no file watcher, the given clock.
inline Executor make_executor(Clock& clock) {
    Executor executor = Executor::from_params(nullptr, GraphicsContextParams{});
    executor.resource_hot_reload = false;
    // The executor keeps a bare pointer, so the clock must outlive it.
    executor.clock = &clock;
    // Must follow from_params, which creates the engine whose hub is replaced here.
    give_registry_nowhere(*executor.engine);
    return executor;
}

inline TestPlugin& add_test_plugin(Executor& executor, std::string name, std::shared_ptr<Journal> journal) {
    auto plugin = std::make_unique<TestPlugin>(std::move(name), std::move(journal));
    // Taken before the move, which leaves the pointer empty. The plugin itself does not move in
    // memory, so the reference holds as long as the executor keeps the plugin.
    TestPlugin& ref = *plugin;
    executor.add_plugin(std::move(plugin));
    return ref;
}

// One update step at 192 steps a second, about 5.2 ms.
inline constexpr float kStep192 = 1.0f / 192.0f;

}  // namespace quarn::core_test

namespace quarn::core_test {

// Must match the engine's note character for character, including the leading line break, because
// tests append it to the expected text.
inline constexpr const char* kNoBacktrace =
    "\nBacktrace is unavailable, call `enable_backtrace_capture(true)` to enable backtrace capture. Keep in mind "
    "that it may be very slow!";

}  // namespace quarn::core_test
