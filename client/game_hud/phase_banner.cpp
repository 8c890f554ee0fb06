// The phase and timer banner with the team scores, and the scoreboard's
// match line.
#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/match_status.hpp"

namespace client::game_hud {

using ui::hud::HudTextSpec;
using Align = quarn::HorizontalAlignment;

// The three score boxes abut around the centre: red spans W/2 - 120s to W/2 - 20s, the dash the
// next 40s, blue W/2 + 20s to W/2 + 120s. Red is right-aligned and blue left-aligned, so both
// numbers stay next to the dash and longer scores grow outwards. Move one box and its neighbour
// has to follow.
void build_phase_banner(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x;
    const quarn::Color white = quarn::Color::WHITE;
    game.round_state_text = hud_text(game, pass, HudTextSpec{"WARMUP 15", {W / 2 - 250 * s, 15 * s}, white, 20 * s,
                                                             {500 * s, 0}, true, false, Align::Center});
    game.score_red_text = hud_text(game, pass, HudTextSpec{"RED 0", {W / 2 - 120 * s, 45 * s}, white, 16 * s,
                                                           {100 * s, 0}, true, false, Align::Right});
    game.score_text = hud_text(game, pass, HudTextSpec{" - ", {W / 2 - 20 * s, 45 * s}, white, 16 * s, {40 * s, 0},
                                                       true, false, Align::Center});
    game.score_blue_text = hud_text(game, pass, HudTextSpec{"0 BLUE", {W / 2 + 20 * s, 45 * s}, white, 16 * s,
                                                            {100 * s, 0}, true, false, Align::Left});
}

void update_phase_banner(Game& game, const HudPass& pass) {
    if (!game.round_state_text.is_none()) {
        // The recap only hides the banner. Text and colour are still refreshed below, so the
        // banner is current when it reappears.
        set_visible(game, pass, game.round_state_text, !game.match_recap_active);
        const BannerLine banner = phase_banner(game);
        set_text(game, pass, game.round_state_text, banner.text);
        set_color(pass, game.round_state_text, banner.color);
    }
    if (!game.score_red_text.is_none()) {
        set_text(game, pass, game.score_red_text, fmt::format("RED {}", game.red_score));
        // Only the local team's score is tinted. Setting white explicitly on the other one takes
        // the tint off again after a change of team.
        set_color(pass, game.score_red_text,
                  game.local_team == game::Team::Red ? quarn::Color::rgb(220, 80, 80) : quarn::Color::WHITE);
    }
    if (!game.score_blue_text.is_none()) {
        set_text(game, pass, game.score_blue_text, fmt::format("{} BLUE", game.blue_score));
        set_color(pass, game.score_blue_text,
                  game.local_team == game::Team::Blue ? quarn::Color::rgb(100, 150, 255) : quarn::Color::WHITE);
    }
}

// Unlike the banner, this line belongs to a widget not built here, so a none handle simply means
// there is nothing to update.
void update_scoreboard_phase_line(Game& game, const HudPass& pass) {
    if (game.scoreboard_phase.is_none()) return;
    set_text(game, pass, game.scoreboard_phase, scoreboard_phase_line(game));
}

}  // namespace client::game_hud
