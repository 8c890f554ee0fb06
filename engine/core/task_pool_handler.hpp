#pragma once
// The engine's task pool and the handlers that receive finished tasks: a
// plugin's handler gets the plugin list, a node's the script of its slot.
// Each handler runs once, on the main thread, in the engine step that finds
// its task finished.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/game_error.hpp"
#include "engine/core/script_context.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/util/fx_hash.hpp"

namespace quarn {

class Node;
class Scene;
class ScriptTrait;
class ResourceHub;
class UiContext;
struct GraphicsContext;
struct InputState;
struct PluginContainer;
struct PluginContext;
struct TaskPoolHandler;

using PluginTaskHandler =
    std::move_only_function<GameResult(TaskPayload, std::vector<PluginContainer>&, PluginContext&)>;

struct NodeTaskHandler {
    std::move_only_function<GameResult(TaskPayload, ScriptTrait&, ScriptCallContext&)> handler;
    PoolHandle<Scene> scene;
    PoolHandle<Node> node;
    std::size_t script_index = 0;
};

struct TaskPoolHandler {
    std::shared_ptr<AsyncTaskPool> pool;
    FxHashMap<Uuid, PluginTaskHandler> plugin_task_handlers;
    FxHashMap<Uuid, NodeTaskHandler> node_task_handlers;

    // Runs `task` on the pool; its result goes to `on_done` in a later step.
    template <class F>
    void spawn_plugin_task(F task, PluginTaskHandler on_done) {
        plugin_task_handlers.emplace(pool->spawn_task(std::move(task)), std::move(on_done));
    }
    template <class F>
    void spawn_script_task(F task, NodeTaskHandler on_done) {
        node_task_handlers.emplace(pool->spawn_task(std::move(task)), std::move(on_done));
    }
};

}  // namespace quarn
