/*
 * Drives scripts through their life cycle. A pass over a scene sorts the script slots it finds by
 * the stage they are in, then works through init, start, update, messages and deinit in that
 * order. Scripts that appear during the pass come in through the graph's node message channel and
 * join the next round. handle_scripts runs these passes and then deinitialises removed scenes
 * before it drops their registrations. The script_nodes list a pass leaves behind is what
 * handle_os_event_by_scripts walks later, so a scene has to be registered and have had a pass
 * before its scripts see window events.
 */
#include "engine/core/script_processor.hpp"

#include <algorithm>
#include <utility>

#include "engine/core/engine.hpp"
#include "engine/core/script_call.hpp"
#include "engine/core/script_context.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

// The engine parts one call lends to the scripts.
struct ScriptProcessor::Lent {
    // These references point at the arguments of handle_scripts, so a Lent must not outlive that
    // call.
    std::vector<PluginContainer>& plugins;
    ResourceHub& resource_manager;
    TaskPoolHandler& task_pool;
    GraphicsContext& graphics_context;
    ObjectPool<UiContext>& user_interfaces;
    const InputState& input_state;
    std::deque<GameErrorContainer>& error_queue;
    float dt;
    float elapsed_time;

    // The context starts with no node and slot 0; the destruction loop fills in both before each
    // on_deinit.
    ScriptDeinitCallContext deinit_context(Scene& scene, ScriptedScene& scripted) const {
        return {elapsed_time, plugins,   scene,           scripted.handle, PoolHandle<Node>::none(),
                0,            resource_manager, scripted.sender, task_pool, graphics_context,
                user_interfaces, input_state};
    }
    // Adds the frame time and the dispatcher, which the deinit context alone does not carry.
    ScriptCallContext call_context(Scene& scene, ScriptedScene& scripted) const {
        return {{deinit_context(scene, scripted), dt}, scripted.dispatcher};
    }
};

namespace {

using NodeHandle = PoolHandle<Node>;

// Names a script by node and slot instead of by pointer, so that it is looked up afresh when its
// turn comes.
struct QueuedScript {
    NodeHandle node;
    std::size_t index = 0;
};

// Owns the script, moved out of its Destroy message, because on_deinit runs only at the end of the
// pass.
struct QueuedDestruction {
    NodeHandle node;
    Script script;
    std::size_t index = 0;
};

// A failed send is logged and the message is dropped. The script stays uninitialised, so a later
// scan queues it again.
void send_to_processor(Sender<NodeScriptMessage>& sender, NodeScriptMessage message) {
    if (!sender.send(std::move(message))) EngineLog::err("Operation failed! Reason: " + std::string(CLOSED_CHANNEL));
}

}  // namespace

bool ScriptProcessor::has_scripted_scene(SceneContainer::Handle scene) const {
    return std::any_of(registered_scenes_.begin(), registered_scenes_.end(),
                       [&](const ScriptedScene& s) { return s.handle == scene; });
}

// The pointer leads into registered_scenes_, so registering a scene or dropping one can invalidate
// it.
ScriptedScene* ScriptProcessor::scripted_scene(SceneContainer::Handle scene) {
    auto it = std::find_if(registered_scenes_.begin(), registered_scenes_.end(),
                           [&](const ScriptedScene& s) { return s.handle == scene; });
    return it == registered_scenes_.end() ? nullptr : &*it;
}

void ScriptProcessor::register_scene(SceneContainer::Handle scene, ResourceHub& resource_manager) {
    if (has_scripted_scene(scene)) invariant_failed("a scene must be registered for scripts once, {} already is", scene);
    // Both ends belong to one channel: script contexts lend out the sender, and the dispatcher
    // keeps the receiver.
    auto [sender, receiver] = channel<ScriptMessage>();
    registered_scenes_.push_back(
        ScriptedScene{scene, ScriptMessageSender(std::move(sender)), ScriptMessageDispatcher(std::move(receiver))});
    resource_snapshots_.push_back(resource_manager.resources());
}

void ScriptProcessor::handle_scripts(SceneContainer& scenes, std::vector<PluginContainer>& plugins,
                                     ResourceHub& resource_manager, TaskPoolHandler& task_pool,
                                     GraphicsContext& graphics_context, ObjectPool<UiContext>& user_interfaces, float dt,
                                     float elapsed_time, const InputState& input_state,
                                     std::deque<GameErrorContainer>& error_queue) {
    // A snapshot goes as a whole once nothing in it is loading; an empty one goes at once.
    // Resources requested after registration are not in it and hold nothing back.
    std::erase_if(resource_snapshots_, [](const std::vector<UntypedResourceHandle>& snapshot) {
        return std::none_of(snapshot.begin(), snapshot.end(), [](const auto& r) { return r.is_loading(); });
    });
    // Returning here also leaves the destruction list untaken, so removed scenes wait for their
    // on_deinit until loading ends.
    if (!resource_snapshots_.empty()) return;

    Lent lent{plugins,         resource_manager, task_pool, graphics_context, user_interfaces,
              input_state,     error_queue,      dt,        elapsed_time};
    for (ScriptedScene& scripted : registered_scenes_) {
        Scene* scene = scenes.try_get(scripted.handle);
        // A disabled scene gets no pass at all, so its script messages and destroy requests are
        // not taken either.
        if (!scene || !*scene->enabled) continue;
        run_scene_pass(scripted, *scene, lent);
    }

    // This has to come before the registrations are erased, because on_deinit still needs the
    // removed scene's sender. Scenes that were never registered are skipped.
    for (auto& [handle, scene] : scenes.take_destruction_list()) {
        if (ScriptedScene* scripted = scripted_scene(handle)) deinit_removed_scene(*scripted, scene, lent);
    }
    std::erase_if(registered_scenes_, [&](const ScriptedScene& s) { return !scenes.is_valid_handle(s.handle); });
}

