// The debug overlay panel; the presentation step fills and shows it.
#include "client/game_hud/hud_helpers.hpp"

namespace client::game_hud {

void build_debug_overlay_panel(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x;
    game.overlay_bg =
        border(pass, {W - 385 * s, 35 * s}, {375 * s, 200 * s}, quarn::Color::rgba(0, 0, 0, 170), false);
    quarn::TextWidget text = plain_text(game, 12 * s, quarn::Color::rgba(220, 255, 220, 240));
    game.overlay_text = pass.ui.add(quarn::WidgetLayout{{W - 375 * s, 42 * s}, 0.0f, 0.0f, false}, std::move(text));
}

}  // namespace client::game_hud
