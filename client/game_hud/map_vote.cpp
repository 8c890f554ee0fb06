// The map vote panel: the offered maps with their votes and the local marks.
#include <cmath>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/match_status.hpp"

namespace client::game_hud {

void build_map_vote(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x, H = pass.screen.y;
    game.map_vote_panel =
        border(pass, {W / 2 - 250 * s, H / 2 + 50 * s}, {500 * s, 200 * s}, quarn::Color::rgba(10, 10, 10, 220), false);
    // Inset 20 units from the panel's left and top edges, hence the width of 460 inside 500.
    game.map_vote_text = hud_text(game, pass, ui::hud::HudTextSpec{"", {W / 2 - 230 * s, H / 2 + 70 * s},
                                                                   quarn::Color::WHITE, 18 * s, {460 * s, 0}, false});
}

void advance_map_vote(Game& game, float dt) {
    // The timer is not clamped here and can end a little below 0; `map_vote_block` shows that as
    // 0.
    if (game.map_vote_panel.is_none() || game.map_vote_text.is_none() || !game.map_vote_active) return;
    game.map_vote_timer -= dt;
}

void update_map_vote(Game& game, const HudPass& pass) {
    if (game.map_vote_panel.is_none() || game.map_vote_text.is_none()) return;
    set_plain_visible(pass, game.map_vote_panel, game.map_vote_active);
    set_visible(game, pass, game.map_vote_text, game.map_vote_active);
    if (!game.map_vote_active) return;
    // Counted down before the text is composed, so the seconds shown are those left after this
    // frame.
    advance_map_vote(game, pass.dt);
    set_text(game, pass, game.map_vote_text, map_vote_block(game));
    // The text's height as laid out so far (it settles a frame later).
    const auto size = pass.ui.tree().actual_size(game.map_vote_text);
    // The 40 is the 20-unit inset above and below: at scale 1 a text 160 high gives a panel 200
    // high. Until a usable height exists the panel keeps the one it has.
    if (size && std::isfinite(size->y) && size->y > 1.0f)
        pass.ui.send_message(quarn::UiMessage(game.map_vote_panel, quarn::UiMessageData::Height{size->y + 40 * pass.s}));
}

}  // namespace client::game_hud
