// Scoreboard reports and kick-vote marks, whose verdicts the statistics
// store gives, the weighted kick-vote tallies that vote-kick players, and
// the automatic bans the store finds at match end. Store answers never hold
// up the tick: what follows an answer runs when the loop finds it.
#include <limits>
#include <memory>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "server/game_server.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;
using game::Team;

constexpr std::string_view LOG_REPORTS = "server::voting";
// Filings and marks past this many in one match are dropped.
constexpr std::uint32_t MATCH_LIMIT = 64;

// Runs `then` with the store's answer once it is in, after the answers
// queued before it. A failed answer (the store unavailable) is logged and
// takes `otherwise`: statistics never stop the server.
template <class T, class Then, class Otherwise>
void after_answer(std::deque<std::function<bool()>>& waits, stats::Pending<T> pending, Then then,
                  Otherwise otherwise) {
    // std::function needs a copyable callable, so the pending answer is moved behind a shared
    // pointer that copies of the lambda can share.
    auto slot = std::make_shared<stats::Pending<T>>(std::move(pending));
    waits.push_back([slot, then = std::move(then), otherwise = std::move(otherwise)]() mutable {
        std::optional<stats::Reply<T>> reply = slot->try_take();
        // False means the answer is not in yet. True is returned once either callback has run, and
        // the entry must not be called again after that.
        if (!reply) return false;
        if (!*reply) {
            quarn::log::warn(LOG_REPORTS, "{}; the store's verdict is skipped", reply->error().message);
            otherwise();
            return true;
        }
        then(std::move(**reply));
        return true;
    });
}

// Counts one more act of the player in this match; false past the limit.
bool within_match_limit(std::unordered_map<PlayerId, std::uint32_t>& counts, PlayerId player) {
    // A player's first act creates the entry at zero.
    std::uint32_t& count = counts[player];
    const std::uint32_t before = count;
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
    // Judged by the count before this act, so acts 1 to 64 pass and the 65th is the first refused.
    // The count stops at its maximum rather than wrapping to zero, which would let acts through
    // again.
    return before < MATCH_LIMIT;
}

}  // namespace

// Works from current teams at each call, so a voter or target who changes team shifts the result
// without any change to the votes.
KickVoteTally kick_vote_tally(const game::game_state::GameState& state, PlayerId target,
                              const std::set<PlayerId>& voters) {
    const Team team = state.get_player_team(target);
    std::size_t team_size = 0;
    for (const auto& [id, p] : state.players)
        if (p.team == team) ++team_size;
    KickVoteTally tally;
    // Rounds the team size up to an even number, the target included: 5 gives 6 and 4 stays 4. As
    // a teammate's vote weighs 2 and an opponent's 1, a team of five needs three teammates, or two
    // teammates and two opponents.
    tally.needed = static_cast<std::uint16_t>((team_size + 1) & ~std::size_t{1});
    for (PlayerId voter : voters) {
        if (voter == target) continue;
        const Team voter_team = state.get_player_team(voter);
        if (voter_team == Team::Spectator) continue;
        tally.votes = static_cast<std::uint16_t>(tally.votes + (voter_team == team ? 2 : 1));
    }
    return tally;
}

// Checks that need no store come first. The limit is tested after the ids are known, so a report
// that cannot be recorded uses none of it, and withdrawals are not counted.
void GameServer::process_player_report(PlayerId reporter, PlayerId target, msg::ReportReason reason, bool file) {
    if (reporter == target) return;
    if (game_state.get_player_team(reporter) == Team::Spectator || game_state.get_player_team(target) == Team::Spectator)
        return;
    const std::optional<std::string> reporter_id = stats_client_id_of(reporter);
    const std::optional<std::string> target_id = stats_client_id_of(target);
    if (!reporter_id || !target_id) return;
    if (file && !within_match_limit(moderation.report_counts, reporter)) return;

    // Names are taken now because either player may have left by the time the answer is in.
    const std::string reporter_name = name_in_table(reporter);
    const std::string target_name = name_in_table(target);
    quarn::log::info(LOG_REPORTS, "report: {} {} {} for {}", reporter.value, file ? "reported" : "withdrew report of",
                     target_name, reason == msg::ReportReason::Cheating ? "Cheating" : "Toxic");
    // The callback outlives this call, so it captures ids and names by value. If the store fails,
    // nothing further happens to either player.
    after_answer(store_waits, stats.record_report(*reporter_id, *target_id, reason, file),
                 [=, this](const stats::ReportVerdict& verdict) {
                     apply_report_verdict(reporter, reporter_name, target, target_name, verdict);
                 },
                 [] {});
}

