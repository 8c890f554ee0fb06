// The bomb's headline and planting team, and the plant and defuse bars.
#include <algorithm>

#include "client/game_hud/hud_helpers.hpp"

namespace client::game_hud {

using game::Team;
using ui::hud::HudTextSpec;

// The plant and defuse bars share one rectangle. They don't overlap on screen because plant
// progress needs an unplanted bomb and defuse progress a planted one.
void build_bomb_status(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x, H = pass.screen.y;
    game.bomb_timer_text =
        hud_text(game, pass, HudTextSpec{"DEFUSE THE BOMB", {W / 2 - 300 * s, 90 * s}, quarn::Color::rgb(255, 80, 80),
                                         28 * s, {600 * s, 0}, false, false, quarn::HorizontalAlignment::Center});
    game.bomb_team_text = hud_text(game, pass, HudTextSpec{"Planted by RED", {W / 2 - 60 * s, 135 * s},
                                                           quarn::Color::rgb(255, 200, 100), 14 * s, {}, false});
    const glm::vec2 bar_at{W / 2 - 100 * s, H / 2 + 80 * s}, bar_size{200 * s, 16 * s};
    // The fill sits 2 * s inside the background on each side, which makes it 196 * s by 12 * s.
    // The full width in update_bomb_status repeats this sum, so change both together.
    const glm::vec2 fill_at = bar_at + glm::vec2(2 * s), fill_size = bar_size - glm::vec2(4 * s);
    const quarn::Color bar_bg = quarn::Color::rgba(0, 0, 0, 160);
    game.plant_progress_bg = border(pass, bar_at, bar_size, bar_bg, false);
    game.plant_progress_fill = border(pass, fill_at, fill_size, quarn::Color::rgb(255, 120, 50), false);
    game.defuse_progress_bg = border(pass, bar_at, bar_size, bar_bg, false);
    game.defuse_progress_fill = border(pass, fill_at, fill_size, quarn::Color::rgb(80, 160, 255), false);
}

// Counts the local player's own plant and defuse in seconds, up to 2 and 5. As soon as a condition
// fails the count returns to zero, so an interrupted attempt starts over.
void advance_bomb_status(Game& game, float dt) {
    const auto& bomb = game.bomb_state;
    const auto me = game.my_player_id;
    // `me` is tested first so that an unset own id is not matched against the planter's.
    if (me && bomb.planter_id == me && !bomb.planted)
        game.local_plant_progress = std::min(game.local_plant_progress + dt, 2.0f);
    else
        game.local_plant_progress = 0.0f;
    if (me && bomb.defuser_id == me && bomb.planted)
        game.local_defuse_progress = std::min(game.local_defuse_progress + dt, 5.0f);
    else
        game.local_defuse_progress = 0.0f;
}

void update_bomb_status(Game& game, const HudPass& pass) {
    // Runs before the progress values are copied below, so the bars include this frame's time.
    advance_bomb_status(game, pass.dt);
    const auto& bomb = game.bomb_state;
    const bool following = game.spectator_mode == SpectatorMode::FollowPlayer && game.spectated_player_id;
    float plant = game.local_plant_progress, defuse = game.local_defuse_progress;
    // For a followed player the bar takes the progress held in the bomb state instead of the local
    // count. It is drawn by the same formula, so it has to use the same scale of 0 to 2, or 0 to 5
    // for a defuse.
    if (following && !bomb.planted && bomb.planter_id == game.spectated_player_id) plant = bomb.plant_progress;
    if (following && bomb.planted && bomb.defuser_id == game.spectated_player_id) defuse = bomb.defuse_progress;

    set_visible(game, pass, game.bomb_timer_text, bomb.planted);
    set_visible(game, pass, game.bomb_team_text, bomb.planted);
    if (bomb.planted) {
        const auto by = bomb.planted_by_team;
        if (!game.bomb_timer_text.is_none()) {
            // Spectators and a bomb without a known planting team get the neutral wording. This
            // also makes the dereference of `by` below valid, since `ours` reads it only when not
            // neutral. With Red planting, a Red player reads DEFEND THE BOMB and a Blue one DEFUSE
            // THE BOMB.
            const bool neutral = !by || game.local_team == Team::Spectator;
            const bool ours = !neutral && *by == game.local_team;
            set_text(game, pass, game.bomb_timer_text,
                     neutral ? "BOMB PLANTED" : ours ? "DEFEND THE BOMB" : "DEFUSE THE BOMB");
            set_color(pass, game.bomb_timer_text,
                      neutral ? quarn::Color::rgb(255, 200, 100)
                      : ours  ? quarn::Color::rgb(80, 220, 80)
                              : quarn::Color::rgb(255, 80, 80));
        }
        if (!game.bomb_team_text.is_none()) {
            // An empty `by` equals neither team, so it falls through to the neutral text and
            // colour.
            const bool red = by == Team::Red, blue = by == Team::Blue;
            set_text(game, pass, game.bomb_team_text, red ? "Planted by RED" : blue ? "Planted by BLUE" : "BOMB PLANTED");
            set_color(pass, game.bomb_team_text,
                      red    ? quarn::Color::rgb(255, 100, 100)
                      : blue ? quarn::Color::rgb(100, 140, 255)
                             : quarn::Color::rgb(255, 200, 100));
        }
    }
    // The fill's inner width, 196 at a scale of 1. A plant at 1 s gives 1 * 0.5 * 196 = 98, half
    // the bar, and so does a defuse at 2.5 s: 196 * 2.5 / 5 = 98.
    const float full = 200 * pass.s - 4 * pass.s;
    set_plain_visible(pass, game.plant_progress_bg, plant > 0.0f);
    set_plain_visible(pass, game.plant_progress_fill, plant > 0.0f);
    if (plant > 0.0f) set_width(pass, game.plant_progress_fill, plant * 0.5f * full);
    set_plain_visible(pass, game.defuse_progress_bg, defuse > 0.0f);
    set_plain_visible(pass, game.defuse_progress_fill, defuse > 0.0f);
    if (defuse > 0.0f) set_width(pass, game.defuse_progress_fill, full * defuse / 5.0f);
}

}  // namespace client::game_hud
