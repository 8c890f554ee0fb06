#pragma once
// The display settings the settings menu asks for (window mode, vsync,
// FXAA) and the deferred windowed resize that follows a switch to Windowed.
#include <expected>
#include <functional>
#include <string>

#include "client/settings/game_settings.hpp"

namespace quarn {
class Renderer;
class Window;
}  // namespace quarn
namespace client::game_struct {
class Game;
}

namespace client::ui::main_menu {

// Sets the swap interval for a mode; a refusal comes back as its report.
using VsyncSetter = std::function<std::expected<void, std::string>(VsyncMode)>;

// The OpenGL server's setter behind the renderer; any other server (or
// none) refuses with the text that only the GL back end can do it.
VsyncSetter renderer_vsync(quarn::Renderer* renderer);

// Window mode, the windowed resize, vsync and FXAA (no renderer: FXAA is
// left alone). A refused vsync is logged as an error; play goes on.
void apply_display_settings(game_struct::Game& game, quarn::Window& window, quarn::Renderer* renderer,
                            const VsyncSetter& set_vsync);
// One pass of the deferred windowed resize.
void step_windowed_resize(game_struct::Game& game, quarn::Window& window);

}  // namespace client::ui::main_menu
