#pragma once
// The HUD's sections: the build steps that `Game::create_hud` runs in order
// and the refresh steps of `Game::update_hud_content`. One file per section
// under client/game_hud/. Every refresh step skips a widget whose handle is
// none.
#include <glm/vec2.hpp>

namespace quarn {
class UiContext;
}

namespace client::game_struct {
class Game;
}

namespace client::game_hud {

using Game = client::game_struct::Game;

// What every step is given: the first user interface, the HUD scale s, the
// screen size (W, H) and the frame time (0 while building).
struct HudPass {
    quarn::UiContext& ui;
    float s = 1.0f;
    glm::vec2 screen{0.0f};
    float dt = 0.0f;
};

// Build steps, in the order `create_hud` runs them (after the full-screen
// overlays and the crosshair).
void build_player_readouts(Game& game, const HudPass& pass);      // player_readouts.cpp
void build_debug_overlay_panel(Game& game, const HudPass& pass);  // debug_overlay_panel.cpp
void build_phase_banner(Game& game, const HudPass& pass);         // phase_banner.cpp
void build_kill_feed(Game& game, const HudPass& pass);            // kill_feed.cpp
void build_spectator_lines(Game& game, const HudPass& pass);      // spectating_line.cpp
void build_voice_panel(Game& game, const HudPass& pass);          // voice_panel.cpp
void build_scoreboard(Game& game, const HudPass& pass);           // scoreboard.cpp
void build_buy_menu(Game& game, const HudPass& pass);             // buy_menu.cpp
void build_round_summary(Game& game, const HudPass& pass);        // round_summary.cpp (and match end)
void build_map_vote(Game& game, const HudPass& pass);             // map_vote.cpp
void build_announcements(Game& game, const HudPass& pass);        // announcements.cpp
void build_scope_overlay(Game& game, const HudPass& pass);        // screen_overlays.cpp
void build_chat(Game& game, const HudPass& pass);                 // chat.cpp
void build_console(Game& game, const HudPass& pass);              // console_panel.cpp
void build_match_prompts(Game& game, const HudPass& pass);        // match_prompts.cpp
void build_bomb_status(Game& game, const HudPass& pass);          // bomb_status.cpp

// Refresh steps, in the order `update_hud_content` runs them.
void update_player_readouts(Game& game, const HudPass& pass);      // 1
void update_phase_banner(Game& game, const HudPass& pass);         // 2
void update_spectating_line(Game& game, const HudPass& pass);      // 3
void update_kill_feed(Game& game, const HudPass& pass);            // 3
void update_bomb_status(Game& game, const HudPass& pass);          // 4
void update_screen_overlays(Game& game, const HudPass& pass);      // 5
void update_round_summary(Game& game, const HudPass& pass);        // 6
void update_map_vote(Game& game, const HudPass& pass);             // 6
void update_announcements(Game& game, const HudPass& pass);        // 7
void update_scope_and_crosshair(Game& game, const HudPass& pass);  // 7
void update_match_prompts(Game& game, const HudPass& pass);        // 7
void update_chat(Game& game, const HudPass& pass);                 // 8
void update_console(Game& game, const HudPass& pass);              // 9
void update_damage_indicators(Game& game, const HudPass& pass);    // 10
void update_scoreboard_visibility(Game& game, const HudPass& pass);  // 11
void update_buy_menu(Game& game, const HudPass& pass);             // 12
void update_money_readout(Game& game, const HudPass& pass);        // 12
void update_match_recap(Game& game, const HudPass& pass);          // 13
void update_scoreboard_phase_line(Game& game, const HudPass& pass);  // 14
void update_scoreboard_rows(Game& game, const HudPass& pass);      // 14
void update_player_card(Game& game, const HudPass& pass);          // 15
void update_teammate_colour(Game& game, const HudPass& pass);      // 16

}  // namespace client::game_hud
