// Exchange of a dynamic plugin's code while the engine runs. The plugin's
// state travels through its own serialization; nodes and scripts of its
// types leave every scene and prefab before the old code goes and come back
// under the same handles once the new code has registered itself. Until the
// exchange is known to have happened, nothing of the old state is thrown
// away: a reload that fails before the new code took over puts everything
// back as it was.
#include <chrono>

#include <fmt/format.h>

#include "engine/core/engine.hpp"
#include "engine/core/renderer.hpp"
#include "engine/core/resource_kinds.hpp"
#include "engine/core/scene_state.hpp"
#include "engine/core/type_identity.hpp"
#include "engine/resource/model.hpp"
#include "foundation/log/log.hpp"
#include "foundation/reflect/reflect.hpp"

namespace quarn {

namespace {

using namespace std::chrono_literals;

// How long the reload waits for the plugin's resources to load again.
constexpr auto kResourceReloadWait = 10s;

// Content taken out of a prefab. Its scene belongs to a model resource and not to the engine's
// scene pool, so the resource is kept to find the scene again.
struct PrefabState {
    UntypedResourceHandle resource;
    SceneState state;
};

// What the reload took out of the registries, kept until the exchange is
// known.
struct RemovedRegistrations {
    std::vector<std::pair<Uuid, ScriptConstructor>> scripts;
    std::vector<std::pair<Uuid, NodeConstructor>> nodes;
    std::vector<std::pair<Uuid, WidgetConstructor>> widgets;
    // No uuid beside these: the registry's add takes the constructor alone.
    std::vector<DynTypeConstructor> dyn_types;
};

// Takes every constructor of the assembly out of the four registries and hands them to the caller,
// who either drops them once new code has registered or passes them to `reinstate`.
RemovedRegistrations unregister(const std::string& assembly, SerializationContext& context,
                                WidgetConstructorRegistry& widgets, DynTypeConstructorRegistry& dyn_types) {
    RemovedRegistrations removed;
    for (const Uuid& uuid : context.script_constructors.uuids_of_assembly(assembly))
        if (auto c = context.script_constructors.remove(uuid)) removed.scripts.emplace_back(uuid, std::move(*c));
    // The uuids are collected first and removed in a second loop, because removing entries while
    // walking the same container could invalidate the iteration.
    std::vector<Uuid> node_types;
    for (const auto& [uuid, c] : context.node_constructors.entries())
        if (c.assembly_name == assembly) node_types.push_back(uuid);
    for (const Uuid& uuid : node_types)
        if (auto c = context.node_constructors.remove(uuid)) removed.nodes.emplace_back(uuid, std::move(*c));
    std::vector<Uuid> widget_types;
    for (const auto& [uuid, c] : widgets.entries)
        if (c.assembly_name == assembly) widget_types.push_back(uuid);
    for (const Uuid& uuid : widget_types)
        if (auto c = widgets.remove(uuid)) removed.widgets.emplace_back(uuid, std::move(*c));
    std::vector<Uuid> dyn_type_uuids;
    for (const auto& [uuid, c] : dyn_types.entries())
        if (c.assembly_name == assembly) dyn_type_uuids.push_back(uuid);
    for (const Uuid& uuid : dyn_type_uuids) {
        // Copied before the removal, since the found entry belongs to the registry and goes with
        // it. The lookup needs no null check: the uuid was read from the same registry just above.
        DynTypeConstructor copy = *dyn_types.find(uuid);
        dyn_types.remove(uuid);
        removed.dyn_types.push_back(std::move(copy));
    }
    return removed;
}

void reinstate(RemovedRegistrations removed, SerializationContext& context, WidgetConstructorRegistry& widgets,
               DynTypeConstructorRegistry& dyn_types) {
    for (auto& [uuid, c] : removed.scripts) context.script_constructors.add(uuid, std::move(c));
    for (auto& [uuid, c] : removed.nodes) context.node_constructors.add(uuid, std::move(c));
    for (auto& [uuid, c] : removed.widgets) widgets.add(uuid, std::move(c));
    for (auto& c : removed.dyn_types) dyn_types.add(std::move(c));
}

// For the log only: a path a/b.rgs is written as Some("a/b.rgs"), a missing one as None.
std::string debug_path(const std::optional<std::filesystem::path>& path) {
    return path ? fmt::format("Some(\"{}\")", path->generic_string()) : std::string("None");
}

}  // namespace

// The order matters: plugin state, scene and prefab content, registrations, resources, render
// passes, and only then the library. Failures of `register_` and `on_loaded` are queued as plugin
// errors and a slow resource is only logged; none of these makes the reload itself fail.
std::expected<void, std::string> Engine::reload_plugin(std::size_t index, float dt, LoopController loop_controller,
                                                       float& lag) {
    if (index >= plugins.size()) return std::unexpected(fmt::format("There is no plugin {}!", index));
    auto* dynamic = std::get_if<PluginContainer::Dynamic>(&plugins[index].value);
    if (!dynamic) return std::unexpected(fmt::format("Plugin {} is static and cannot be reloaded!", index));
    ReloadablePlugin& reloadable = *dynamic->plugin;
    if (!reloadable.plugin_loaded()) return std::unexpected(fmt::format("Cannot reload unloaded plugin {}!", index));

    reloadable.before_reload();
    const auto& loaded = reloadable.loaded_plugin();
    // The type identity is taken from the old plugin object while it exists; it later picks out
    // the render passes this plugin created.
    const TypeIdentity plugin_type = TypeIdentity::of(typeid(loaded));
    // Held in a string of its own, so the name stays usable after the old library is gone.
    const std::string assembly(reflect_type(reloadable.loaded_plugin()).assembly);

    // The plugin's state first: when it cannot be written, nothing has
    // been touched yet.
    std::vector<std::uint8_t> plugin_bytes;
    {
        FieldVisitor v;
        if (auto r = reloadable.loaded_plugin_mut().visit("Plugin", v); !r) return std::unexpected(r.error().message());
        auto bytes = v.save_binary_to_memory();
        if (!bytes) return std::unexpected(bytes.error().message());
        plugin_bytes = std::move(*bytes);
    }

    const ReadingEnvironment environment{serialization_context, resource_manager, widget_constructors,
                                         dyn_type_constructors};
    std::vector<SceneState> scene_states;
    std::vector<PrefabState> prefab_states;
    // Puts every captured node and script back with whatever code is
    // registered now; the first error is answered.
    auto restore_all = [&](bool log_prefabs) -> std::expected<void, std::string> {
        // Only the first error is kept, but the loops run on, so one scene that fails does not
        // leave the others without their content.
        std::expected<void, std::string> first;
        for (PrefabState& prefab : prefab_states) {
            if (log_prefabs)
                EngineLog::info(fmt::format("Deserializing {} prefab content...", prefab.resource.resource_uuid().to_string()));
            // The lock is held until the prefab's content is back in the model's scene.
            auto header = prefab.resource.lock();
            Model* model = header->data_as<Model>();
            auto r = prefab.state.restore_into_scene(model->scene_mut(), environment);
            if (!r && first) first = std::move(r);
        }
        for (SceneState& state : scene_states) {
            auto r = state.restore_into_scene(scenes[state.scene], environment);
            if (!r && first) first = std::move(r);
        }
        // The captured content has been used up; emptying the lists keeps a second call from
        // inserting it again.
        prefab_states.clear();
        scene_states.clear();
        return first;
    };

    auto capture = [&]() -> std::expected<void, std::string> {
        for (auto&& [handle, scene] : scenes.pairs()) {
            SceneState state;
            auto r = SceneState::capture_from_plugin(state, handle, scene, *serialization_context, assembly);
            // Stored before the error is looked at: a capture that fails halfway may already have
            // taken nodes out, and `restore_all` can only put back what is in the list.
            if (!state.is_empty()) scene_states.push_back(std::move(state));
            if (!r) return r;
        }
        for (const UntypedResourceHandle& resource : resource_manager->resources()) {
            if (resource.type_uuid() != resource_kind::model()) continue;
            auto header = resource.lock();
            Model* model = header->data_as<Model>();
            // A model resource may have no data to show, for instance when it is not loaded; it
            // then has no content to capture.
            if (!model) continue;
            PrefabState prefab{resource, {}};
            // The scene handle is none because this scene is not in the engine's pool; the
            // resource in `PrefabState` identifies it instead.
            auto r = SceneState::capture_from_plugin(prefab.state, PoolHandle<Scene>::none(), model->scene_mut(),
                                                     *serialization_context, assembly);
            if (!prefab.state.is_empty()) prefab_states.push_back(std::move(prefab));
            if (!r) return r;
        }
        return {};
    };
    if (auto captured = capture(); !captured) {
        (void)restore_all(false);
        // The capture's error is the one answered; an error while putting things back is dropped,
        // as it only follows from the first.
        return captured;
    }

    // From here until `register_` or `reinstate` runs, these registries hold no constructor of the
    // assembly.
    RemovedRegistrations removed =
        unregister(assembly, *serialization_context, *widget_constructors, *dyn_type_constructors);

    // Resources whose data comes from the plugin's code load again.
    std::vector<UntypedResourceHandle> reloading;
    for (const UntypedResourceHandle& resource : resource_manager->resources()) {
        bool of_plugin = false;
        {
            // The lock covers only the look at the data's type. It is released before the resource
            // is reloaded or waited for below.
            auto header = resource.lock();
            if (ResourceData* data = header->data()) of_plugin = reflect_type(*data).assembly == assembly;
        }
        // A resource listed twice is reloaded and waited for once.
        if (of_plugin && std::find(reloading.begin(), reloading.end(), resource) == reloading.end())
            reloading.push_back(resource);
    }
    for (auto it = reloading.begin(); it != reloading.end();) {
        const auto path = resource_manager->registry()->path_of(it->resource_uuid());
        EngineLog::info(fmt::format("Reloading {} resource, because it is used in plugin {}", debug_path(path), assembly));
        // Built-in resources and those the manager declines to reload leave the list, so the wait
        // below covers only resources that are really loading again. `erase` gives the next
        // position, so the iterator advances only in the other branch.
        if (resource_manager->is_built_in(*it) || !resource_manager->reload_resource(*it)) it = reloading.erase(it);
        else ++it;
    }
    // One deadline for all resources together, not ten seconds for each: if the first takes 7 s,
    // the others share the remaining 3 s.
    const auto wait_until = std::chrono::steady_clock::now() + kResourceReloadWait;
    for (const UntypedResourceHandle& resource : reloading) {
        const auto left = wait_until - std::chrono::steady_clock::now();
        // Past the deadline `left` is negative, so the wait is clamped to zero. Running out of
        // time is only logged.
        if (!resource.wait_for(std::max<std::chrono::nanoseconds>(left, 0ns)))
            EngineLog::warn(fmt::format("Resource {} is still loading; the reload of plugin {} goes on without it",
                                        resource.summary(), index));
    }

    if (auto* graphics = graphics_context.initialized(); graphics && graphics->renderer) {
        auto& passes = graphics->renderer->scene_render_passes;
        // Walking a copy lets passes be erased from the real list without invalidating the loop.
        // The copy ends with this block, so it keeps no pass of the old plugin beyond the library
        // exchange.
        const auto copy = passes;
        for (const auto& pass : copy) {
            if (pass->creator_type_id() != plugin_type) continue;
            if (auto it = std::find(passes.begin(), passes.end(), pass); it != passes.end()) passes.erase(it);
        }
    }

    EngineLog::info(fmt::format("Plugin {} was serialized successfully!", index));

    // Tells a failure before the new plugin existed, which is undone with the old code, from one
    // after it, which is not.
    bool new_code_took_over = false;
    std::expected<void, std::string> callback_result;
    auto exchanged = reloadable.reload_library([&](Plugin& fresh) -> std::expected<void, std::string> {
        new_code_took_over = true;
        RegistrationContext registration{serialization_context, widget_constructors, dyn_type_constructors,
                                         resource_manager};
        // A failed registration does not stop the exchange; the plugin's state is still read.
        if (auto r = fresh.register_(registration); !r) queue_plugin_error("register", std::move(r).error());
        resource_manager->update_or_load_registry();
        // Read only after `register_`, because the environment refers to the registries that the
        // new code has just filled.
        auto v = make_reading_visitor(plugin_bytes, environment);
        if (!v) callback_result = std::unexpected(v.error().message());
        else if (auto r = fresh.visit("Plugin", *v); !r) callback_result = std::unexpected(r.error().message());
        // The result is also kept outside the callback, so that the plugin's own read error is
        // answered ahead of whatever the exchange reports.
        return callback_result;
    });

    if (!new_code_took_over) {
        // The old code stays: its registrations and content go back.
        reinstate(std::move(removed), *serialization_context, *widget_constructors, *dyn_type_constructors);
        (void)restore_all(false);
        // The first text covers an exchange that reported success without ever calling the
        // callback.
        return std::unexpected(exchanged ? std::string("the library exchange did not make a new plugin")
                                         : exchanged.error());
    }

    // Content goes back before any error is examined, so a plugin state that could not be read
    // does not cost the scenes their nodes. The errors are then answered in order: plugin state,
    // exchange, content.
    auto restored = restore_all(true);
    if (!callback_result) return callback_result;
    if (!exchanged) return exchanged;
    if (!restored) return restored;

    {
        // `on_loaded` sees default statistics, not the figures of an earlier frame.
        const EnginePerformanceStatistics fresh_statistics{};
        PluginContext context{.loop_controller = loop_controller,
                              .scenes = scenes,
                              .resource_manager = resource_manager,
                              .user_interfaces = user_interfaces,
                              .graphics_context = graphics_context,
                              .dt = dt,
                              .lag = lag,
                              .serialization_context = serialization_context,
                              .widget_constructors = widget_constructors,
                              .dyn_type_constructors = dyn_type_constructors,
                              .performance_statistics = fresh_statistics,
                              .elapsed_time = elapsed_time,
                              .script_processor = script_processor,
                              .task_pool = task_pool,
                              .input_state = input_state};
        // An error here is queued and the reload still counts as successful.
        if (auto r = reloadable.loaded_plugin_mut().on_loaded(context); !r)
            queue_plugin_error("on_loaded", std::move(r).error());
    }
    EngineLog::info(fmt::format("Plugin {} was successfully reloaded!", index));
    return {};
}

}  // namespace quarn
