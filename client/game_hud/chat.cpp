// The chat history at the lower left and the line being typed under it.
#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

namespace {

const quarn::Color CHAT_PANEL_FILL = quarn::Color::rgba(0, 0, 0, 140);
const quarn::Color CHAT_TEXT = quarn::Color::rgba(235, 235, 235, 255);
const quarn::Color CHAT_INPUT = quarn::Color::rgba(255, 255, 100, 255);

}  // namespace

// The third element of a line is its remaining time in seconds. All lines are aged first and the
// expired ones erased after, and a line that lands exactly on zero goes too.
void age_chat_lines(std::vector<ChatLine>& lines, float dt) {
    for (ChatLine& line : lines) std::get<2>(line) -= dt;
    std::erase_if(lines, [](const ChatLine& line) { return std::get<2>(line) <= 0.0f; });
}

// Reads from the front of the list and stops after CHAT_LINES entries. An empty list gives an
// empty string.
std::string compose_chat_display(std::span<const ChatLine> lines) {
    std::string out;
    const std::size_t shown = std::min(lines.size(), CHAT_LINES);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& [sender, text, left] = lines[i];
        if (i > 0) out += '\n';
        // A line without a sender is marked with a star: an empty sender with "hello" gives "*
        // hello", while sender "bob" gives "bob: hello".
        out += sender.empty() ? "* " + text : sender + ": " + text;
    }
    return out;
}

// The closing underscore stands in for a cursor. A team message with "go" typed so far reads "Say
// (TEAM): go_".
std::string chat_input_line(bool team, std::string_view buffer) {
    std::string out = team ? "Say (TEAM):" : "Say:";
    out += ' ';
    out += buffer;
    out += '_';
    return out;
}

void build_chat(Game& game, quarn::UiContext& ui, float s) {
    const float h = ui.screen_size().y;
    quarn::BorderWidget panel;
    panel.fill = CHAT_PANEL_FILL;
    panel.margins = quarn::Thickness::uniform(8.0f * s);
    const quarn::WidgetHandle panel_handle =
        ui.add(quarn::WidgetLayout{{20.0f * s, h - 245.0f * s}, 0.0f, 0.0f, false}, panel);
    quarn::TextWidget text;
    if (game.hud_font) text.font = *game.hud_font;
    text.font_size = 20.0f * s;
    text.color = CHAT_TEXT;
    text.shadow = quarn::TextShadow{quarn::Color::BLACK, {1.0f, 1.0f}};
    // The text is a child of the panel, so update_chat needs to switch only the panel's
    // visibility.
    const quarn::WidgetHandle text_handle = ui.add(quarn::WidgetLayout{}, text, panel_handle);
    // Both handles are stored under another widget type, and update_chat converts them back before
    // it sends a message.
    game.chat_display_text = text_handle.transmute<quarn::UiWidget>();
    game.chat_display_panel = panel_handle.transmute<quarn::UiWidget>();

    HudTextSpec input;
    input.text = "Say: ";
    input.position = {30.0f * s, h - 30.0f * s};
    input.color = CHAT_INPUT;
    input.font_size = 16.0f * s;
    input.visible = false;
    game.chat_input_text = make_outlined_text(ui, game, game.hud_font, std::move(input));
}

void update_chat(Game& game, quarn::UiContext& ui, float dt) {
    // Ageing comes first, so the panel hides in the same frame in which its last line expires. It
    // also runs when the widgets were not built, so old lines still leave the list.
    age_chat_lines(game.chat_messages, dt);
    if (game.chat_display_panel.is_some())
        ui.send_message(quarn::UiMessage(game.chat_display_panel.transmute<quarn::Widget>(),
                                         quarn::UiMessageData::Visibility{!game.chat_messages.empty()}));
    if (game.chat_display_text.is_some())
        ui.send_message(quarn::UiMessage(game.chat_display_text.transmute<quarn::Widget>(),
                                         quarn::UiMessageData::Text{compose_chat_display(game.chat_messages)}));
    if (game.chat_input_text.is_some()) {
        set_outlined_visibility(ui, game, game.chat_input_text, game.chat_input_active);
        // The line is composed only while typing is active; otherwise the hidden widget keeps its
        // previous text.
        if (game.chat_input_active)
            set_outlined_text(ui, game, game.chat_input_text,
                              chat_input_line(game.chat_input_team, game.chat_input_buffer));
    }
}

// These overloads unpack the pass so that chat is called like the other HUD sections.
void build_chat(Game& game, const HudPass& pass) { build_chat(game, pass.ui, pass.s); }
void update_chat(Game& game, const HudPass& pass) { update_chat(game, pass.ui, pass.dt); }

}  // namespace client::game_hud
