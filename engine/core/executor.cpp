/*
 * Builds the engine with its services, then runs it until the loop ends. from_params wires the
 * shared services together, and run consumes the executor, starts the resource registry and
 * chooses the window loop or, when there is no event loop, the headless one. The headless loop
 * calls game_loop_iteration, which turns measured time into steps: each runs pre_update, the user
 * interfaces, post_update and due plugin reloads. The time not yet simulated is kept in lag, which
 * the caller owns and carries from pass to pass.
 */
#include "engine/core/executor.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <utility>

#include "engine/core/args.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/resource_loaders.hpp"
#include "engine/core/window_loop.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/file_watcher.hpp"
#include "foundation/resource/resource_hub.hpp"

namespace quarn {

namespace {

// Bounds the work of one pass; lag that is left over waits for the next. At 60 steps a second, a
// lag of 0.11 s without a catch-up step runs 4 steps and leaves about 0.043 s.
constexpr int kMaxStepsPerPass = 4;

// A rate of 0 counts as 1, which avoids a division by zero and gives a step of one second; 60
// gives about 0.0167 s.
float fixed_step_for(std::uint32_t rate) { return 1.0f / float(std::max<std::uint32_t>(rate, 1)); }

void run_headless(Engine& engine, const std::optional<std::string>& override_scene, const SharedCell& update_rate,
                  float throttle_threshold, std::size_t throttle_frame_interval, Clock& clock) {
    bool running = true;
    const LoopController controller = LoopController::headless(running);
    Instant last_time = clock.now();
    // Starting with a full step of lag lets the first pass simulate at once instead of waiting for
    // time to build up.
    float lag = fixed_step_for(update_rate.get());
    std::uint64_t last_throttle_frame = 0;
    std::uint64_t frame_counter = 0;

    do {
        // The rate is read again on every pass, so a change to the cell takes effect without
        // restarting the loop.
        const std::uint32_t rate = std::max<std::uint32_t>(update_rate.get(), 1);
        // Plugins wait for the registry to be loaded. Until then the passes still run, but
        // pre_update skips finished tasks, plugin updates and interface messages.
        if (!engine.plugins_enabled && engine.resource_manager->is_registry_loaded()) {
            engine.enable_plugins(override_scene, true, controller);
        }
        (void)register_scripted_scenes(engine);

        const float fixed_time_step = 1.0f / float(rate);
        game_loop_iteration(engine, controller, last_time, lag, fixed_time_step, throttle_threshold,
                            throttle_frame_interval, frame_counter, last_throttle_frame, clock);
        // Without a graphics context the iteration reports nothing; errors
        // are reported here so that none is left unlogged.
        if (engine.plugins_enabled) engine.report_queued_errors(controller, fixed_time_step, lag);
        frame_counter += 1;

        // last_time was set at the start of the pass, so the pass's own work is taken off the
        // sleep. If a 16.7 ms step took 6.7 ms, 10 ms remain and about 6.7 ms are slept. A pass
        // that overran its step does not sleep.
        const float elapsed = as_secs_f32(elapsed_since(last_time, clock.now()));
        const float sleep_secs = std::max(fixed_time_step - elapsed, 0.0f) * kHeadlessSleepFactor;
        if (sleep_secs > 0.0f) {
            clock.sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(double(sleep_secs) * 1e9)));
        }
    } while (running);
}

}  // namespace

// A null event loop is accepted and makes run choose the headless loop.
Executor::Executor(std::unique_ptr<EventLoop> event_loop, std::unique_ptr<Engine> engine)
    : event_loop(std::move(event_loop)), engine(std::move(engine)) {}

// Defaulted here rather than in the header, where Engine is only declared and its unique_ptr could
// not destroy it.
Executor::Executor(Executor&&) noexcept = default;
Executor& Executor::operator=(Executor&&) noexcept = default;

Executor::~Executor() {
    // Members are destroyed in reverse order of declaration, which would drop the engine first;
    // the explicit resets turn that round.
    event_loop.reset();
    engine.reset();
}

Executor Executor::from_params(std::unique_ptr<EventLoop> event_loop, GraphicsContextParams params,
                               std::size_t task_threads) {
    auto serialization_context = std::make_shared<SerializationContext>(
        SerializationContext{new_node_constructor_container(), ScriptConstructorContainer{}});

    auto pool = AsyncTaskPool::create(task_threads == 0 ? AsyncTaskPool::default_thread_count() : task_threads);
    if (!pool) stop(pool.error());
    TaskPoolHandler task_pool;
    task_pool.pool = std::move(*pool);

    // The hub is given the pool before task_pool is moved into the engine below, so both work with
    // the same threads.
    auto resource_manager = std::make_shared<ResourceHub>(task_pool.pool);
    auto widget_constructors = std::make_shared<WidgetConstructorRegistry>();
    auto dyn_type_constructors = std::make_shared<DynTypeConstructorRegistry>();
    initialize_resource_manager_loaders(*resource_manager, serialization_context, widget_constructors,
                                        dyn_type_constructors);

    auto [event_sender, event_receiver] = channel<ResourceHubEvent>();
    // Subscribed before run loads the registry, so that no resource event precedes the
    // subscription. The receiving end goes to the engine, and pre_update drains it.
    resource_manager->add_event_sender(std::move(event_sender));

    auto sound_engine = quarn_sound::SoundEngine::without_device();

    auto engine = std::make_unique<Engine>(std::move(params), std::move(resource_manager), std::move(task_pool),
                                           std::move(event_receiver), std::move(sound_engine),
                                           std::move(serialization_context), std::move(widget_constructors),
                                           std::move(dyn_type_constructors));
    return Executor(std::move(event_loop), std::move(engine));
}

