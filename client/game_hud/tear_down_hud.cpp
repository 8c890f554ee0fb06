/*
 * Takes the HUD out of the UI and puts its bookkeeping in Game back to the unbuilt state. Remove
 * messages go out first for the widgets listed in hud_handles, then the named handles and the
 * scoreboard and buy menu arrays are blanked, and the damage arcs follow from their own list.
 * Clearing hud_created comes last. A second call finds both lists empty and sends no messages.
 */
#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_build.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

void tear_down_hud(Game& game, quarn::UiContext& ui) {
    // Messages go out from this list alone; the fields blanked below are copies of handles and
    // send nothing themselves.
    for (WidgetHandle h : game.hud_handles) ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Remove{}));
    game.hud_handles.clear();
    // Update steps such as update_spectating_line test their handle with is_none and return early,
    // so a blank handle stops them from messaging a removed widget. A new handle field in Game has
    // to be added here, or it would go on naming a widget that is gone.
    for (WidgetHandle* h : {
             &game.flash_overlay, &game.smoke_overlay, &game.bomb_death_overlay, &game.health_text, &game.money_text,
             &game.weapon_text, &game.ammo_text, &game.utility_count_text, &game.pickup_prompt_text, &game.speed_text,
             &game.weight_text, &game.spatial_probe_text, &game.area_callout_text, &game.overlay_bg, &game.overlay_text,
             &game.round_state_text, &game.score_red_text, &game.score_text, &game.score_blue_text,
             &game.kill_feed_text, &game.you_color_text, &game.spec_info_text, &game.voice_speakers_text,
             &game.voice_speakers_panel, &game.scoreboard_panel, &game.scoreboard_red_half,
             &game.scoreboard_blue_half, &game.scoreboard_red_label, &game.scoreboard_blue_label,
             &game.scoreboard_red_score, &game.scoreboard_blue_score, &game.scoreboard_phase,
             &game.scoreboard_red_team_bar, &game.scoreboard_blue_team_bar, &game.scoreboard_red_team_label,
             &game.scoreboard_blue_team_label, &game.scoreboard_red_col_header, &game.scoreboard_blue_col_header,
             &game.scoreboard_spectators_line, &game.scoreboard_tooltip_bg, &game.scoreboard_tooltip,
             &game.buy_menu_panel, &game.buy_menu_title, &game.round_summary_panel, &game.round_summary_text,
             &game.match_end_panel, &game.match_end_text, &game.map_vote_panel, &game.map_vote_text,
             &game.halftime_announce_text, &game.ban_announce_text, &game.scope_overlay, &game.chat_display_text,
             &game.chat_display_panel, &game.chat_input_text, &game.console_display_text,
             &game.console_display_panel, &game.console_input_text, &game.console_suggest_text,
             &game.console_suggest_panel, &game.ready_text, &game.round_bonus_text, &game.bomb_timer_text,
             &game.bomb_team_text, &game.plant_progress_bg, &game.plant_progress_fill, &game.defuse_progress_bg,
             &game.defuse_progress_fill, &game.crosshair.image, &game.crosshair.root})
        *h = {};
    // The braced list compiles only if every array has the same type, so an array of another
    // length needs a loop of its own.
    for (auto* row : {&game.scoreboard_red_row_bgs, &game.scoreboard_blue_row_bgs, &game.scoreboard_red_row_texts,
                      &game.scoreboard_blue_row_texts, &game.scoreboard_red_row_swatches, &game.scoreboard_red_mute_btns,
                      &game.scoreboard_red_cheat_btns, &game.scoreboard_red_toxic_btns,
                      &game.scoreboard_blue_row_swatches, &game.scoreboard_blue_mute_btns,
                      &game.scoreboard_blue_cheat_btns, &game.scoreboard_blue_toxic_btns, &game.scoreboard_red_kick_btns,
                      &game.scoreboard_red_kick_texts, &game.scoreboard_blue_kick_btns,
                      &game.scoreboard_blue_kick_texts, &game.buy_weapon_boxes, &game.buy_weapon_texts})
        row->fill(WidgetHandle{});
    // The arcs are made every frame and are not among hud_handles.
    for (WidgetHandle h : game.damage_indicator_handles)
        ui.send_message(quarn::UiMessage(h, quarn::UiMessageData::Remove{}));
    // Cleared after the messages, since the loop above still needs the handles.
    game.damage_indicator_handles.clear();
    game.hud_text_shadows.clear();
    game.hud_created = false;
}

}  // namespace client::game_hud
