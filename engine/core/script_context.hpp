#pragma once
// What script operations receive, valid for one call: the engine parts a
// script may use, the scene and its handle, and which script of which node
// is running. on_message gets no dispatcher (subscriptions cannot change
// during a delivery); on_deinit gets no step length either.
#include <cstddef>
#include <vector>

#include "foundation/pool/object_pool.hpp"

namespace quarn {

class Node;
class Scene;
class ResourceHub;
class UiContext;
class ScriptMessageSender;
class ScriptMessageDispatcher;
struct GraphicsContext;
struct InputState;
struct PluginContainer;
struct TaskPoolHandler;

struct ScriptDeinitCallContext {
    float elapsed_time = 0.0f;
    std::vector<PluginContainer>& plugins;
    Scene& scene;
    PoolHandle<Scene> scene_handle;
    PoolHandle<Node> handle;
    std::size_t script_index = 0;
    ResourceHub& resource_manager;
    ScriptMessageSender& message_sender;
    TaskPoolHandler& task_pool;
    GraphicsContext& graphics_context;
    ObjectPool<UiContext>& user_interfaces;
    const InputState& input_state;
};

struct ScriptMessageCallContext : ScriptDeinitCallContext {
    float dt = 0.0f;
};

struct ScriptCallContext : ScriptMessageCallContext {
    ScriptMessageDispatcher& message_dispatcher;
};

}  // namespace quarn
