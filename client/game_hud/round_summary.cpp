// The end-of-round summary between rounds (its text composed by the net
// session), and the build of the recap panel beside it.
#include <cmath>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/match_recap.hpp"

namespace client::game_hud {

// The new height is the text's laid-out height plus 48 * s, which is the 24 * s inset above the
// text and the same again below it. At scale 1 a 100 pixel text gives a 148 pixel panel.
void fit_panel_to_text(const HudPass& pass, WidgetHandle panel, WidgetHandle text) {
    if (panel.is_none() || text.is_none()) return;
    const auto size = pass.ui.tree().actual_size(text.transmute<quarn::Widget>());
    // Without a finite height above 1 no message goes out and the panel keeps the height it had,
    // so it does not shrink to its bare margins.
    if (!size || !std::isfinite(size->y) || !(size->y > 1.0f)) return;
    pass.ui.send_message(quarn::UiMessage(panel, quarn::UiMessageData::Height{size->y + 48 * pass.s}));
}

void build_round_summary(Game& game, const HudPass& pass) {
    const float s = pass.s;
    const glm::vec2 at{pass.screen.x / 2 - 280 * s, pass.screen.y / 2 - 130 * s};
    game.round_summary_panel = border(pass, at, {560 * s, 250 * s}, quarn::Color::rgba(10, 10, 10, 210), false);
    // The width of 512 * s is the panel's 560 * s less the 24 * s inset on both sides.
    game.round_summary_text =
        hud_text(game, pass,
                 ui::hud::HudTextSpec{"", at + glm::vec2(24 * s), quarn::Color::WHITE, 20 * s, {512 * s, 0}, false,
                                      true, quarn::HorizontalAlignment::Center});
    build_match_end_panel(game, pass);
}

void update_round_summary(Game& game, const HudPass& pass) {
    const bool visible = game.round_summary_visible && !game.test_player && !game.tab_held &&
                         !game.match_recap_active && !game.config.permanent_scoreboard && !game.map_vote_active &&
                         !game.buy_menu_open;
    set_plain_visible(pass, game.round_summary_panel, visible);
    set_visible(game, pass, game.round_summary_text, visible);
    // While hidden, text and height stay as they were. While shown, the text is set before the
    // fit, which measures that same widget.
    if (!visible || game.round_summary_text.is_none()) return;
    set_text(game, pass, game.round_summary_text, game.round_summary_message);
    fit_panel_to_text(pass, game.round_summary_panel, game.round_summary_text);
}

}  // namespace client::game_hud
