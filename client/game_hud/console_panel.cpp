// The developer console as the HUD draws it: the output band, the input
// line and the suggestion box with each variable's value and help.
#include <algorithm>

#include "client/console/console.hpp"
#include "client/game_hud/console_panel.hpp"
#include "client/game_hud/hud_helpers.hpp"
#include "game/tuning.hpp"

namespace client::game_hud {

using quarn::Color;

std::string console_output_text(std::span<const std::string> log) {
    const std::size_t first = log.size() > CONSOLE_PANEL_LINES ? log.size() - CONSOLE_PANEL_LINES : 0;
    std::string out;
    for (std::size_t i = first; i < log.size(); ++i) {
        // Compared with `first`, not 0, or a trimmed log would begin with an empty line.
        if (i > first) out += '\n';
        out += log[i];
    }
    return out;
}

std::string console_suggestion_lines(std::span<const std::string> names, std::size_t selected,
                                     const GameSettings& settings) {
    std::string out;
    // Keeps a selection left over from a longer list on a valid entry: with 3 names and `selected`
    // at 7, entry 2 is highlighted. The subtraction would wrap for an empty list, hence the rule
    // that there is at least one name.
    const std::size_t highlight = std::min(selected, names.size() - 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (i) out += '\n';
        // Both prefixes are two characters long, so names start at the same character position.
        out += i == highlight ? "> " : "  ";
        // Tuning variables are looked up before client settings, so a name known to both shows the
        // tuning value. Only the client setting is read from `settings`.
        if (const auto* t = game::tuning::find(name)) {
            out += name + " " + console::fmt(t->value()) + "   " + std::string(t->description);
        } else if (const auto* c = console::find_cl_setting(name)) {
            out += name + " " + console::fmt(c->get(settings)) + "   " + std::string(c->help);
        } else {
            // Names that are no variable are taken as commands; one without a summary here is
            // listed with nothing after it.
            const char* what = name == "help"    ? "command summary"
                               : name == "list"  ? "list cvars [category]"
                               : name == "reset" ? "restore a cvar's default"
                                                 : "";
            out += name + "   " + what;
        }
    }
    return out;
}

void build_console(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x;
    quarn::BorderWidget band;
    band.fill = Color::rgba(8, 10, 16, 236);
    band.margins = {10 * s, 8 * s, 10 * s, 8 * s};
    // The band ends at 440 * s, the input line starts at 448 * s and the suggestion box at 474 *
    // s. These offsets are fixed, so a taller band means moving the other two.
    game.console_display_panel = pass.ui.add(quarn::WidgetLayout{{20 * s, 20 * s}, W - 40 * s, 420 * s, false}, band);
    quarn::TextWidget output = plain_text(game, 15 * s, Color::rgba(190, 255, 190, 235));
    output.wrap = true;
    game.console_display_text = pass.ui.add(quarn::WidgetLayout{}, std::move(output), game.console_display_panel);

    game.console_input_text = hud_text(
        game, pass, ui::hud::HudTextSpec{"] ", {30 * s, 448 * s}, Color::rgba(255, 255, 140, 255), 16 * s, {0, 0}, false, false, std::nullopt});

    quarn::BorderWidget box;
    box.fill = Color::rgba(16, 20, 30, 244);
    box.outline = Color::rgba(60, 90, 130, 255);
    box.outline_thickness = quarn::Thickness::uniform(1 * s);
    box.margins = {10 * s, 6 * s, 10 * s, 6 * s};
    game.console_suggest_panel = pass.ui.add(quarn::WidgetLayout{{24 * s, 474 * s}, W - 48 * s, 0, false}, box);
    game.console_suggest_text = pass.ui.add(
        quarn::WidgetLayout{}, plain_text(game, 15 * s, Color::rgba(210, 220, 235, 245)), game.console_suggest_panel);
}

void update_console(Game& game, const HudPass& pass) {
    const bool open = game.console_open;
    set_plain_visible(pass, game.console_display_panel, open);
    // The log is joined only while the console is open, so a closed one skips that work each
    // frame.
    if (open && !game.console_display_text.is_none())
        pass.ui.send_message(quarn::UiMessage(game.console_display_text,
                                              quarn::UiMessageData::Text{console_output_text(game.console_log)}));
    // The input line is not a child of the band and has to be shown and hidden by itself.
    set_visible(game, pass, game.console_input_text, open);
    if (open) set_text(game, pass, game.console_input_text, "] " + game.console_input + "_");

    if (game.console_suggest_panel.is_none()) return;
    const std::vector<std::string> names = game.console_suggestions(game.console_input);
    // `open` is tested here because the names are fetched even when the console is closed. The
    // test for an empty list also keeps the rule of console_suggestion_lines, which is called only
    // when `visible` holds.
    const bool visible = open && !names.empty();
    set_plain_visible(pass, game.console_suggest_panel, visible);
    if (visible && !game.console_suggest_text.is_none())
        pass.ui.send_message(quarn::UiMessage(
            game.console_suggest_text,
            quarn::UiMessageData::Text{console_suggestion_lines(names, game.console_suggest_sel, game.settings)}));
}

}  // namespace client::game_hud
