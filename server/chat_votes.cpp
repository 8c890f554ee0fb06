// Slash commands in chat: one vote at a time to kick a player, restart the
// round or end the match, answered with /yes and /no; and the approval
// counts of the end-of-match map vote.

#include <algorithm>

#include "foundation/util/white_space.hpp"
#include "game/time_units.hpp"
#include "server/full_lower_case.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

using game::Team;

constexpr float CHAT_VOTE_SECS = 30.0f;

}  // namespace

// The text goes into the announcement of a new vote; for a kick it uses the name stored when the
// vote was called.
std::string VoteKind::description() const {
    if (const auto* kick = std::get_if<Kick>(this)) return "kick " + kick->name;
    return std::holds_alternative<RestartRound>(*this) ? "restart round" : "end match";
}

// Handles ballots first, then help and unknown commands, and only then the opening of a vote, so
// those first answers also work while a vote is running. Players missing from the game state are
// turned away along with observers.
void GameServer::handle_admin_command(PlayerId player, std::string_view line) {
    const auto* caller = game_state.get_player(player);
    if (!caller || caller->team == Team::Spectator)
        return send_server_chat_to_player(player, "Observers cannot call or cast votes.");
    const std::vector<std::string_view> words = quarn::text::split_white_space(line);
    if (words.empty()) return;
    const std::string_view command = words.front();
    const std::string caller_name = caller->name;

    const bool yes = command == "/yes" || command == "/y";
    if (yes || command == "/no" || command == "/n") {
        if (!chat_vote) return send_server_chat_to_player(player, "No vote in progress.");
        // Both sets are checked, so a ballot is final and nobody can switch sides. The caller of
        // the vote is already among the yes voters and gets the same answer.
        if (chat_vote->yes_voters.contains(player) || chat_vote->no_voters.contains(player))
            return send_server_chat_to_player(player, "You already voted.");
        (yes ? chat_vote->yes_voters : chat_vote->no_voters).insert(player);
        send_server_chat_to_all(caller_name + (yes ? " voted yes" : " voted no"));
        // Each ballot can settle the vote at once, without waiting for the timer.
        return check_vote_result();
    }
    if (command == "/help")
        return send_server_chat_to_player(
            player, "Commands: /kick <name>, /restart, /endmatch \u2014 all are votes. /yes /no to vote.");
    if (command != "/kick" && command != "/restart" && command != "/endmatch")
        return send_server_chat_to_player(player, "Unknown command: " + std::string(command));

    if (chat_vote) return send_server_chat_to_player(player, "A vote is already in progress. Use /yes or /no.");
    std::optional<VoteKind> kind;
    if (command == "/kick") {
        std::string query;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (i > 1) query += ' ';
            query += words[i];
        }
        if (query.empty()) return send_server_chat_to_player(player, "Usage: /kick <name>");
        // Matches any part of a name regardless of case, and the first hit in the map's order
        // wins: "an" fits both "Dan" and "Anna". The announcement shows which player was picked.
        const std::string wanted = to_full_lower(query);
        for (const auto& [id, p] : game_state.players) {
            if (p.team == Team::Spectator) continue;
            if (to_full_lower(p.name).find(wanted) == std::string::npos) continue;
            kind = VoteKind::Kick{id, p.name};
            break;
        }
        if (!kind) return send_server_chat_to_player(player, "No player matching '" + query + "'");
    } else if (command == "/restart") {
        kind = VoteKind::RestartRound{};
    } else {
        kind = VoteKind::EndMatch{};
    }

    // The caller counts as the first yes. More than half of the participants are needed: 3 of 5,
    // and also 3 of 4.
    chat_vote = VoteState{*kind, {player}, {}, CHAT_VOTE_SECS};
    const std::uint32_t needed = participating_client_count() / 2 + 1;
    send_server_chat_to_all(fmt::format("{} called a vote: {} \u2014 /yes or /no (1/{} needed, {:.0f}s)", caller_name,
                                        kind->description(), needed, CHAT_VOTE_SECS));
    // A lone participant has a majority already, since 1 is more than 1 / 2 = 0, so the vote
    // passes right away.
    check_vote_result();
}

// Ends the vote early once either side holds a strict majority of all participants, counted afresh
// on each call. With four participants a 2 to 2 split satisfies neither branch and the vote stays
// open until its time runs out.
void GameServer::check_vote_result() {
    if (!chat_vote) return;
    const std::size_t half = participating_client_count() / 2;
    if (chat_vote->yes_voters.size() > half) {
        // The action is moved out and the vote closed before anything is carried out, so whatever
        // the action sets off finds no vote in progress.
        VoteKind kind = std::move(chat_vote->kind);
        chat_vote.reset();
        send_server_chat_to_all("Vote passed!");
        execute_vote_action(std::move(kind));
    } else if (chat_vote->no_voters.size() > half) {
        chat_vote.reset();
        send_server_chat_to_all("Vote failed.");
    }
}

// Takes one tick off the remaining time, so it must run once per tick for the announced 30 seconds
// to hold.
void GameServer::advance_chat_vote() {
    if (!chat_vote) return;
    chat_vote->seconds_left -= game::time_units::TICK_DT;
    if (chat_vote->seconds_left > 0.0f) return;
    // On expiry only the ballots cast matter, not the number of participants: 2 to 1 passes even
    // where 3 would have been needed earlier, and a tie fails.
    const bool passed = chat_vote->yes_voters.size() > chat_vote->no_voters.size();
    VoteKind kind = std::move(chat_vote->kind);
    chat_vote.reset();
    if (!passed) return send_server_chat_to_all("Vote expired \u2014 failed.");
    send_server_chat_to_all("Vote passed!");
    execute_vote_action(std::move(kind));
}

void GameServer::execute_vote_action(VoteKind kind) {
    // A vote called in play may pass after the match ended: the result and the map vote stand.
    const bool ended = match.phase == RoundState::MatchEnd;
    if (std::holds_alternative<VoteKind::RestartRound>(kind)) {
        if (ended) return;
        send_server_chat_to_all("Round restarting...");
        return initialize_new_round_and_spawn_players();
    }
    if (std::holds_alternative<VoteKind::EndMatch>(kind)) {
        if (ended) return;
        send_server_chat_to_all("Match ended by vote");
        // Equal scores give Team::Spectator, which stands for no winner here.
        const Team winner = match.red_score > match.blue_score   ? Team::Red
                            : match.blue_score > match.red_score ? Team::Blue
                                                                 : Team::Spectator;
        return finalize_match_and_log_winner(winner);
    }
    // std::get throws if the vote is of another kind. Restart and end of match have returned
    // above, and a new kind of vote needs its own branch before this line.
    const auto& kick = std::get<VoteKind::Kick>(kind);
    // A target that left meanwhile is not kicked, nor named.
    if (!clients.contains(kick.target)) return;
    send_server_chat_to_all(kick.name + " was kicked");
    // Not a ban: nothing is recorded and no announcement goes out.
    kick_player_now(kick.target);
}

// Counts approvals, so one player may add to several maps. The result runs parallel to the
// options, and an index beyond them is ignored: with three options, picks 0, 2 and 7 raise only
// the first and third count. Without a map vote the result is empty.
std::vector<std::uint32_t> GameServer::compute_map_vote_counts() const {
    if (!map_vote) return {};
    std::vector<std::uint32_t> counts(map_vote->options.size(), 0);
    for (const auto& [player, picks] : map_vote->picks)
        for (std::uint8_t index : picks)
            if (index < counts.size()) ++counts[index];
    return counts;
}

}  // namespace server
