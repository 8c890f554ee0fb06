#include "client/core/game_struct.hpp"
#include "client/core/ui_access.hpp"
#include "client/game_hud/hud_build.hpp"
#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "client/ui/hud/hud_scale.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

void update_hud_content(Game& game, quarn::UiContext& ui, float dt, quarn::Window* window) {
    const glm::vec2 screen = ui.screen_size();
    const HudPass pass{ui, ui::hud::hud_scale(game.settings.hud_scale, screen.y), screen, dt, window};
    // The official list can land mid-match (a join straight from a saved
    // server); the ranked label and the career record read it below.
    game.official_servers.pump();
    // Every step below sets its widgets whole, so the first pass after an
    // unseen stretch shows the current state.
    if (game.unseen_window) {
        advance_hud_state(game, pass);
        // In play nothing else reads the layout; the menus read it on clicks.
        if (game.game_state == GameState::Playing) ui.skip_next_layout();
        return;
    }
    // The steps that fit panels to their texts read the layout.
    if (ui.layout_skipped()) ui.update(screen, 0.0f);
    update_player_readouts(game, pass);
    update_phase_banner(game, pass);
    update_spectating_line(game, pass);
    update_kill_feed(game, pass);
    update_bomb_status(game, pass);
    update_screen_overlays(game, pass);
    update_round_summary(game, pass);
    update_map_vote(game, pass);
    update_announcements(game, pass);
    update_scope_and_crosshair(game, pass);
    update_match_prompts(game, pass);
    update_chat(game, pass);
    update_console(game, pass);
    update_damage_indicators(game, pass);
    update_scoreboard_visibility(game, pass);
    update_buy_menu(game, pass);
    update_money_readout(game, pass);
    update_match_recap(game, pass);
    update_scoreboard_phase_line(game, pass);
    update_scoreboard_rows(game, pass);
    update_player_card(game, pass);
    update_teammate_colour(game, pass);
}

void advance_hud_state(Game& game, const HudPass& pass) {
    age_kill_feed(game.kill_feed_entries, pass.dt);
    advance_bomb_status(game, pass.dt);
    advance_screen_overlays(game, pass.dt);
    advance_map_vote(game, pass.dt);
    advance_announcements(game, pass.dt);
    advance_match_prompts(game, pass.dt);
    age_chat_lines(game.chat_messages, pass.dt);
    age_damage_indicators(game, pass.dt);
    advance_scoreboard_visibility(game, pass.window);
    advance_match_recap(game, pass.dt);
    advance_scoreboard_rows(game, pass);
}

}  // namespace client::game_hud

namespace client::game_struct {

void Game::update_hud_content(quarn::PluginContext& context) {
    quarn::Window* window = nullptr;
    if (auto* graphics = context.graphics_context.initialized()) window = graphics->window.get();
    game_hud::update_hud_content(*this, ui_access::first_user_interface(context.user_interfaces), context.dt, window);
}

}  // namespace client::game_struct