// One verdict can ban both sides, so the two cases are independent. The reporter gets the updated
// mask either way, and each ban is announced before its player is kicked.
void GameServer::apply_report_verdict(PlayerId reporter, const std::string& reporter_name, PlayerId target,
                                      const std::string& target_name, const stats::ReportVerdict& verdict) {
    send_message_to_player_with_reliability(reporter, ServerMessage::ReportStatus{target, verdict.reporter_mask});
    if (verdict.target_banned) {
        quarn::log::warn(LOG_REPORTS, "[MODERATION] banned {} \u2014 {} distinct toxicity reporters in 7d",
                         target_name, verdict.distinct_reporters);
        send_server_chat_to_all("[MODERATION] banned " + target_name);
        announce_ban(target_name, msg::BanAnnounceReason::CommunityToxic, true);
        kick_player_now(target);
    }
    if (verdict.reporter_banned) {
        quarn::log::warn(LOG_REPORTS, "[MODERATION] banned {} for report abuse (farming reports)", reporter_name);
        send_server_chat_to_all("[MODERATION] banned " + reporter_name + " for report abuse");
        announce_ban(reporter_name, msg::BanAnnounceReason::ReportAbuse, true);
        kick_player_now(reporter);
    }
}

// The vote set changes at once, but a new mark is tallied only after the store's answer, so a
// voter banned for abuse is dealt with before the vote can kick anyone. Withdrawals, repeats and
// voters or targets without a store id are tallied straight away.
void GameServer::process_kick_vote(PlayerId voter, PlayerId target, bool mark) {
    if (voter == target) return;
    if (game_state.get_player_team(voter) == Team::Spectator || game_state.get_player_team(target) == Team::Spectator)
        return;
    // Comes before the lookup below, which creates an entry for the target, so a refused mark
    // leaves no trace. Withdrawals stay possible past the limit.
    if (mark && !within_match_limit(moderation.kick_vote_mark_counts, voter)) return;
    std::set<PlayerId>& voters = moderation.kick_votes[target];
    if (!mark) {
        voters.erase(voter);
        return reevaluate_kick_votes();
    }
    // A repeated mark never reaches the store.
    if (!voters.insert(voter).second) return reevaluate_kick_votes();
    const std::optional<std::string> voter_id = stats_client_id_of(voter);
    const std::optional<std::string> target_id = stats_client_id_of(target);
    // The vote stays in the set and counts in the tally; it is just not recorded in the store.
    if (!voter_id || !target_id) return reevaluate_kick_votes();
    const std::string voter_name = name_in_table(voter);
    // When the store fails the tally still runs, so the vote counts as if the voter had been
    // cleared.
    after_answer(store_waits, stats.record_kick_vote(*voter_id, *target_id),
                 [=, this](const stats::KickVoteVerdict& verdict) {
                     apply_kick_vote_verdict(voter, voter_name, verdict);
                 },
                 [this] { reevaluate_kick_votes(); });
}

void GameServer::apply_kick_vote_verdict(PlayerId voter, const std::string& voter_name,
                                         const stats::KickVoteVerdict& verdict) {
    if (!verdict.voter_banned) return reevaluate_kick_votes();
    quarn::log::warn(LOG_REPORTS, "[MODERATION] banned {} for vote-kick abuse ({} distinct targets in 7d)",
                     voter_name, verdict.distinct_targets);
    send_server_chat_to_all("[MODERATION] banned " + voter_name + " for vote-kick abuse");
    announce_ban(voter_name, msg::BanAnnounceReason::CoordinatedKick, true);
    // Leaving re-evaluates the tallies.
    kick_player_now(voter);
}

