/*
 * Gives each plugin hook a body that does nothing, so that a concrete plugin overrides just the
 * hooks it needs and the engine can call the others without checking for them.
 */
#include "engine/core/plugin.hpp"

namespace quarn {

GameResult Plugin::register_(RegistrationContext&) { return {}; }
void Plugin::register_property_editors(std::shared_ptr<PropertyEditorDefinitionContainer>) {}
GameResult Plugin::init(std::optional<std::string>, PluginContext&) { return {}; }
GameResult Plugin::on_loaded(PluginContext&) { return {}; }
GameResult Plugin::on_deinit(PluginContext&) { return {}; }
GameResult Plugin::update(PluginContext&) { return {}; }
GameResult Plugin::post_update(PluginContext&) { return {}; }
GameResult Plugin::on_os_event(const OsEvent&, PluginContext&) { return {}; }
GameResult Plugin::on_graphics_context_initialized(PluginContext&) { return {}; }
GameResult Plugin::before_rendering(PluginContext&) { return {}; }
GameResult Plugin::on_graphics_context_destroyed(PluginContext&) { return {}; }
GameResult Plugin::on_ui_message(PluginContext&, const UiMessage&, PoolHandle<UiContext>) { return {}; }
// False leaves the error to be logged; a default of true would make errors vanish behind plugins
// that never looked at them.
bool Plugin::on_game_error(PluginContext&, const GameError&) { return false; }

}  // namespace quarn
