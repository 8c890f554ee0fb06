// One fixed step of the engine: finished tasks, plugins, user interface
// messages, scripts, resources, the renderer's GPU caches, then the scenes.
#include <chrono>

#include <fmt/format.h>

#include "engine/core/clock.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/reload_propagation.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/resource_kinds.hpp"
#include "engine/core/script_context.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace quarn {

namespace {


// Only successful uploads count towards this limit; events beyond it stay queued for a later step.
// With 12 good textures waiting, three steps take 5, 5 and 2. One pass of game_loop_iteration can
// run 4 steps, so it uploads at most 20.
constexpr std::size_t kTextureUploadsPerStep = 5;

// Whether the upload of one texture event succeeded; failures are logged.
bool upload_texture(Renderer& renderer, const UntypedResourceHandle& resource) {
    auto uploaded = renderer.texture_cache.upload(*renderer.backend, resource.typed<TextureAsset>());
    if (!uploaded) EngineLog::err("Failed to upload texture to GPU. Reason: " + uploaded.error().debug_text());
    return uploaded.has_value();
}

// The texture queue is read only until the upload budget is spent, while the shader queue is
// drained completely on each call. Every cache gets its timed update after the events that concern
// it, even when no event arrived.
void update_gpu_caches(Renderer& renderer, float dt) {
    std::size_t uploads = 0;
    while (uploads < kTextureUploadsPerStep) {
        auto event = renderer.texture_events.try_recv();
        if (!event) break;
        const UntypedResourceHandle resource = loaded_or_reloaded_resource(*event);
        // Events without a loaded resource, or with one of another kind, are consumed without
        // using the budget. The null test comes first because the type is asked of the resource
        // itself.
        if (!resource || resource.type_uuid() != resource_kind::texture()) continue;
        if (upload_texture(renderer, resource)) ++uploads;
    }
    renderer.texture_cache.update(dt);

    // A changed shader is compiled again at once, before its next draw.
    while (auto event = renderer.shader_events.try_recv()) {
        const UntypedResourceHandle resource = loaded_or_reloaded_resource(*event);
        if (!resource || resource.type_uuid() != resource_kind::shader()) continue;
        const auto shader = resource.typed<ShaderAsset>();
        // The cached entry has to go first: get alone could answer with the program built from the
        // old source.
        renderer.shader_cache.remove(shader);
        (void)renderer.shader_cache.get(*renderer.backend, shader);
    }
    renderer.shader_cache.update(dt);
    renderer.geometry_cache.update(dt);
}

// A scene drawn into its own target is updated with that texture's size, any other scene with the
// window's. A target whose data is absent or is not a rectangle texture stops the program.
glm::vec2 frame_size_of(const Scene& scene, glm::vec2 window_size) {
    const auto& target = scene.rendering_options->render_target;
    if (!target) return window_size;
    auto texture = target->data();
    if (!texture || texture->kind().type() != TextureKind::Type::Rectangle)
        stop("only rectangle textures can be used as render target!");
    return glm::vec2(float(texture->kind().width()), float(texture->kind().height()));
}

}  // namespace

// Drains the finished tasks without blocking, and offers each payload to a plugin handler first,
// then to a script handler. A task whose id is in neither map is dropped, as is one whose scene,
// node or script no longer exists.
void Engine::handle_async_tasks(LoopController loop_controller, float dt, float& lag) {
    for (;;) {
        std::optional<FinishedTask> finished = task_pool.pool->next_finished();
        if (!finished) return;

        if (auto it = task_pool.plugin_task_handlers.find(finished->id); it != task_pool.plugin_task_handlers.end()) {
            PluginTaskHandler handler = std::move(it->second);
            // The handler is moved out and its entry erased before the call, so it runs once and
            // may register new tasks without disturbing the iterator.
            task_pool.plugin_task_handlers.erase(it);
            PluginContext context = plugin_context(loop_controller, dt, lag);
            if (auto result = handler(std::move(finished->payload), plugins, context); !result)
                queue_plugin_error("handle_async_tasks", std::move(result).error());
            continue;
        }

        auto it = task_pool.node_task_handlers.find(finished->id);
        if (it == task_pool.node_task_handlers.end()) continue;
        NodeTaskHandler record = std::move(it->second);
        task_pool.node_task_handlers.erase(it);

        ScriptedScene* scripted = script_processor.scripted_scene(record.scene);
        if (!scripted) continue;
        Scene* scene = scenes.try_get(record.scene);
        Node* node = scene ? scene->graph.try_get(record.node) : nullptr;
        ScriptRecord* slot = node ? node->base_mut().script_record_mut(record.script_index) : nullptr;
        if (!slot || !slot->script || !slot->script->instance) continue;
        Script script = std::move(*slot->script);
        // Moving from the optional leaves it engaged with a moved-from script, so it is emptied
        // explicitly. While the handler runs, the local variable owns the script, and the node's
        // slot reads as empty.
        slot->script.reset();

        ScriptCallContext context{{{elapsed_time, plugins, *scene, record.scene, record.node, record.script_index,
                                    *resource_manager, scripted->sender, task_pool, graphics_context, user_interfaces,
                                    input_state},
                                   dt},
                                  scripted->dispatcher};
        if (auto result = record.handler(std::move(finished->payload), *script.instance, context); !result)
            queue_plugin_error("handle_async_tasks", std::move(result).error());

        // The handler may have changed the scene; look everything up again.
        node = scene->graph.try_get(record.node);
        slot = node ? node->base_mut().script_record_mut(record.script_index) : nullptr;
        // If the handler removed the node or the script's slot, there is nowhere to return the
        // script, and it is destroyed with the local variable.
        if (!slot) continue;
        // Deletion may have been requested while the script was out of its slot. It then travels
        // inside the Destroy message instead of going back, so that whoever handles the message
        // still has the script.
        if (slot->should_be_deleted) {
            Sender<NodeScriptMessage> sender = scene->graph.script_message_sender();
            if (!sender.send(NodeScriptMessage{NodeScriptMessage::Destroy{record.node, std::move(script), record.script_index}}))
                EngineLog::err("Operation failed! Reason: " + std::string(CLOSED_CHANNEL));
        } else {
            slot->script = std::move(script);
        }
    }
}