// Works in two passes: the first refreshes and broadcasts every tally, the second kicks.
// kick_player_now leads back into this function and changes the vote table, so kicking inside the
// first loop would disturb it.
void GameServer::reevaluate_kick_votes() {
    // Ids are copied out because entries are erased while the loop runs; each one is looked up
    // afresh.
    std::vector<PlayerId> targets;
    for (const auto& [target, voters] : moderation.kick_votes) targets.push_back(target);
    std::vector<PlayerId> kicks;
    for (PlayerId target : targets) {
        const auto entry = moderation.kick_votes.find(target);
        if (entry == moderation.kick_votes.end() || entry->second.empty() ||
            game_state.get_player_team(target) == Team::Spectator) {
            if (entry != moderation.kick_votes.end()) moderation.kick_votes.erase(entry);
            // A zero tally tells clients that the vote is over, also when the last mark was
            // withdrawn or the target went to spectate.
            broadcast_message_with_reliability(ServerMessage::KickVoteTally{target, 0, 0});
            continue;
        }
        const KickVoteTally tally = kick_vote_tally(game_state, target, entry->second);
        broadcast_message_with_reliability(ServerMessage::KickVoteTally{target, tally.votes, tally.needed});
        if (tally.kicks()) kicks.push_back(target);
    }
    for (PlayerId target : kicks) {
        // Each kick re-evaluates again on its way out and may already have
        // kicked a later target of this list: announce nobody twice.
        if (!clients.contains(target)) continue;
        // Read before the kick, while the player is still in the table.
        const std::string name = name_in_table(target);
        send_server_chat_to_all(name + " was vote-kicked");
        announce_ban(name, msg::BanAnnounceReason::VoteKick, false);
        // Erased before the kick, so the re-evaluation it sets off does not find this target's
        // votes and kick again.
        moderation.kick_votes.erase(target);
        broadcast_message_with_reliability(ServerMessage::KickVoteTally{target, 0, 0});
        kick_player_now(target);
    }
}

void GameServer::apply_end_of_match_autobans() {
    // Every mode other than Casual is asked about as "comp".
    const std::string mode = match.rules.mode == game::GameMode::Casual ? "casual" : "comp";
    after_answer(store_waits, stats.ask(stats::request::CheckAutobans{.mode = mode}),
                 [this](const std::vector<stats::AutoBan>& bans) { enforce_autobans(bans); }, [] {});
}

// A ban is announced whether or not the player is still connected; only the kick needs a live
// client.
void GameServer::enforce_autobans(const std::vector<stats::AutoBan>& bans) {
    for (const stats::AutoBan& ban : bans) {
        quarn::log::warn(LOG_REPORTS, "[ANTICHEAT] auto-ban {}: {}", ban.name, ban.reason);
        send_server_chat_to_all(std::string(ban.repeat_abandon ? "[MODERATION]" : "[ANTICHEAT]") + " banned " +
                                ban.name);
        announce_ban(ban.name,
                     ban.repeat_abandon ? msg::BanAnnounceReason::RepeatAbandon
                                        : msg::BanAnnounceReason::CheatStatistical,
                     true);
        // Clients are searched by their store id, and anew for each ban, since the kick before may
        // have changed the table.
        const auto client = std::find_if(clients.begin(), clients.end(),
                                         [&](const auto& entry) { return entry.second.client_id == ban.client_id; });
        if (client != clients.end()) kick_player_now(client->first);
    }
}

// Clears the counters behind the per-match limit. Those held in the stash are zeroed as well, or
// an entry kept there would carry the old match's count into the next.
void GameServer::forget_match_report_counts() {
    moderation.report_counts.clear();
    moderation.kick_vote_mark_counts.clear();
    for (auto& [client_id, s] : stash) s.report_count = s.kick_vote_mark_count = 0;
}

// The stash holds its own strikes and message times for each client id, so both places are emptied
// together.
void GameServer::forget_match_chat_windows() {
    moderation.slur_strikes.clear();
    moderation.link_strikes.clear();
    moderation.chat_message_times.clear();
    for (auto& [client_id, s] : stash) {
        s.slur_strikes.clear();
        s.link_strikes.clear();
        s.chat_message_times.clear();
    }
}

}  // namespace server
