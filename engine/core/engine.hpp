#pragma once
// The engine object: owns every engine service of a running application.
// Fields are public and listed in the order in which the destructor drops
// them.
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/dyn_type.hpp"
#include "engine/core/game_error.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/input_state.hpp"
#include "engine/core/loop_controller.hpp"
#include "engine/core/plugin.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/script_processor.hpp"
#include "engine/core/serialization_context.hpp"
#include "engine/core/task_pool_handler.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/resource/resource_event.hpp"
#include "foundation/resource/resource_hub.hpp"
#include "foundation/sync/channel.hpp"
#include "sound/sound_engine.hpp"

namespace quarn {

struct EnginePerformanceStatistics {
    std::chrono::nanoseconds ui_time{0};
    std::chrono::nanoseconds scripts_time{0};
    std::chrono::nanoseconds plugins_time{0};
};

class Engine {
public:
    Engine(GraphicsContextParams graphics_params, std::shared_ptr<ResourceHub> resource_manager,
           TaskPoolHandler task_pool, Receiver<ResourceHubEvent> resource_events,
           quarn_sound::SoundEngine sound_engine, std::shared_ptr<SerializationContext> serialization_context,
           std::shared_ptr<WidgetConstructorRegistry> widget_constructors,
           std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors);
    // Removes every scene, switches the plugins off (one last script pass,
    // then on_deinit and destruction of each plugin in turn), logs whatever
    // errors are still queued, and drops the fields in declaration order.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    GraphicsContext graphics_context;
    std::shared_ptr<ResourceHub> resource_manager;
    UiContextPool user_interfaces;
    SceneContainer scenes;
    TaskPoolHandler task_pool;
    Receiver<ResourceHubEvent> resource_events;
    quarn_sound::SoundEngine sound_engine;
    std::vector<PluginContainer> plugins;
    InputState input_state;
    std::shared_ptr<SerializationContext> serialization_context;
    std::shared_ptr<WidgetConstructorRegistry> widget_constructors;
    std::shared_ptr<DynTypeConstructorRegistry> dyn_type_constructors;
    ScriptProcessor script_processor;
    std::deque<GameErrorContainer> plugin_error_queue;
    EnginePerformanceStatistics performance_statistics;
    float elapsed_time = 0.0f;
    bool plugins_enabled = false;

    // Switching on calls every plugin's init with the scene path; switching
    // off runs a script pass and takes the plugins out, each getting
    // on_deinit and then destroyed. Switching to the current state does
    // nothing.
    void enable_plugins(std::optional<std::string> scene_path, bool enabled, LoopController loop_controller);

    // One fixed step of the engine.
    void pre_update(float dt, LoopController loop_controller, float& lag);
    // Hands every finished task to its handler; a task no handler claims,
    // or whose script is gone, is dropped.
    void handle_async_tasks(LoopController loop_controller, float dt, float& lag);

    // Swaps a dynamic plugin for its new build.
    std::expected<void, std::string> reload_plugin(std::size_t index, float dt, LoopController loop_controller,
                                                   float& lag);

    PluginContext plugin_context(LoopController loop_controller, float dt, float& lag);

    // Makes the window, its graphics back end and the renderer; fails when
    // a context exists already.
    std::expected<void, EngineError> initialize_graphics_context(ActiveEventLoop& event_loop);
    // Drops them, keeping what the window was like for the next one; fails
    // when there is no context.
    std::expected<void, EngineError> destroy_graphics_context();
    // Tell every plugin (only while the plugins are enabled).
    void handle_graphics_context_created_by_plugins(float dt, ActiveEventLoop& event_loop, float& lag);
    void handle_graphics_context_destroyed_by_plugins(float dt, ActiveEventLoop& event_loop, float& lag);

    // Calls one hook on every plugin in list order; each failure is queued
    // with the method name and the remaining plugins still run.
    template <class Hook>
    void call_plugins(std::string_view method, LoopController loop_controller, float dt, float& lag, Hook&& hook) {
        PluginContext context = plugin_context(loop_controller, dt, lag);
        for (auto& entry : plugins) {
            GameResult result = hook(entry.plugin(), context);
            if (!result) queue_plugin_error(method, std::move(result).error());
        }
    }

    void queue_plugin_error(std::string_view method, GameError error);

    // Drains the error queue newest first. Each error goes to every plugin's
    // on_game_error; it is logged once for every plugin that answers false,
    // and once when there is no plugin to offer it to.
    void report_queued_errors(LoopController loop_controller, float dt, float& lag);

private:
    void log_unreported_errors();
};

// The log line of a queued error.
std::string describe_game_error(const GameErrorContainer& error, const SceneContainer& scenes);

}  // namespace quarn
