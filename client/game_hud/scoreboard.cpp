// The scoreboard panel: its widgets, the per-frame visibility with the
// cursor release, the banner scores and the observers line.
#include <algorithm>

#include <fmt/core.h>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/scoreboard.hpp"
#include "foundation/graphics/window.hpp"

namespace client::game_hud {

using ui::hud::HudTextSpec;
using Align = quarn::HorizontalAlignment;
using quarn::Color;

namespace {

// Every widget of one half's row slots.
struct HalfSlots {
    // The members point at arrays inside Game, so a HalfSlots is cheap to pass by value but must
    // not outlive the Game it came from.
    std::array<WidgetHandle, 10>* bgs;
    std::array<WidgetHandle, 10>* swatches;
    std::array<WidgetHandle, 10>* texts;
    std::array<WidgetHandle, 10>* mute;
    std::array<WidgetHandle, 10>* cheat;
    std::array<WidgetHandle, 10>* toxic;
    std::array<WidgetHandle, 10>* kick;
    std::array<WidgetHandle, 10>* kick_texts;
};

// The initialisers are positional and must follow the member order of HalfSlots. All members have
// the same type, so a swapped pair would still compile.
HalfSlots red_slots(Game& g) {
    return {&g.scoreboard_red_row_bgs,   &g.scoreboard_red_row_swatches, &g.scoreboard_red_row_texts,
            &g.scoreboard_red_mute_btns, &g.scoreboard_red_cheat_btns,   &g.scoreboard_red_toxic_btns,
            &g.scoreboard_red_kick_btns, &g.scoreboard_red_kick_texts};
}
HalfSlots blue_slots(Game& g) {
    return {&g.scoreboard_blue_row_bgs,   &g.scoreboard_blue_row_swatches, &g.scoreboard_blue_row_texts,
            &g.scoreboard_blue_mute_btns, &g.scoreboard_blue_cheat_btns,   &g.scoreboard_blue_toxic_btns,
            &g.scoreboard_blue_kick_btns, &g.scoreboard_blue_kick_texts};
}

// Fills the ten slots of one half at starting positions. Fewer players than slots is the normal
// case: fill_slots and update_row_buttons later place, colour and show what the current rows need
// and hide the rest.
void build_half(Game& game, const HudPass& pass, const ScoreboardGeometry& g, HalfSlots half, float rows_top) {
    const float s = g.s;
    const Color even = Color::rgba(38, 42, 56, 180);
    const Color odd = Color::rgba(28, 31, 43, 180);
    for (std::size_t i = 0; i < 10; ++i) {
        const float y = rows_top + float(i) * g.rh;
        (*half.bgs)[i] = border(pass, {g.cx, y}, {1040 * s, g.rh}, i % 2 ? odd : even, false);
        (*half.swatches)[i] = border(pass, {g.cx + 4 * s, y + 5 * s}, {10 * s, 10 * s}, Color::WHITE, false);
        quarn::TextWidget text = plain_text(game, 14 * s, Color::rgba(235, 235, 240, 255));
        (*half.texts)[i] = pass.ui.add(quarn::WidgetLayout{{g.cx + 18 * s, y + 2 * s}, 0, 0, false}, std::move(text));
        // Centres the 15 unit high button in its row: at scale 1 a 20 pixel row leaves 2.5 pixels
        // above and below.
        const float top = y + (g.rh - 15 * s) / 2;
        // The order of the labels must match the arrays below and the positions used by
        // update_row_buttons and record_scoreboard_hits, because the index alone ties a label to
        // its action.
        const char* labels[] = {"MUTE", "CHEAT", "TOXIC", "KICK"};
        std::array<WidgetHandle, 10>* arrays[] = {half.mute, half.cheat, half.toxic, half.kick};
        for (std::size_t b = 0; b < 4; ++b) {
            const WidgetHandle button = ui::hud::hud_labelled_button(
                pass.ui, game.hud_font, labels[b], {g.cx + (815 + 55 * float(b)) * s, top}, {50 * s, 15 * s}, s);
            // Buttons start hidden, since no player is assigned to the slot yet;
            // update_row_buttons shows them.
            set_plain_visible(pass, button, false);
            (*arrays[b])[i] = button;
        }
        // The label is the button's first child. Its handle is kept so that update_row_buttons can
        // replace "KICK" with the tally; if the button or its child is absent, the slot gets an
        // empty handle, which is tested there.
        const quarn::Widget* kick = pass.ui.tree().get((*half.kick)[i]);
        (*half.kick_texts)[i] = kick && !kick->children.empty() ? kick->children.front() : WidgetHandle{};
    }
}

// The kick_texts array is left out because its handles are children of the kick buttons, which are
// in the list.
void hide_row_slots(const HudPass& pass, HalfSlots half) {
    for (auto* array : {half.bgs, half.swatches, half.texts, half.mute, half.cheat, half.toxic, half.kick})
        for (WidgetHandle h : *array) set_plain_visible(pass, h, false);
}

// Grab and visibility change as a pair: locked and hidden for play, free and visible for the
// scoreboard. A failed grab is ignored and the visibility is still set.
void set_cursor(quarn::Window& window, bool grabbed) {
    (void)window.set_cursor_grab(grabbed ? quarn::CursorGrabMode::Locked : quarn::CursorGrabMode::None);
    window.set_cursor_visible(!grabbed);
}

}  // namespace

// Centres a panel of 1080 by 660 units. On a 1920 by 1080 screen at scale 1 this gives px 420, py
// 210, cx 440 and rh 20. The content is 1040 units wide, leaving 20 at both sides.
ScoreboardGeometry scoreboard_geometry(float s, glm::vec2 screen) {
    ScoreboardGeometry g;
    g.s = s;
    g.px = (screen.x - 1080 * s) / 2;
    g.py = (screen.y - 660 * s) / 2;
    g.cx = g.px + 20 * s;
    g.rh = 20 * s;
    return g;
}

bool scoreboard_shown(const Game& game) {
    return game.tab_held || (game.match_recap_active && game.match_stat_rows.empty());
}

// The list is taken by value, so sorting it leaves the caller's order alone. An empty list gives
// an empty string, without the heading.
std::string observers_line(std::vector<std::string> names) {
    if (names.empty()) return {};
    std::sort(names.begin(), names.end());
    std::string out = "OBSERVERS · ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

// Creates the widgets once; later frames address them through the handles stored in Game. The red
// half keeps the positions given here, while the blue bar, label, header and rows are moved by
// update_scoreboard_rows to follow the number of red rows.
void build_scoreboard(Game& game, const HudPass& pass) {
    const ScoreboardGeometry g = scoreboard_geometry(pass.s, pass.screen);
    const float s = g.s, px = g.px, py = g.py, cx = g.cx;
    const Color white = Color::WHITE;
    const Color grey = Color::rgba(140, 145, 160, 255);
    // With the default width of 0 and no alignment the text starts at the given point. The phase
    // and observers lines pass the full 1040 * s content width so that centring has a span to work
    // in.
    auto text = [&](std::string initial, glm::vec2 at, Color color, float size, float width = 0.0f,
                    std::optional<Align> align = std::nullopt) {
        return hud_text(game, pass, HudTextSpec{std::move(initial), at, color, size, {width, 0}, false, false, align});
    };
    game.scoreboard_panel = border(pass, {px, py}, {1080 * s, 660 * s}, Color::rgba(18, 20, 28, 240), false);
    game.scoreboard_red_half = border(pass, {px, py}, {540 * s, 72 * s}, Color::rgba(180, 60, 55, 235), false);
    game.scoreboard_blue_half =
        border(pass, {px + 540 * s, py}, {540 * s, 72 * s}, Color::rgba(55, 110, 200, 235), false);
    game.scoreboard_red_label = text("RED", {px + 28 * s, py + 24 * s}, white, 22 * s);
    game.scoreboard_blue_label = text("BLUE", {px + 998 * s, py + 24 * s}, white, 22 * s);
    game.scoreboard_red_score = text("0", {px + 468 * s, py + 12 * s}, white, 42 * s);
    game.scoreboard_blue_score = text("0", {px + 570 * s, py + 12 * s}, white, 42 * s);
    game.scoreboard_phase =
        text("", {cx, py + 82 * s}, Color::rgba(200, 205, 215, 255), 16 * s, 1040 * s, Align::Center);
    game.scoreboard_red_team_bar =
        border(pass, {cx, py + 112 * s}, {4 * s, 22 * s}, Color::rgba(215, 80, 75, 255), false);
    game.scoreboard_red_team_label =
        text("RED TEAM", {px + 32 * s, py + 112 * s}, Color::rgba(235, 150, 145, 255), 18 * s);
    game.scoreboard_red_col_header = text(column_header_line(), {cx + 18 * s, py + 140 * s}, grey, 14 * s);
    game.scoreboard_blue_team_bar =
        border(pass, {cx, py + 360 * s}, {4 * s, 22 * s}, Color::rgba(80, 140, 225, 255), false);
    game.scoreboard_blue_team_label =
        text("BLUE TEAM", {px + 32 * s, py + 360 * s}, Color::rgba(150, 185, 235, 255), 18 * s);
    game.scoreboard_blue_col_header = text(column_header_line(), {cx + 18 * s, py + 388 * s}, grey, 14 * s);
    game.scoreboard_spectators_line = text("", {cx, py + 626 * s}, grey, 14 * s, 1040 * s, Align::Center);
    build_half(game, pass, g, red_slots(game), g.red_rows_top());
    build_half(game, pass, g, blue_slots(game), py + 410 * s);
    // Position and width of the tooltip are placeholders, as they depend on the cursor and on the
    // hovered text.
    game.scoreboard_tooltip_bg = border(pass, {0, 0}, {10, 20 * s}, Color::rgba(12, 15, 22, 245), false);
    game.scoreboard_tooltip = text("", {0, 0}, Color::rgba(235, 235, 240, 255), 14 * s);
}

// The cursor follows the scoreboard, and a hidden one takes no clicks.
void advance_scoreboard_visibility(Game& game, quarn::Window* window) {
    // Setting this in every call keeps the board up even if the key handling has cleared the flag.
    if (game.config.permanent_scoreboard) game.tab_held = true;
    // This is wider than scoreboard_shown: a recap with a statistics table hides the board but
    // still needs a free cursor.
    const bool held = game.tab_held || game.match_recap_active;
    if (window) {
        if (held) {
            // With the cursor grabbed and the flag still false, the cursor is released and the
            // flag set. On the next frame both are true, so the window is not called again.
            if (game.cursor_grabbed != game.tab_cursor_unlocked) {
                set_cursor(*window, !game.cursor_grabbed);
                game.tab_cursor_unlocked = game.cursor_grabbed;
            }
        } else if (game.tab_cursor_unlocked) {
            // The flag tells that the cursor was released here. Without it, closing the board
            // would lock a cursor that this function had never touched.
            set_cursor(*window, true);
            game.tab_cursor_unlocked = false;
        }
    }
    // While the board is shown the hit lists must survive, as record_scoreboard_hits refills them
    // and the mouse handling reads them. The code below runs just for a hidden board.
    if (scoreboard_shown(game)) return;
    game.scoreboard_row_hits.clear();
    game.scoreboard_mute_hits.clear();
    game.scoreboard_report_hits.clear();
    game.scoreboard_kick_hits.clear();
    // A drag whose release the hidden scoreboard would never see ends here,
    // kept when it moved.
    if (auto drag = std::exchange(game.voice_drag, std::nullopt); drag && drag->moved) (void)game.settings.save();
}

void update_scoreboard_visibility(Game& game, const HudPass& pass) {
    // This comes first because it may set tab_held, which scoreboard_shown reads on the next line.
    advance_scoreboard_visibility(game, pass.window);
    const bool shown = scoreboard_shown(game);
    for (WidgetHandle h : {game.scoreboard_panel, game.scoreboard_red_half, game.scoreboard_blue_half,
                           game.scoreboard_red_team_bar, game.scoreboard_blue_team_bar})
        set_plain_visible(pass, h, shown);
    // These texts were made through hud_text, so they go through set_visible with the game, unlike
    // the plain borders above.
    for (WidgetHandle h : {game.scoreboard_red_label, game.scoreboard_blue_label, game.scoreboard_red_score,
                           game.scoreboard_blue_score, game.scoreboard_phase, game.scoreboard_red_team_label,
                           game.scoreboard_blue_team_label, game.scoreboard_red_col_header,
                           game.scoreboard_blue_col_header, game.scoreboard_spectators_line})
        set_visible(game, pass, h, shown);
    // Showing stops at the fixed widgets: how many row slots appear depends on the players, which
    // update_scoreboard_rows decides. Hiding needs no such knowledge, so it covers all slots and
    // the tooltip.
    if (shown) return;

    hide_row_slots(pass, red_slots(game));
    hide_row_slots(pass, blue_slots(game));
    set_plain_visible(pass, game.scoreboard_tooltip_bg, false);
    set_visible(game, pass, game.scoreboard_tooltip, false);
}

// The banner scores and the observers line; the rows follow in
// scoreboard_rows.cpp.
void update_scoreboard_banner(Game& game, const HudPass& pass, const ScoreboardRows& rows) {
    // During the recap the banner shows the stored final scores, so changes to the running scores
    // do not alter it.
    const bool recap = game.match_recap_active;
    set_text(game, pass, game.scoreboard_red_score, fmt::format("{}", recap ? game.recap_final_red : game.red_score));
    set_text(game, pass, game.scoreboard_blue_score,
             fmt::format("{}", recap ? game.recap_final_blue : game.blue_score));
    set_text(game, pass, game.scoreboard_spectators_line, observers_line(rows.observers));
}

}  // namespace client::game_hud
