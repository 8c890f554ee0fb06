#pragma once
// Runs the scripts of every registered scene once per engine step and
// finishes the scripts of removed scenes. No script type exists yet, so a
// pass registers scenes, destroys removed ones and forgets stale entries.
#include <deque>
#include <vector>

#include "engine/core/game_error.hpp"
#include "engine/core/scene_container.hpp"

namespace quarn {

class Engine;
class ResourceHub;
class UiContext;
struct GraphicsContext;
struct InputState;
struct OsEvent;
struct PluginContainer;
struct TaskPoolHandler;

class ScriptProcessor {
public:
    bool has_scripted_scene(SceneContainer::Handle scene) const;
    // Registering a scene twice is a broken invariant and stops.
    void register_scene(SceneContainer::Handle scene);

    void handle_scripts(SceneContainer& scenes, std::vector<PluginContainer>& plugins, ResourceHub& resource_manager,
                        TaskPoolHandler& task_pool, GraphicsContext& graphics_context,
                        ObjectPool<UiContext>& user_interfaces, float dt, float elapsed_time,
                        const InputState& input_state, std::deque<GameErrorContainer>& error_queue);

    // The scripts' turn at a window event: the scripts of enabled scenes
    // that are initialized and started. No script type exists yet.
    void handle_os_event(const std::vector<SceneContainer::Handle>& scenes, const OsEvent& event);

private:
    std::vector<SceneContainer::Handle> registered_scenes_;
};

// Registers every scene the processor does not know yet; answers the handles
// of all live scenes in index order.
std::vector<SceneContainer::Handle> register_scripted_scenes(Engine& engine);

}  // namespace quarn
