/*
 * Turns the game's state into the strings the HUD shows: the phase banner, the team-accept prompt,
 * the map vote list and the scoreboard's status line. The functions read the game as const and
 * send nothing to the interface, leaving that to the caller. `comp_roster_status` sorts a
 * competitive warmup into one of three cases, and both the prompt and the status line branch on
 * them, so the two agree. Timers pass through shared rounding and clock helpers, except the vote
 * and recap countdowns, which are formatted directly.
 */
#include "client/game_hud/match_status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "client/core/game_struct.hpp"
#include "client/ui/main_menu/prettify_map_name.hpp"

namespace client::game_hud {

using game::GameMode;
using game::Team;

namespace {

constexpr std::string_view DOT = " \xC2\xB7 ";  // " · "

// Any team but Red reads as BLUE, so a caller has to rule out Spectator first, as
// `plant_obligation_suffix` does.
std::string_view team_word(Team t) { return t == Team::Red ? "RED" : "BLUE"; }

// Whole seconds: clamped below at 0 and truncated (or rounded up).
std::uint64_t whole_seconds(float v, bool round_up = false) {
    // NaN ends here too, since it fails the comparison.
    if (!(v > 0.0f)) return 0;
    // 4.2 seconds give 4 truncated and 5 rounded up. Rounding up keeps a countdown at 1 until the
    // time is really gone.
    const float w = round_up ? std::ceil(v) : std::trunc(v);
    // Converting a float outside the integer's range is undefined. The limit lies just below 2^64,
    // about 1.845e19, and anything from there on gives the largest value.
    return w >= 1.8e19f ? std::uint64_t(-1) : std::uint64_t(w);
}

// 125 seconds give "02:05". Minutes do not roll over into hours: 3700 seconds give "61:40".
std::string clock_text(std::uint64_t secs) { return fmt::format("{:02}:{:02}", secs / 60, secs % 60); }

bool is_buy_or_playing(GamePhase p) { return p == GamePhase::BuyPhase || p == GamePhase::Playing; }

// Empty when there is no map, which lets the scoreboard line leave out the parentheses.
std::string readable_map(const std::optional<std::string>& path) {
    if (!path) return {};
    const std::string folder = map_folder_name(*path);
    return folder.empty() ? std::string{} : ui::main_menu::prettify_map_name(folder);
}

}  // namespace

// Names a map by the folder that holds its file: "maps/harbor/scene.json" gives "harbor". A path
// without a folder falls back to the file name without its extension, so "harbor.map" gives
// "harbor" as well.
std::string map_folder_name(const std::string& path) {
    const std::filesystem::path p(path);
    const std::string folder = p.parent_path().filename().string();
    return folder.empty() ? p.stem().string() : folder;
}

// Compares both sides with `team_size`. With a size of 5, 5v5 is Full, 3v3 is Short with 3 per
// team, and 4v3 is Need with the text "need 5v5 — teams are 4v3 (7/10 players)". An empty 0v0 is
// also Need, because Short asks for at least one player a side.
RosterStatus comp_roster_status(const Game& game) {
    std::uint32_t red = 0, blue = 0;
    auto count = [&](Team t) {
        if (t == Team::Red) ++red;
        if (t == Team::Blue) ++blue;
    };
    for (const auto& [id, p] : game.remote_players) count(p.team);
    // The local player is added apart from `remote_players`. Spectators count for neither side.
    count(game.local_team);
    const std::uint32_t a = game.team_size;
    if (red == a && blue == a) return {RosterStatus::Full{}};
    if (red < a && red == blue && red > 0) return {RosterStatus::Short{blue}};
    return {RosterStatus::Need{fmt::format("need {}v{} \xE2\x80\x94 teams are {}v{} ({}/{} players)", a, a, red, blue,
                                           red + blue, 2 * a)}};
}

// Gives the words after the banner's time, with their leading dot, or nothing once the bomb is
// planted or when no attacker is known.
std::string plant_obligation_suffix(const Game& game) {
    if (game.bomb_state.planted) return {};
    const auto attacker = game.round_attacker_team;
    // Spectators get a neutral line, and get it before the phase check, so it can also follow
    // ROUND END, where players see no duty.
    if (game.local_team == Team::Spectator) {
        if (!attacker || *attacker == Team::Spectator) return {};
        return fmt::format("{}{} HAS C4", DOT, team_word(*attacker));
    }
    if (!is_buy_or_playing(game.game_phase) || !attacker) return {};
    // True when the bomb is with the local player's team, not necessarily with the local player.
    const bool carrying = game.bomb_carrier_team == game.local_team;
    if (*attacker == game.local_team) return fmt::format("{}{}", DOT, carrying ? "PLANT BOMB" : "RECOVER BOMB");
    // The defending side can hold the bomb too, and is then told to hide or plant it.
    return fmt::format("{}{}", DOT, carrying ? "HIDE OR PLANT BOMB" : "PROTECT BOMB SITES");
}

BannerLine phase_banner(const Game& game) {
    const std::uint64_t secs = whole_seconds(game.phase_timer);
    std::string text;
    switch (game.game_phase) {
        case GamePhase::Warmup: text = game.total_players >= 2 ? "WARMUP" : "WAITING FOR PLAYERS..."; break;
        case GamePhase::BuyPhase: text = fmt::format("BUY PHASE {}{}", secs, plant_obligation_suffix(game)); break;
        case GamePhase::RoundEnd:
        case GamePhase::MatchEnd: text = fmt::format("ROUND END {}{}", secs, plant_obligation_suffix(game)); break;
        case GamePhase::Playing:
            // A planted bomb replaces the round clock, and its time is rounded up while the phase
            // time is truncated: 0.4 seconds left read "DETONATION IN 1".
            if (game.bomb_state.planted)
                text = fmt::format("DETONATION IN {}", whole_seconds(game.bomb_state.timer, true));
            else
                text = fmt::format("ROUND {} {}{}", game.round_number, clock_text(secs), plant_obligation_suffix(game));
            break;
    }
    quarn::Color color = quarn::Color::WHITE;
    // Orange for the attacking side and green for the defending one, during the buy phase and live
    // play. Spectators, a planted bomb or an unknown attacker leave the banner white.
    if (!game.bomb_state.planted && game.local_team != Team::Spectator && is_buy_or_playing(game.game_phase) &&
        game.round_attacker_team)
        color = *game.round_attacker_team == game.local_team ? quarn::Color::rgb(255, 180, 70)
                                                              : quarn::Color::rgb(80, 220, 80);
    return {std::move(text), color};
}

std::string team_accept_prompt(const Game& game) {
    const RosterStatus status = comp_roster_status(game);
    const auto ready = game.ready_players, total = game.total_players, consent = game.short_consent_players;
    if (const auto* need = std::get_if<RosterStatus::Need>(&status.value)) return "WAITING FOR PLAYERS\n" + need->text;
    if (std::holds_alternative<RosterStatus::Full>(status.value)) {
        // Starts with a line feed so that it can follow a heading; an observer, who cannot accept,
        // gets it without one.
        const std::string accepted = fmt::format("\nAccepted: {}/{}", ready, total);
        if (game.observer) return accepted;
        return (game.is_ready ? "ACCEPTED" : "Press F1 to accept teams") + accepted;
    }
    // Need and Full have returned by now, so Short is what remains. `std::get` throws on any other
    // alternative, so a new roster case needs its own branch above.
    const auto n = std::get<RosterStatus::Short>(status.value).per_team;
    if (game.observer) return fmt::format("{}v{} \xE2\x80\x94 short-start {}/{}{}UNRANKED", n, n, consent, total, DOT);
    return fmt::format("WAITING FOR PLAYERS\n{}\nAccepted: {}/{}{}short-start: {}/{}",
                       game.is_short_consent ? fmt::format("START {}v{} ACCEPTED \xE2\x80\x94 UNRANKED", n, n)
                                             : fmt::format("Shift+F1 to start {}v{} now (UNRANKED)", n, n),
                       ready, total, DOT, consent, total);
}

std::string map_vote_block(const Game& game) {
    // The clamp keeps a timer that has run past its end from showing as negative.
    std::string out = fmt::format("\nMAP VOTE ({:.0f}s)\n\n", std::max(game.map_vote_timer, 0.0f));
    const std::string current = game.current_map_path ? map_folder_name(*game.current_map_path) : std::string{};
    for (std::size_t i = 0; i < game.map_vote_maps.size(); ++i) {
        const std::string folder = map_folder_name(game.map_vote_maps[i]);
        // The map being played is offered as "Re-match", matched by folder name. The path is
        // tested first because `current` is empty when no map is loaded.
        const std::string name =
            game.current_map_path && folder == current ? "Re-match" : ui::main_menu::prettify_map_name(folder);
        // The vote counts may be shorter than the list of maps; a map without a count shows 0.
        const std::uint32_t votes = i < game.map_vote_votes.size() ? game.map_vote_votes[i] : 0;
        const bool mine = game.my_map_vote.contains(std::uint8_t(i));
        // The label is the number key for the entry: the first shows [1], and the tenth shows [0].
        out += fmt::format(" [{}] {} ({} votes){}\n", (i + 1) % 10, name, votes, mine ? " <" : "");
    }
    out += "\nPress a key for every map you'd play";
    return out;
}

std::string scoreboard_phase_line(const Game& game) {
    // The bomb's clock replaces the phase clock only during live play; at round end the line
    // returns to the phase time even if the bomb was planted.
    const bool bomb_clock = game.game_phase == GamePhase::Playing && game.bomb_state.planted;
    const std::string clock = bomb_clock ? "BOMB " + clock_text(whole_seconds(game.bomb_state.timer, true))
                                         : clock_text(whole_seconds(game.phase_timer));
    // An active recap overrides the phase and returns from here, with a voided match taking
    // precedence over any result.
    if (game.match_recap_active) {
        const float timer = std::max(game.match_recap_timer, 0.0f);
        if (game.recap_void_message)
            return fmt::format("MATCH VOIDED{}{}{}no rank change{}vote opens in {:.0f}s", DOT, *game.recap_void_message,
                               DOT, DOT, timer);
        std::string label;
        // A winner of Spectator stands for a draw. It must be tested first: the branches below
        // would call it BLUE WINS for a spectator and DEFEAT for a player.
        if (game.recap_winner == Team::Spectator)
            label = "MATCH DRAW";
        else if (game.local_team == Team::Spectator)
            label = game.recap_winner == Team::Red ? "RED WINS" : "BLUE WINS";
        else
            label = game.recap_winner == game.local_team ? "VICTORY" : "DEFEAT";
        return fmt::format("MATCH OVER{}{}{}RED {} : {} BLUE{}vote opens in {:.0f}s", DOT, label, DOT,
                           game.recap_final_red, game.recap_final_blue, DOT, timer);
    }
    // Overtime shows the rounds each side has won in it; otherwise the match format is shown, so
    // an `mr_rounds` of 12 reads "MR12".
    const std::string rounds = game.is_overtime ? fmt::format("OT {}-{}", game.ot_red_wins, game.ot_blue_wins)
                                                : fmt::format("MR{}", game.mr_rounds);
    std::string head = game.mode == GameMode::Comp ? "COMP" : "CASUAL";
    if (const std::string map = readable_map(game.current_map_path); !map.empty()) head += " (" + map + ")";
    // Uses the same three conditions as the career record, so the mark tells players beforehand
    // that the match will not count.
    if (!(game.server_ranked && !game.unranked_match && game.official_servers.is_official(game.config.server_addr)))
        head += fmt::format("{}UNRANKED", DOT);
    switch (game.game_phase) {
        case GamePhase::Warmup: {
            if (game.total_players < 2) return fmt::format("{}{}WAITING FOR PLAYERS", head, DOT);
            // Outside competitive mode the warmup ends by timer, so the seconds are shown and the
            // roster is not consulted.
            if (game.mode != GameMode::Comp)
                return fmt::format("{}{}WARMUP{}starting in {}s{}{}", head, DOT, DOT,
                                   whole_seconds(game.phase_timer, true), DOT, rounds);
            const RosterStatus status = comp_roster_status(game);
            if (const auto* need = std::get_if<RosterStatus::Need>(&status.value))
                return fmt::format("{}{}WARMUP{}{}{}{}", head, DOT, DOT, need->text, DOT, rounds);
            if (std::holds_alternative<RosterStatus::Full>(status.value))
                return fmt::format("{}{}WARMUP{}press F1 to accept teams{}{}", head, DOT, DOT, DOT, rounds);
            const auto n = std::get<RosterStatus::Short>(status.value).per_team;
            return fmt::format("{}{}WARMUP{}Shift+F1 to start {}v{} unranked ({}/{}){}{}", head, DOT, DOT, n, n,
                               game.short_consent_players, game.total_players, DOT, rounds);
        }
        case GamePhase::BuyPhase: return fmt::format("{}{}BUY PHASE{}{}{}{}", head, DOT, DOT, clock, DOT, rounds);
        case GamePhase::Playing:
            return fmt::format("{}{}ROUND {}{}{}{}{}", head, DOT, game.round_number, DOT, clock, DOT, rounds);
        case GamePhase::RoundEnd:
        case GamePhase::MatchEnd: return fmt::format("{}{}ROUND END{}{}{}{}", head, DOT, DOT, clock, DOT, rounds);
    }
    // Reached only when the phase matches none of the cases; the mode and map are still shown.
    return head;
}

}  // namespace client::game_hud
