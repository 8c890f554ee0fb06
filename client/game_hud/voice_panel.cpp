// The panel at the lower left listing the teammates talking on the team
// voice channel, each behind a green dot.
#include <fmt/format.h>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/user_interfaces.hpp"
#include "foundation/log/log.hpp"

namespace client::game_hud {

namespace {

constexpr std::string_view LOG_VOICE_PANEL = "client::ui::hud";
const quarn::Color VOICE_TEXT = quarn::Color::rgba(120, 235, 140, 255);
const quarn::Color VOICE_PANEL = quarn::Color::rgba(20, 25, 35, 220);

}  // namespace

// Keeps the order of the speakers given. Line breaks go between entries only, so there is no empty
// last line, and no speakers give an empty string.
std::string voice_speaker_lines(std::span<const game::PlayerId> speakers,
                                const HashMap<game::PlayerId, game::protocol::messages::NetworkPlayer>& players) {
    std::string out;
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        if (i > 0) out += '\n';
        const auto it = players.find(speakers[i]);
        // A speaker without a player record is still listed by number: id 7 gives "player 7"
        // behind the dot.
        out += it != players.end() ? "● " + it->second.name : fmt::format("● player {}", speakers[i].value);
    }
    return out;
}

void build_voice_speaker_panel(Game& game, quarn::UiContext& ui, float s) {
    const float h = ui.screen_size().y;
    // The border must exist before its one child; the text is its only child.
    quarn::BorderWidget panel;
    panel.fill = VOICE_PANEL;
    panel.margins = quarn::Thickness{10.0f * s, 5.0f * s, 10.0f * s, 5.0f * s};
    // Placed by its top edge, measured up from the bottom of the screen: at s = 1 and a height of
    // 1080 that is y = 794. Position and sizes are fixed at build time, so a new screen size or
    // scale needs a rebuild.
    const quarn::WidgetHandle panel_handle =
        ui.add(quarn::WidgetLayout{{22.0f * s, h - 286.0f * s}, 0.0f, 0.0f, false}, panel);
    quarn::TextWidget text;
    // Without a HUD font the widget keeps its default one.
    if (game.hud_font) text.font = *game.hud_font;
    text.font_size = 16.0f * s;
    text.color = VOICE_TEXT;
    const quarn::WidgetHandle text_handle = ui.add(quarn::WidgetLayout{}, text, panel_handle);
    // Stored as UiWidget handles; the refresh turns them back into Widget handles to address
    // messages.
    game.voice_speakers_text = text_handle.transmute<quarn::UiWidget>();
    game.voice_speakers_panel = panel_handle.transmute<quarn::UiWidget>();
    quarn::log::info(LOG_VOICE_PANEL, "[voice] HUD speaker indicator panel={} text={}", game.voice_speakers_panel,
                     game.voice_speakers_text);
}

// The caller supplies the speakers, already narrowed to those to be shown. Does nothing before the
// panel is built or after it is torn down.
void refresh_voice_speaker_panel(Game& game, quarn::UiContext& ui, std::span<const game::PlayerId> speakers) {
    if (game.voice_speakers_panel.is_none()) return;
    // The text goes out before the panel is made visible. With no speakers the old text stays,
    // hidden together with its parent.
    if (!speakers.empty() && game.voice_speakers_text.is_some())
        ui.send_message(quarn::UiMessage(game.voice_speakers_text.transmute<quarn::Widget>(),
                                         quarn::UiMessageData::Text{voice_speaker_lines(speakers, game.remote_players)}));
    ui.send_message(quarn::UiMessage(game.voice_speakers_panel.transmute<quarn::Widget>(),
                                     quarn::UiMessageData::Visibility{!speakers.empty()}));
}

void build_voice_panel(Game& game, const HudPass& pass) { build_voice_speaker_panel(game, pass.ui, pass.s); }

}  // namespace client::game_hud