void ScriptProcessor::run_scene_pass(ScriptedScene& scripted, Scene& scene, Lent& lent) {
    Graph& graph = scene.graph;
    std::deque<QueuedScript> start_queue;
    std::deque<QueuedScript> update_queue;
    std::deque<QueuedDestruction> destruction_queue;
    Sender<NodeScriptMessage> node_sender = graph.script_message_sender();

    std::vector<std::uint32_t>& script_nodes = scripted.script_nodes;
    script_nodes.clear();
    // Both counters are read before the scan, so a record made later shows up as a difference. If
    // a scan found none at {120, 7} and a script is then made, the next pass sees {121, 7} and
    // scans again.
    const std::pair<std::uint64_t, std::uint64_t> now{ScriptRecord::made_so_far(), graph.scripted_arrivals()};
    if (scripted.found_none_at != now) {
        scripted.found_none_at.reset();
        for (auto&& [handle, node] : graph.pool_mut().pairs()) {
            Base& base = node.base_mut();
            // Dead records go first, because the slot numbers queued below count the records that
            // remain.
            base.remove_dead_script_records();
            // Listed before the enabled check: a disabled node with scripts must keep
            // found_none_at unset, or the skipped scans would miss it once it is enabled.
            if (!base.scripts().empty()) script_nodes.push_back(handle.index);
            if (!base.is_globally_enabled()) continue;
            for (std::size_t i = 0; i < base.scripts().size(); ++i) {
                const Script& script = *base.scripts()[i].script;
                // Each script enters exactly one stage here. One whose on_init failed is still
                // uninitialised, so it is tried again in the next step.
                if (!script.initialized) send_to_processor(node_sender, {NodeScriptMessage::Initialize{handle, i}});
                else if (!script.started) start_queue.push_back({handle, i});
                else update_queue.push_back({handle, i});
            }
        }
        if (script_nodes.empty()) scripted.found_none_at = now;
    }

    // Nodes made during the pass whose scripts start in it.
    std::vector<std::uint32_t> started_nodes;
    const SceneContainer::Handle scene_handle = scripted.handle;
    auto& errors = lent.error_queue;
    // Usually round 0 updates everything and round 1 finds nothing new and breaks. Scripts created
    // by an on_update are initialised, started and updated in the following round.
    for (int u = 0; u < kMaxLoopIterations; ++u) {
        ScriptCallContext context = lent.call_context(scene, scripted);
        for (int k = 0; k < kMaxLoopIterations; ++k) {
            // Draining until the channel is empty also takes the requests that an on_init adds
            // meanwhile.
            while (auto message = graph.script_message_receiver().try_recv()) {
                if (auto* destroy = std::get_if<NodeScriptMessage::Destroy>(&message->value)) {
                    destruction_queue.push_back({destroy->node, std::move(destroy->script), destroy->index});
                    continue;
                }
                const auto& init = std::get<NodeScriptMessage::Initialize>(message->value);
                call_node_script(init.node, init.index, "on_init", context, scene_handle, errors,
                                 [&](Script& script, ScriptCallContext& c) {
                                     GameResult result;
                                     // A repeated Initialize skips on_init but still queues a
                                     // start, which the start loop ignores if the script has
                                     // already started.
                                     if (!script.initialized) {
                                         result = script.instance->on_init(c);
                                         script.initialized = result.has_value();
                                     }
                                     if (script.initialized) start_queue.push_back({init.node, init.index});
                                     return result;
                                 });
            }
            if (start_queue.empty()) break;
            // The exchange leaves the queue empty, so the next round holds just the scripts
            // initialised since.
            for (const QueuedScript entry : std::exchange(start_queue, {})) {
                call_node_script(entry.node, entry.index, "on_start", context, scene_handle, errors,
                                 [&](Script& script, ScriptCallContext& c) {
                                     if (!script.initialized || script.started) return GameResult{};
                                     GameResult result = script.instance->on_start(c);
                                     // Set even when on_start fails: unlike on_init, it is not
                                     // tried again, and the script goes on to its updates.
                                     script.started = true;
                                     started_nodes.push_back(entry.node.index);
                                     update_queue.push_back(entry);
                                     return result;
                                 });
            }
            if (k == kMaxLoopIterations - 1)
                EngineLog::warn(
                    "Infinite init loop detected! Most likely some of your scripts causing infinite prefab "
                    "instantiation!");
        }
        if (update_queue.empty()) break;
        // Taking the queue out keeps a script from being updated twice in a step; the next round
        // sees only scripts started after this one.
        for (const QueuedScript entry : std::exchange(update_queue, {})) {
            call_node_script(entry.node, entry.index, "on_update", context, scene_handle, errors,
                             [](Script& script, ScriptCallContext& c) { return script.instance->on_update(c); });
        }
        if (u == kMaxLoopIterations - 1)
            EngineLog::warn(
                "Infinite update loop detected! Most likely some of your scripts causing infinite prefab "
                "instantiation!");
    }

    if (!started_nodes.empty()) {
        // Restores ascending order without duplicates: a scan result of 2, 5 and started nodes 5,
        // 9, 5 become 2, 5, 9.
        script_nodes.insert(script_nodes.end(), started_nodes.begin(), started_nodes.end());
        std::sort(script_nodes.begin(), script_nodes.end());
        script_nodes.erase(std::unique(script_nodes.begin(), script_nodes.end()), script_nodes.end());
    }

    // Delivery follows the update rounds, so what scripts sent in init, start or update arrives
    // within the same step.
    ScriptMessageCallContext message_context = lent.call_context(scene, scripted);
    scripted.dispatcher.deliver(message_context, errors);

    ScriptDeinitCallContext deinit = lent.deinit_context(scene, scripted);
    // The queue is no longer filled here, so destroy requests raised by on_message or on_deinit
    // wait in the graph's channel for the next pass.
    while (!destruction_queue.empty()) {
        QueuedDestruction entry = std::move(destruction_queue.front());
        destruction_queue.pop_front();
        deinit.handle = entry.node;
        deinit.script_index = entry.index;
        scripted.dispatcher.unsubscribe_everything(entry.node);
        if (!entry.script.instance) continue;
        if (auto result = entry.script.instance->on_deinit(deinit); !result)
            errors.push_back({std::move(result).error(), {GameErrorSource::Script{"on_deinit", scene_handle, entry.node}}});
    }
}

