#include <chrono>

#include "engine/core/engine.hpp"

namespace quarn {

// The plugins' update and the script pass of a step; task results, user
// interface messages, resource events, GPU caches and scene updates join
// them with the scene graph and the renderer.
void Engine::pre_update(float dt, LoopController loop_controller, float& lag) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    if (plugins_enabled) {
        call_plugins("update", loop_controller, dt, lag,
                     [](Plugin& plugin, PluginContext& context) { return plugin.update(context); });
    }
    performance_statistics.plugins_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0);

    const auto t1 = Clock::now();
    script_processor.handle_scripts(scenes, plugins, *resource_manager, task_pool, graphics_context, user_interfaces,
                                    dt, elapsed_time, input_state, plugin_error_queue);
    performance_statistics.scripts_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t1);

    resource_manager->state()->update(dt);
}

}  // namespace quarn
