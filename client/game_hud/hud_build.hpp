#pragma once
// The HUD's build and refresh on one user interface; `Game::create_hud` and
// `Game::update_hud_content` run them on the first one.
#include "client/hud/ui_widget.hpp"

namespace quarn {
class UiContext;
class Window;
}

namespace client::game_struct {
class Game;
}

namespace client::game_hud {

inline constexpr const char* HUD_FONT_PATH = "data/fonts/DejaVuSansMono-Bold.ttf";

void create_hud(client::game_struct::Game& game, quarn::UiContext& ui);
void update_hud_content(client::game_struct::Game& game, quarn::UiContext& ui, float dt,
                        quarn::Window* window = nullptr);
// Removes every HUD widget and clears the HUD's handles and shadow records,
// so that the next build starts afresh; the font is kept.
void tear_down_hud(client::game_struct::Game& game, quarn::UiContext& ui);

}  // namespace client::game_hud
