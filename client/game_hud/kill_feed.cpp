// The kill feed at the top right: the five newest kills, names coloured by
// team on the outlined text's main widget.
#include <algorithm>

#include "client/core/game_struct.hpp"
#include "client/game_hud/hud_sections.hpp"
#include "engine/core/user_interfaces.hpp"

namespace client::game_hud {

std::uint32_t char_count(std::string_view utf8) {
    return std::uint32_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (std::uint8_t(c) & 0xC0) != 0x80; }));
}

void age_kill_feed(std::vector<KillFeedEntry>& entries, float dt) {
    for (KillFeedEntry& e : entries) e.time_remaining -= dt;
    std::erase_if(entries, [](const KillFeedEntry& e) { return e.time_remaining <= 0.0f; });
}

KillFeedText compose_kill_feed(std::span<const KillFeedEntry> entries) {
    KillFeedText out;
    std::uint32_t offset = 0;
    const std::size_t shown = std::min(entries.size(), KILL_FEED_LINES);
    for (std::size_t i = 0; i < shown; ++i) {
        const KillFeedEntry& e = entries[i];
        if (i > 0) out.text += '\n';
        out.text += e.text;
        // Offsets count characters, so multi-byte names keep their colours.
        for (const auto& [start, end, color] : e.spans)
            out.runs.push_back({std::uint32_t(offset + start), std::uint32_t(offset + end), color});
        offset += char_count(e.text) + 1;
    }
    return out;
}

void build_kill_feed(Game& game, quarn::UiContext& ui, float s) {
    const float w = ui.screen_size().x;
    HudTextSpec spec;
    spec.position = {w - 450.0f * s, 20.0f * s};
    spec.color = quarn::Color::WHITE;
    spec.font_size = 20.0f * s;
    spec.size = {430.0f * s, 0.0f};
    spec.alignment = quarn::HorizontalAlignment::Right;
    game.kill_feed_text = make_outlined_text(ui, game, game.hud_font, std::move(spec));
}

void update_kill_feed(Game& game, quarn::UiContext& ui, float dt) {
    age_kill_feed(game.kill_feed_entries, dt);
    if (game.kill_feed_text.is_none()) return;
    KillFeedText feed = compose_kill_feed(game.kill_feed_entries);
    set_outlined_text(ui, game, game.kill_feed_text, feed.text);
    // The runs go to the main text alone: coloured names over a black outline.
    ui.send_message(quarn::UiMessage(game.kill_feed_text.transmute<quarn::Widget>(),
                                     quarn::UiMessageData::Runs{std::move(feed.runs)}));
}

void build_kill_feed(Game& game, const HudPass& pass) { build_kill_feed(game, pass.ui, pass.s); }
void update_kill_feed(Game& game, const HudPass& pass) { update_kill_feed(game, pass.ui, pass.dt); }

}  // namespace client::game_hud
