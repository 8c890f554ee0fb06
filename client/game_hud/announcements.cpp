// The half-time banner and the ban line.
#include "client/game_hud/hud_helpers.hpp"

namespace client::game_hud {

using ui::hud::HudTextSpec;

void build_announcements(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x;
    // The box starts 400 * s left of the middle and is 800 * s wide, so centred text lands on the
    // screen's centre line.
    game.halftime_announce_text = hud_text(
        game, pass,
        HudTextSpec{"HALF TIME - MAP SIDES SWITCHED", {W / 2 - 400 * s, 80 * s}, quarn::Color::rgb(255, 220, 80), 36 * s,
                    {800 * s, 0}, false, false, quarn::HorizontalAlignment::Center});
    game.ban_announce_text =
        hud_text(game, pass, HudTextSpec{"", {W / 2 - 400 * s, 130 * s}, quarn::Color::rgb(255, 80, 40), 30 * s,
                                         {800 * s, 0}, false, false, quarn::HorizontalAlignment::Center});
}

void advance_announcements(Game& game, float dt) {
    if (game.halftime_announce_timer > 0.0f) game.halftime_announce_timer -= dt;
    if (game.ban_announce_timer > 0.0f) game.ban_announce_timer -= dt;
}

void update_announcements(Game& game, const HudPass& pass) {
    // Both flags are read before the timers advance, so a timer set to any positive value shows
    // for at least one pass. With 0.01 s left and a dt of 0.016 s the banner still shows now, the
    // timer drops to -0.006, and the next pass hides it.
    const bool halftime = game.halftime_announce_timer > 0.0f;
    const bool ban = game.ban_announce_timer > 0.0f;
    advance_announcements(game, pass.dt);
    set_visible(game, pass, game.halftime_announce_text, halftime);
    set_visible(game, pass, game.ban_announce_text, ban);
    // The widget is built with empty text, so the message has to be set while the line shows.
    if (ban) set_text(game, pass, game.ban_announce_text, game.ban_announce_message);
}

}  // namespace client::game_hud