// Called once per step by game_loop_iteration, where dt is either the fixed step or a whole
// catch-up step. elapsed_time is advanced only after this returns, so scripts see the time at
// which the step began.
void Engine::pre_update(float dt, LoopController loop_controller, float& lag) {
    const auto t0 = std::chrono::steady_clock::now();
    if (plugins_enabled) {
        handle_async_tasks(loop_controller, dt, lag);

        call_plugins("update", loop_controller, dt, lag,
                     [](Plugin& plugin, PluginContext& context) { return plugin.update(context); });

        // Handles are collected before any hook runs, because a plugin may add or remove
        // interfaces. One added meanwhile is first polled in the next step.
        std::vector<PoolHandle<UiContext>> interfaces;
        for (auto&& [handle, ui] : user_interfaces.pairs()) interfaces.push_back(handle);
        for (PoolHandle<UiContext> handle : interfaces) {
            for (;;) {
                // The interface is borrowed anew for each message, since the previous hook call
                // may have removed it.
                UiContext* ui = user_interfaces.try_borrow(handle);
                if (!ui) break;
                std::optional<UiMessage> message = ui->poll_message();
                if (!message) break;
                call_plugins("on_ui_message", loop_controller, dt, lag, [&](Plugin& plugin, PluginContext& context) {
                    return plugin.on_ui_message(context, *message, handle);
                });
            }
        }
    }
    // Assigned here, not added: this starts the step's figure, to which game_loop_iteration later
    // adds the post_update time.
    performance_statistics.plugins_time = spent_since(t0);

    const auto t1 = std::chrono::steady_clock::now();
    script_processor.handle_scripts(scenes, plugins, *resource_manager, task_pool, graphics_context, user_interfaces,
                                    dt, elapsed_time, input_state, plugin_error_queue);
    performance_statistics.scripts_time = spent_since(t1);

    resource_manager->state()->update(dt);
    // The queue is emptied whatever the events are, but only reloads of models are passed on to
    // the scenes; first loads and other kinds are discarded here.
    while (auto event = resource_events.try_recv()) {
        auto* reloaded = std::get_if<ResourceReloaded>(&*event);
        if (!reloaded || reloaded->resource.type_uuid() != resource_kind::model()) continue;
        propagate_model_reload(reloaded->resource, resource_manager, scenes);
    }

    // Without a graphics context, scenes that have no render target are updated with this 1 by 1
    // size, which keeps both dimensions nonzero.
    glm::vec2 window_size(1.0f, 1.0f);
    if (InitializedGraphicsContext* graphics = graphics_context.initialized()) {
        const auto [w, h] = graphics->window->inner_size();
        window_size = glm::vec2(float(w), float(h));
        if (graphics->renderer) update_gpu_caches(*graphics->renderer, dt);
    }

    for (auto&& [handle, scene] : scenes.pairs()) {
        if (!*scene.enabled) continue;
        scene.graph.update(frame_size_of(scene, window_size), dt, GraphUpdateSwitches{});
        scene.performance_statistics.graph = scene.graph.performance_statistics();
    }
}

}  // namespace quarn
