// The round bonus line and the competitive team-accept prompt.
#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/match_status.hpp"

namespace client::game_hud {

using ui::hud::HudTextSpec;

void build_match_prompts(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x, H = pass.screen.y;
    // This wording is only a start: `update_match_prompts` replaces it whenever the prompt is
    // shown.
    game.ready_text = hud_text(game, pass, HudTextSpec{"Press F1 to accept teams", {W / 2 - 100 * s, H / 2 + 50 * s},
                                                       quarn::Color::rgb(255, 255, 100), 18 * s, {}, false});
    game.round_bonus_text = hud_text(
        game, pass, HudTextSpec{"", {40 * s, H / 2 - 100 * s}, quarn::Color::rgb(150, 255, 150), 18 * s, {}, false});
}

void advance_match_prompts(Game& game, float dt) {
    // The last step may leave the timer slightly negative, which reads as expired and is not
    // counted down further.
    if (game.round_bonus_timer > 0.0f) game.round_bonus_timer -= dt;
}

void update_match_prompts(Game& game, const HudPass& pass) {
    // Read before the countdown, so the frame that uses up the timer still shows the line: with
    // 0.01 left and a frame of 0.016 it is drawn once more, then hidden on the next refresh.
    const bool bonus = game.round_bonus_timer > 0.0f;
    advance_match_prompts(game, pass.dt);
    set_visible(game, pass, game.round_bonus_text, bonus);
    if (bonus) set_text(game, pass, game.round_bonus_text, game.round_bonus_message);

    // This return must stay below the bonus steps, which do not depend on the accept prompt's
    // widget.
    if (game.ready_text.is_none()) return;
    const bool shown = game.game_phase == GamePhase::Warmup && game.total_players >= 2 && !game.match_recap_active &&
                       !game.map_vote_active && game.mode == game::GameMode::Comp;
    set_visible(game, pass, game.ready_text, shown);
    if (shown) set_text(game, pass, game.ready_text, team_accept_prompt(game));
}

}  // namespace client::game_hud