void Executor::add_plugin(std::unique_ptr<Plugin> plugin) {
    // run moves the engine out of the executor, so a null engine marks one that is spent.
    if (!engine) invariant_failed("plugins are added before the executor runs; this one has already run");
    engine->plugins.push_back(PluginContainer{PluginContainer::Static{std::move(plugin)}});
}

void Executor::run() && {
    if (!engine) invariant_failed("an executor runs once; this one has already run");
    // The executor is spent whatever happens below.
    Executor self = std::move(*this);

    EngineLog::info("Initializing resource registry.");
    self.engine->resource_manager->update_or_load_registry();

    // Hot reload is optional: if the working directory cannot be watched, the failure is logged
    // and the run goes on without it.
    if (self.resource_hot_reload) {
        auto watcher = FileWatcher::create(".");
        if (watcher) {
            self.engine->resource_manager->state()->watcher = std::move(*watcher);
        } else {
            EngineLog::err("Unable to create resource watcher. Reason " + watcher.error());
        }
    }

    const Args args = Args::parse(process_arguments());

    if (!self.event_loop) {
        run_headless(*self.engine, args.override_scene, self.desired_update_rate, self.throttle_threshold,
                     self.throttle_frame_interval, *self.clock);
        self.engine.reset();
        return;
    }

    // The engine's ownership passes to the setup, while the event loop stays in self, which
    // outlives the call to run_normal.
    WindowLoopSetup setup{
        .engine = std::move(self.engine),
        .override_scene = args.override_scene,
        .desired_update_rate = self.desired_update_rate.clone(),
        .frame_rate_limit = self.frame_rate_limit.clone(),
        .throttle_frame_interval = self.throttle_frame_interval,
        .throttle_threshold = self.throttle_threshold,
        .last_time = self.clock->now(),
        .clock = self.clock,
    };
    if (auto result = run_normal(*self.event_loop, std::move(setup)); !result) stop(result.error());
}

void game_loop_iteration(Engine& engine, LoopController loop_controller, Instant& last_time, float& lag,
                         float fixed_time_step, float throttle_threshold, std::size_t throttle_frame_interval,
                         std::uint64_t frame_counter, std::uint64_t& last_throttle_frame, Clock& clock) {
    const auto elapsed = elapsed_since(last_time, clock.now());
    last_time = clock.now();
    lag += as_secs_f32(elapsed);

    for (int steps = 0; steps < kMaxStepsPerPass && lag >= fixed_time_step; ++steps) {
        float step = fixed_time_step;
        // A counter behind the last catch-up frame gives 0 instead of wrapping round to a huge
        // unsigned number.
        const std::uint64_t frames_since_throttle =
            frame_counter >= last_throttle_frame ? frame_counter - last_throttle_frame : 0;
        // With a 1/60 s step, a 1/30 s threshold and an interval of 5, take a lag of 0.06 s. At
        // frame 12 with the last catch-up at 6, one step of 0.06 s runs. At frame 8 the interval
        // is not over, so three ordinary steps run and 0.01 s remains. Recording the frame also
        // rules out a second catch-up in the same pass when the interval is above 0.
        if (lag >= throttle_threshold && frames_since_throttle >= throttle_frame_interval) {
            step = lag;
            lag = 0.0f;
            last_throttle_frame = frame_counter;
        }

        engine.pre_update(step, loop_controller, lag);

        const auto ui_start = std::chrono::steady_clock::now();
        const InitializedGraphicsContext* graphics = engine.graphics_context.initialized();
        std::optional<glm::vec2> window_size;
        if (graphics) {
            const auto [w, h] = graphics->window->inner_size();
            window_size = glm::vec2(float(w), float(h));
        }
        // Without a window, each interface keeps the screen size it already has.
        for (UiContext& ui : engine.user_interfaces) ui.update(window_size.value_or(ui.screen_size()), step);
        engine.performance_statistics.ui_time = spent_since(ui_start);

        engine.elapsed_time += step;

        if (graphics) {
            const auto post_start = std::chrono::steady_clock::now();
            if (engine.plugins_enabled) {
                engine.call_plugins("post_update", loop_controller, step, lag,
                                    [](Plugin& plugin, PluginContext& context) { return plugin.post_update(context); });
                engine.report_queued_errors(loop_controller, step, lag);
            }
            engine.performance_statistics.plugins_time += spent_since(post_start);
            // Input is reset after post_update, so all hooks and scripts of this step see the same
            // per-step input, and a further step in the pass does not see it again.
            engine.input_state.reset_per_step();
        }

        for (std::size_t i = 0; i < engine.plugins.size(); ++i) {
            auto* dynamic = std::get_if<PluginContainer::Dynamic>(&engine.plugins[i].value);
            if (!dynamic || !dynamic->plugin->reload_due()) continue;
            // A failed reload ends the search for this step; plugins later in the list are looked
            // at again in the next one.
            if (auto result = engine.reload_plugin(i, step, loop_controller, lag); !result) {
                EngineLog::err("Unable to reload dynamic plugins. Reason: " + result.error());
                break;
            }
        }

        // An ordinary step is paid for only here, after its hooks ran, whereas a catch-up step has
        // already set lag to 0. The value is tested again because lag was handed out by reference
        // during the step.
        if (lag >= fixed_time_step) {
            lag -= fixed_time_step;
        } else if (lag < 0.0f) {
            lag = 0.0f;
        }
    }

    // The context is looked up again after the steps, and one redraw is requested per pass,
    // however many steps ran.
    if (auto* graphics = engine.graphics_context.initialized(); graphics && !graphics->frames_on_request)
        graphics->window->request_redraw();
}

}  // namespace quarn
