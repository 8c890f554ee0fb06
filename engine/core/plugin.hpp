#pragma once
// The interface through which an application drives the engine. The engine
// calls the hooks of its plugins in list order; a failing hook is queued as a
// GameErrorContainer and never stops the calls to the others.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/core/game_error.hpp"
#include "engine/core/loop_controller.hpp"
#include "foundation/pool/object_pool.hpp"
#include "foundation/reflect/describe.hpp"

namespace quarn {

class SceneContainer;
class ResourceHub;
class UiContext;
class UiMessage;
struct GraphicsContext;
struct SerializationContext;
struct WidgetConstructorRegistry;
class DynTypeConstructorRegistry;
struct EnginePerformanceStatistics;
class ScriptProcessor;
struct TaskPoolHandler;
struct InputState;
struct OsEvent;
// An editor's table of property editors; no editor exists in this system.
class PropertyEditorDefinitionContainer;

// The engine parts lent to a hook.
struct PluginContext {
    LoopController loop_controller;
    SceneContainer& scenes;
    const std::shared_ptr<ResourceHub>& resource_manager;
    ObjectPool<UiContext>& user_interfaces;
    GraphicsContext& graphics_context;
    float dt;
    float& lag;
    const std::shared_ptr<SerializationContext>& serialization_context;
    const std::shared_ptr<WidgetConstructorRegistry>& widget_constructors;
    const std::shared_ptr<DynTypeConstructorRegistry>& dyn_type_constructors;
    const EnginePerformanceStatistics& performance_statistics;
    float elapsed_time;
    ScriptProcessor& script_processor;
    TaskPoolHandler& task_pool;
    const InputState& input_state;
};

// Handed to `register_` (the hook the engine knows as "register").
struct RegistrationContext {
    const std::shared_ptr<SerializationContext>& serialization_context;
    const std::shared_ptr<WidgetConstructorRegistry>& widget_constructors;
    const std::shared_ptr<DynTypeConstructorRegistry>& dyn_type_constructors;
    const std::shared_ptr<ResourceHub>& resource_manager;
};

// A plugin describes its state (Visitable, Reflectable) so that a dynamic
// reload can carry it over. Hooks follow in slot order; every default does
// nothing and succeeds, except on_game_error, which leaves the error to the
// engine's log.
class Plugin : public Visitable, public Reflectable {
public:
    ~Plugin() override = default;

    virtual GameResult register_(RegistrationContext& context);
    virtual void register_property_editors(std::shared_ptr<PropertyEditorDefinitionContainer> editors);
    virtual GameResult init(std::optional<std::string> scene_path, PluginContext& context);
    virtual GameResult on_loaded(PluginContext& context);
    virtual GameResult on_deinit(PluginContext& context);
    virtual GameResult update(PluginContext& context);
    virtual GameResult post_update(PluginContext& context);
    virtual GameResult on_os_event(const OsEvent& event, PluginContext& context);
    virtual GameResult on_graphics_context_initialized(PluginContext& context);
    virtual GameResult before_rendering(PluginContext& context);
    virtual GameResult on_graphics_context_destroyed(PluginContext& context);
    virtual GameResult on_ui_message(PluginContext& context, const UiMessage& message, PoolHandle<UiContext> ui);
    // True when the plugin has dealt with the error; false has it logged.
    virtual bool on_game_error(PluginContext& context, const GameError& error);

    // The plugin as its concrete type, or null.
    template <class T>
    T* as() {
        return dynamic_cast<T*>(this);
    }
    template <class T>
    const T* as() const {
        return dynamic_cast<const T*>(this);
    }
};

// A dynamically loaded plugin that can be swapped while the engine runs.
class ReloadablePlugin {
public:
    // Answers the new plugin's verdict on taking over: success or an error text.
    using ReloadCallback = std::function<std::expected<void, std::string>(Plugin& new_plugin)>;

    virtual ~ReloadablePlugin() = default;
    // Where the plugin's code comes from, for log lines; the engine itself
    // does not ask.
    virtual std::string source_name() const = 0;
    // Whether the plugin wants to be reloaded now; asked once per step.
    virtual bool reload_due() = 0;
    virtual const Plugin& loaded_plugin() const = 0;
    virtual Plugin& loaded_plugin_mut() = 0;
    virtual bool plugin_loaded() const = 0;
    virtual void before_reload() = 0;
    // Replaces the loaded plugin by a new instance of the (rebuilt) code and
    // hands it to the callback; afterwards loaded_plugin gives the new one.
    virtual std::expected<void, std::string> reload_library(const ReloadCallback& on_new_plugin) = 0;
};

// One entry of the engine's plugin list.
struct PluginContainer {
    struct Static {
        std::unique_ptr<Plugin> plugin;
    };
    struct Dynamic {
        std::unique_ptr<ReloadablePlugin> plugin;
    };

    std::variant<Static, Dynamic> value;

    // The object every hook goes to.
    Plugin& plugin() {
        if (auto* s = std::get_if<Static>(&value)) return *s->plugin;
        return std::get<Dynamic>(value).plugin->loaded_plugin_mut();
    }
};

}  // namespace quarn
