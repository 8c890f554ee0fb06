// The spectating line and the teammate colour line.
#include <algorithm>
#include <vector>

#include "client/game_hud/hud_helpers.hpp"

namespace client::game_hud {

using game::Team;
using ui::hud::HudTextSpec;

void build_spectator_lines(Game& game, const HudPass& pass) {
    const float s = pass.s, W = pass.screen.x, H = pass.screen.y;
    game.you_color_text =
        hud_text(game, pass,
                 HudTextSpec{"", {0, H - 160 * s}, quarn::Color::WHITE, 20 * s, {}, false, false, std::nullopt});
    // The box is as wide as twice its offset from the centre, which keeps the centred text in the
    // middle of the screen. At s = 1 and W = 1920 it spans 710 to 1210.
    game.spec_info_text = hud_text(game, pass, HudTextSpec{"", {W / 2 - 250 * s, H - 50 * s}, quarn::Color::WHITE,
                                                           22 * s, {500 * s, 0}, false, false,
                                                           quarn::HorizontalAlignment::Center});
}

// Expects FollowPlayer or FreeRoam, the two modes in which update_spectating_line calls it;
// whatever is not FreeRoam is treated as following.
std::string spectating_text(const Game& game) {
    if (game.spectator_mode == SpectatorMode::FreeRoam)
        return game.observer && game.director_auto ? "[AUTO] \xE2\x96\xB6 waiting for players\xE2\x80\xA6" : "FREE CAM";
    std::string prefix = !game.observer      ? "SPECTATING: "
                         : game.director_auto ? "[AUTO] \xE2\x96\xB6 "
                                              : "[MANUAL] \xE2\x96\xB6 ";
    const auto it = game.spectated_player_id ? game.remote_players.find(*game.spectated_player_id)
                                             : game.remote_players.end();
    // No target id or an unknown one leaves just the label, without its trailing space:
    // "SPECTATING: " becomes "SPECTATING:".
    if (it == game.remote_players.end()) {
        while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
        return prefix;
    }
    // Only observers see the team. A target called P1 on Red reads "SPECTATING: P1" for a player
    // and ends in "P1 (RED)" for an observer.
    if (!game.observer) return prefix + it->second.name;
    const Team t = it->second.team;
    return prefix + it->second.name + " (" + (t == Team::Red ? "RED" : t == Team::Blue ? "BLUE" : "SPEC") + ")";
}

void update_spectating_line(Game& game, const HudPass& pass) {
    if (game.spec_info_text.is_none()) return;
    const bool shown =
        game.spectator_mode == SpectatorMode::FollowPlayer || game.spectator_mode == SpectatorMode::FreeRoam;
    set_visible(game, pass, game.spec_info_text, shown);
    // The text is left alone while hidden and rebuilt on each shown pass, so a change of target or
    // name appears at once.
    if (shown) set_text(game, pass, game.spec_info_text, spectating_text(game));
}

// The word is a view, so it must point at text that outlives the call; the table below uses
// literals.
struct TeammateColour {
    std::string_view word;
    quarn::Color color;
};

// The colour is not stored anywhere: it follows from the viewed player's rank among the sorted ids
// of the team. With ids 4, 9 and 12, player 9 has index 1 and is purple. A player joining or
// leaving with a lower id shifts the colours of those after it.
std::optional<TeammateColour> teammate_colour(const Game& game) {
    if (game.mode != game::GameMode::Comp) return std::nullopt;
    std::optional<game::PlayerId> viewed;
    if (game.spectator_mode == SpectatorMode::None || game.spectator_mode == SpectatorMode::DeathCam)
        viewed = game.my_player_id;
    else if (game.spectator_mode == SpectatorMode::FollowPlayer)
        viewed = game.spectated_player_id;
    // FreeRoam ends here, as do the other modes when their id is not set.
    if (!viewed) return std::nullopt;
    Team team;
    // The local player's team comes from local_team, so no entry in remote_players is needed for
    // it.
    if (viewed == game.my_player_id) {
        team = game.local_team;
    } else {
        const auto it = game.remote_players.find(*viewed);
        if (it == game.remote_players.end()) return std::nullopt;
        team = it->second.team;
    }
    std::vector<game::PlayerId> ids;
    for (const auto& [id, p] : game.remote_players)
        if (p.team == team) ids.push_back(id);
    if (game.my_player_id && game.local_team == team) ids.push_back(*game.my_player_id);
    // Sorting makes the rank independent of the map's iteration order, and std::unique needs equal
    // ids side by side. A duplicate arises if the local player is also in remote_players; it would
    // push later players one colour on.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto at = std::find(ids.begin(), ids.end(), *viewed);
    if (at == ids.end()) return std::nullopt;
    static constexpr TeammateColour colours[] = {
        {"yellow", quarn::Color::rgb(255, 196, 42)}, {"purple", quarn::Color::rgb(181, 62, 255)},
        {"green", quarn::Color::rgb(107, 197, 66)},  {"blue", quarn::Color::rgb(74, 149, 255)},
        {"orange", quarn::Color::rgb(255, 140, 0)},
    };
    // A sixth teammate starts again at yellow.
    return colours[std::size_t(at - ids.begin()) % 5];
}

void update_teammate_colour(Game& game, const HudPass& pass) {
    if (game.you_color_text.is_none()) return;
    const auto colour = teammate_colour(game);
    // Without a colour the line is only hidden; its old word and colour stay until the next one is
    // set.
    set_visible(game, pass, game.you_color_text, colour.has_value());
    if (!colour) return;
    set_text(game, pass, game.you_color_text, colour->word);
    set_color(pass, game.you_color_text, colour->color);
}

}  // namespace client::game_hud
