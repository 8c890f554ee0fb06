#pragma once
// Runs the scripts of every registered scene once per engine step (init,
// start and update loops, message delivery, destruction) and deinitialises
// the scripts of removed scenes. While any resource that the hub held when a
// scene was registered is still loading, no script runs anywhere.
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "engine/core/game_error.hpp"
#include "engine/core/scene_container.hpp"
#include "engine/core/script_dispatcher.hpp"
#include "engine/core/script_message.hpp"
#include "foundation/resource/resource_handle.hpp"

namespace quarn {

class Engine;
class ResourceHub;
class UiContext;
struct GraphicsContext;
struct InputState;
struct OsEvent;
struct PluginContainer;
struct TaskPoolHandler;

struct ScriptedScene {
    SceneContainer::Handle handle;
    ScriptMessageSender sender;
    ScriptMessageDispatcher dispatcher;
    // Pool indices, ascending, of the nodes that held script records at the
    // last scan or had a script started since: only a started script takes
    // window events, and scripts start only in the processor's pass.
    std::vector<std::uint32_t> script_nodes{};
    // Set by a scan that found no script record in the graph: the records
    // made in the process and the graph's scripted arrivals before it. While
    // both stand, a scan would find none again, and is left out.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found_none_at{};
};

class ScriptProcessor {
public:
    static constexpr int kMaxLoopIterations = 64;

    bool has_scripted_scene(SceneContainer::Handle scene) const;
    ScriptedScene* scripted_scene(SceneContainer::Handle scene);
    // Registering a scene twice is a broken invariant and stops. Takes a
    // snapshot of every resource the hub holds now.
    void register_scene(SceneContainer::Handle scene, ResourceHub& resource_manager);

    void handle_scripts(SceneContainer& scenes, std::vector<PluginContainer>& plugins, ResourceHub& resource_manager,
                        TaskPoolHandler& task_pool, GraphicsContext& graphics_context,
                        ObjectPool<UiContext>& user_interfaces, float dt, float elapsed_time,
                        const InputState& input_state, std::deque<GameErrorContainer>& error_queue);

    // Whether a snapshot still holds a resource that is loading.
    bool is_loading() const { return !resource_snapshots_.empty(); }
    const std::vector<ScriptedScene>& registered_scenes() const { return registered_scenes_; }

private:
    struct Lent;
    void run_scene_pass(ScriptedScene& scripted, Scene& scene, Lent& lent);
    void deinit_removed_scene(ScriptedScene& scripted, Scene& scene, Lent& lent);

    std::vector<std::vector<UntypedResourceHandle>> resource_snapshots_;
    std::vector<ScriptedScene> registered_scenes_;
};

// Registers every scene the processor does not know yet; answers the handles
// of all live scenes in index order.
std::vector<SceneContainer::Handle> register_scripted_scenes(Engine& engine);

// The scripts' turn at a window event: every initialised and started script
// of the enabled, registered scenes, in node pool and slot order.
void handle_os_event_by_scripts(Engine& engine, const std::vector<SceneContainer::Handle>& scenes,
                                const OsEvent& event, float dt);

}  // namespace quarn