void ScriptProcessor::deinit_removed_scene(ScriptedScene& scripted, Scene& scene, Lent& lent) {
    ScriptDeinitCallContext context = lent.deinit_context(scene, scripted);
    const auto records = scene.graph.pool().records();
    // The slot count is fixed up front, but the generation is read anew each time, because an
    // earlier on_deinit may have changed the pool.
    for (std::uint32_t index = 0; index < records.size(); ++index) {
        const std::uint32_t generation = scene.graph.pool().records()[index].generation;
        const NodeHandle node = generation == 0 ? NodeHandle::none() : NodeHandle{index, generation};
        for (std::size_t i = 0;; ++i) {
            const bool ran = call_node_script(node, i, "on_deinit", context, scripted.handle, lent.error_queue,
                                              [](Script& script, ScriptDeinitCallContext& c) {
                                                  // A script that was never initialised is passed over
                                                  // with a success, so the walk still reaches the
                                                  // slots after it.
                                                  return script.initialized ? script.instance->on_deinit(c)
                                                                            : GameResult{};
                                              });
            if (!ran) break;
        }
    }
}

std::vector<SceneContainer::Handle> register_scripted_scenes(Engine& engine) {
    auto handles = engine.scenes.handles();
    for (auto h : handles) {
        // The check is required, because register_scene stops the program on a scene it already
        // knows.
        if (!engine.script_processor.has_scripted_scene(h))
            engine.script_processor.register_scene(h, *engine.resource_manager);
    }
    return handles;
}

void handle_os_event_by_scripts(Engine& engine, const std::vector<SceneContainer::Handle>& scenes,
                                const OsEvent& event, float dt) {
    for (SceneContainer::Handle handle : scenes) {
        ScriptedScene* scripted = engine.script_processor.scripted_scene(handle);
        Scene* scene = engine.scenes.try_get(handle);
        // The handles may be older than this event, so a scene that has since been removed or
        // disabled is skipped.
        if (!scripted || !scene || !*scene->enabled) continue;
        ScriptCallContext context{{{engine.elapsed_time, engine.plugins, *scene, handle, NodeHandle::none(), 0,
                                    *engine.resource_manager, scripted->sender, engine.task_pool,
                                    engine.graphics_context, engine.user_interfaces, engine.input_state},
                                   dt},
                                  scripted->dispatcher};
        // Only the processor's own pass changes the list.
        for (const std::uint32_t index : scripted->script_nodes) {
            // The indices date from the last pass. A slot may have been freed since, so the range
            // and the handle are both checked.
            if (index >= scene->graph.pool().record_count()) continue;
            const NodeHandle node = scene->graph.pool().handle_from_index(index);
            if (node.is_none()) continue;
            for (std::size_t i = 0;; ++i) {
                const bool ran = call_node_script(node, i, "on_os_event", context, handle, engine.plugin_error_queue,
                                                  [&](Script& script, ScriptCallContext& c) {
                                                      return script.initialized && script.started
                                                                 ? script.instance->on_os_event(event, c)
                                                                 : GameResult{};
                                                  });
                if (!ran) break;
            }
        }
    }
}

}  // namespace quarn
