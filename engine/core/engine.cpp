/*
 * Sets up and tears down the engine, switches its plugins on and off and reports their errors.
 * Failures of plugin hooks do not reach the caller: they go into plugin_error_queue, which
 * report_queued_errors() later drains by offering them to the plugins. What is still queued at the
 * end is logged by the destructor.
 */
#include "engine/core/engine.hpp"

#include <fmt/core.h>

#include <utility>

#include "engine/core/clock.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {

// Destroys the value now rather than at the end of the destructor.
template <class T>
void drop_now(T& value) {
    // The move empties the member into a local that dies on return; the member's own destructor
    // still runs later, on what the move left behind. Left to the language, members would go in
    // reverse order of declaration.
    [[maybe_unused]] T gone = std::move(value);
}

}  // namespace

// Members initialize in declaration order, so scenes takes the sound_engine parameter before that
// is moved into the member. Declared the other way round, scenes would be given a moved-from
// value.
Engine::Engine(GraphicsContextParams graphics_params, std::shared_ptr<ResourceHub> resource_manager,
               TaskPoolHandler task_pool, Receiver<ResourceHubEvent> resource_events,
               quarn_sound::SoundEngine sound_engine, std::shared_ptr<SerializationContext> serialization_context,
               std::shared_ptr<WidgetConstructorRegistry> widget_constructors,
               std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors)
    : graphics_context{GraphicsContext::Uninitialized{std::move(graphics_params)}},
      resource_manager(std::move(resource_manager)),
      scenes(sound_engine),
      task_pool(std::move(task_pool)),
      resource_events(std::move(resource_events)),
      sound_engine(std::move(sound_engine)),
      serialization_context(std::move(serialization_context)),
      widget_constructors(std::move(widget_constructors)),
      dyn_type_constructors(std::move(dyn_type_constructors)) {}

Engine::~Engine() {
    for (auto handle : scenes.handles()) scenes.remove(handle);
    bool running = false;
    // Returns at once if the plugins are not enabled; those still in the list then go with the
    // plugins field below, without on_deinit.
    enable_plugins(std::nullopt, false, LoopController::headless(running));
    // Has to come after on_deinit, which may queue errors, and before the scenes are dropped, as
    // the texts look up node names there.
    log_unreported_errors();

    drop_now(graphics_context);
    drop_now(resource_manager);
    drop_now(user_interfaces);
    drop_now(scenes);
    drop_now(task_pool);
    drop_now(resource_events);
    drop_now(sound_engine);
    drop_now(plugins);
    drop_now(input_state);
    drop_now(serialization_context);
    drop_now(widget_constructors);
    drop_now(dyn_type_constructors);
    drop_now(script_processor);
    drop_now(plugin_error_queue);
}

PluginContext Engine::plugin_context(LoopController loop_controller, float dt, float& lag) {
    // C++ requires these designators in the order of PluginContext's fields.
    return PluginContext{
        .loop_controller = loop_controller,
        .scenes = scenes,
        .resource_manager = resource_manager,
        .user_interfaces = user_interfaces,
        .graphics_context = graphics_context,
        .dt = dt,
        .lag = lag,
        .serialization_context = serialization_context,
        .widget_constructors = widget_constructors,
        .dyn_type_constructors = dyn_type_constructors,
        .performance_statistics = performance_statistics,
        .elapsed_time = elapsed_time,
        .script_processor = script_processor,
        .task_pool = task_pool,
        .input_state = input_state,
    };
}

void Engine::queue_plugin_error(std::string_view method, GameError error) {
    plugin_error_queue.push_back(GameErrorContainer{std::move(error), GameErrorSource{GameErrorSource::Plugin{method}}});
}

void Engine::enable_plugins(std::optional<std::string> scene_path, bool enabled, LoopController loop_controller) {
    if (enabled == plugins_enabled) return;
    plugins_enabled = enabled;

    if (enabled) {
        // The context is built from a reference to a lag; no loop's lag is at hand, so a local
        // serves and is then forgotten. A failed init is queued and leaves plugins_enabled true.
        float lag = 0.0f;
        call_plugins("init", loop_controller, 0.0f, lag,
                     [&](Plugin& plugin, PluginContext& context) { return plugin.init(scene_path, context); });
        return;
    }

    const auto scripts_start = std::chrono::steady_clock::now();
    script_processor.handle_scripts(scenes, plugins, *resource_manager, task_pool, graphics_context, user_interfaces,
                                    0.0f, elapsed_time, input_state, plugin_error_queue);
    performance_statistics.scripts_time = spent_since(scripts_start);

    // Empties the list before the hooks run, so switching on again calls init only on plugins
    // added since.
    auto taken = std::exchange(plugins, {});
    for (auto& entry : taken) {
        float lag = 0.0f;
        PluginContext context = plugin_context(loop_controller, 0.0f, lag);
        if (auto result = entry.plugin().on_deinit(context); !result) queue_plugin_error("on_deinit", std::move(result).error());
        // Destroyed before the next one is asked: for plugins A and B the order is on_deinit A,
        // destroy A, on_deinit B, destroy B.
        std::visit([](auto& arm) { arm.plugin.reset(); }, entry.value);
    }
}

void Engine::report_queued_errors(LoopController loop_controller, float dt, float& lag) {
    while (!plugin_error_queue.empty()) {
        // Moved out first, since pop_back destroys the element. Errors queued as A, B, C come out
        // as C, B, A.
        GameErrorContainer queued = std::move(plugin_error_queue.back());
        plugin_error_queue.pop_back();
        if (plugins.empty()) {
            EngineLog::err(describe_game_error(queued, scenes));
            continue;
        }
        PluginContext context = plugin_context(loop_controller, dt, lag);
        for (auto& entry : plugins) {
            // With three plugins of which one answers true, the line is logged twice.
            if (!entry.plugin().on_game_error(context, queued.error)) EngineLog::err(describe_game_error(queued, scenes));
        }
    }
}

// No plugin is left to offer these to (they came from on_deinit, or from a
// loop that never reported); each is logged once.
void Engine::log_unreported_errors() {
    while (!plugin_error_queue.empty()) {
        EngineLog::err(describe_game_error(plugin_error_queue.back(), scenes));
        plugin_error_queue.pop_back();
    }
}

std::string describe_game_error(const GameErrorContainer& error, const SceneContainer& scenes) {
    if (auto* plugin = std::get_if<GameErrorSource::Plugin>(&error.source.value)) {
        return fmt::format("An error occurred in {} plugin method. Reason: {}", plugin->method, error.error.to_string());
    }
    const auto& script = std::get<GameErrorSource::Script>(error.source.value);
    std::optional<std::string> name;
    // When the scene is gone the name stays empty and the text calls it undefined, so an error may
    // outlive its scene.
    if (const Scene* scene = scenes.try_get(script.scene)) name = scene->graph.node_name(script.node);
    return fmt::format("An error occurred during {} call in {} node (name: {}). Reason: {}", script.method, script.node,
                       name.value_or("<undefined>"), error.error.to_string());
}

}  // namespace quarn
