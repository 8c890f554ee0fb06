// The row buttons of the scoreboard (mute, cheat and toxic reports, kick
// mark) with their state colours, the kick tally label and the hit lists
// the mouse handling reads.
#include <fmt/core.h>

#include "client/game_hud/hud_helpers.hpp"
#include "client/game_hud/scoreboard.hpp"

namespace client::game_hud {

using quarn::Color;

namespace {

// One button's colours for its two states. The off pair shows an action not taken, the on pair one
// in force, such as a muted player or a sent report.
struct ButtonLook {
    Color fill_off, outline_off, fill_on, outline_on;
};
constexpr ButtonLook MUTE_LOOK{Color::rgba(48, 54, 66, 235), Color::rgba(120, 130, 150, 255),
                               Color::rgba(170, 55, 55, 245), Color::rgba(235, 110, 110, 255)};
constexpr ButtonLook CHEAT_LOOK{Color::rgba(58, 50, 32, 235), Color::rgba(200, 150, 70, 255),
                                Color::rgba(215, 150, 55, 245), Color::rgba(255, 195, 95, 255)};
constexpr ButtonLook TOXIC_LOOK{Color::rgba(58, 36, 36, 235), Color::rgba(205, 90, 90, 255),
                                Color::rgba(205, 70, 70, 245), Color::rgba(255, 125, 125, 255)};
constexpr ButtonLook KICK_LOOK{Color::rgba(60, 40, 40, 235), Color::rgba(210, 110, 90, 255),
                               Color::rgba(225, 70, 45, 250), Color::rgba(255, 150, 120, 255)};

// A count of half votes: "2" or "2.5".
std::string half_votes(std::uint16_t c) { return c % 2 ? fmt::format("{}.5", c / 2) : fmt::format("{}", c / 2); }

// Decides whether a kick mark may show as on. An observer never gets one, nor does a test player
// driven by a bot brain; a test player without a brain does.
bool kicking_available(const Game& game) { return !game.observer && !(game.test_player && game.test_player->bot_brain); }

}  // namespace

// Both numbers of the tally count half votes, so 3 of 6 reads "1.5/3". A tally that has dropped
// back to zero votes reads "KICK", just like a player without one.
std::string kick_label(const Game& game, game::PlayerId player) {
    const auto tally = game.kick_tallies.find(player);
    if (tally == game.kick_tallies.end()) return "KICK";
    const auto [votes, needed] = tally->second;
    if (votes == 0) return "KICK";
    return half_votes(votes) + "/" + half_votes(needed);
}

// Works on all ten slots of one half, since a slot may have held another player the frame before.
// rows_top must be the value the rows themselves were placed with, or the buttons drift off their
// lines.
void update_row_buttons(Game& game, const HudPass& pass, const std::vector<Row>& rows, bool red, float rows_top) {
    const ScoreboardGeometry g = scoreboard_geometry(pass.s, pass.screen);
    const float s = g.s;
    auto& mute = red ? game.scoreboard_red_mute_btns : game.scoreboard_blue_mute_btns;
    auto& cheat = red ? game.scoreboard_red_cheat_btns : game.scoreboard_blue_cheat_btns;
    auto& toxic = red ? game.scoreboard_red_toxic_btns : game.scoreboard_blue_toxic_btns;
    auto& kick = red ? game.scoreboard_red_kick_btns : game.scoreboard_blue_kick_btns;
    auto& kick_texts = red ? game.scoreboard_red_kick_texts : game.scoreboard_blue_kick_texts;
    for (std::size_t v = 0; v < 10; ++v) {
        const WidgetHandle buttons[] = {mute[v], cheat[v], toxic[v], kick[v]};
        // Slots past the end of the list and the local player's own row show no buttons. The
        // handles exist for all ten slots, so they are hidden rather than skipped.
        if (v >= rows.size() || rows[v].is_local) {
            for (WidgetHandle b : buttons) set_plain_visible(pass, b, false);
            continue;
        }
        const game::PlayerId id = rows[v].id;
        const float y = rows_top + float(v) * g.rh;
        const float top = y + (g.rh - 15 * s) / 2;
        const auto over = voice_override(game, id);
        const auto reported = game.reported_players.find(id);
        // Bit 1 stands for a cheat report and bit 2 for a toxic one; record_scoreboard_hits stores
        // the same values with the two report buttons. A value of 3 lights both.
        const std::uint8_t bits = reported == game.reported_players.end() ? 0 : reported->second;
        const auto client_id = game.peer_client_ids.find(id);
        // The kick list is kept by client id, so a player whose client id is not known shows as
        // unmarked.
        const bool marked = kicking_available(game) && client_id != game.peer_client_ids.end() &&
                            game.settings.kick_list.contains(client_id->second);
        // This array, looks and buttons share one order: mute, cheat, toxic, kick. Change them
        // together.
        const bool on[] = {over && over->muted, (bits & 1) != 0, (bits & 2) != 0, marked};
        const ButtonLook* looks[] = {&MUTE_LOOK, &CHEAT_LOOK, &TOXIC_LOOK, &KICK_LOOK};
        float xs[4];
        for (std::size_t b = 0; b < 4; ++b) {
            // The left edges are 815, 870, 925 and 980 units from the content edge.
            // record_scoreboard_hits repeats this formula for the clicks, so both must change
            // together.
            xs[b] = g.cx + (815 + 55 * float(b)) * s;
            if (buttons[b].is_none()) continue;
            pass.ui.send_message(quarn::UiMessage(buttons[b], quarn::UiMessageData::DesiredPosition{{xs[b], top}}));
            set_background(pass, buttons[b], on[b] ? looks[b]->fill_on : looks[b]->fill_off);
            pass.ui.send_message(quarn::UiMessage(
                buttons[b], quarn::UiMessageData::Outline{on[b] ? looks[b]->outline_on : looks[b]->outline_off}));
            set_plain_visible(pass, buttons[b], true);
        }
        if (!kick_texts[v].is_none())
            pass.ui.send_message(quarn::UiMessage(kick_texts[v], quarn::UiMessageData::Text{kick_label(game, id)}));
    }
}

}  // namespace client::game_hud
