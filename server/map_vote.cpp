// The end-of-match map vote: 20 s after the match ends the catalogue of maps
// is offered, players approve any of them for 20 s, and the most approved
// map is loaded next, or the match restarts when the current map wins. The
// pick-rate question to the statistics store never holds up the tick: the
// vote opens when the answer comes, or without it after two seconds.
#include <fmt/ranges.h>

#include <chrono>

#include "foundation/log/log.hpp"
#include "game/map_load_check.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/map_catalog.hpp"
#include "server/shared_helpers.hpp"

namespace server {
namespace {

namespace msg = game::protocol::messages;

constexpr std::string_view LOG_MAP_VOTE = "server::voting";
// Clients get this value cast to a uint8_t in MapVoteStarted, so it has to stay a whole number of
// at most 255, or their countdown would differ from the server's.
constexpr float MAP_VOTE_SECS = 20.0f;
constexpr std::chrono::seconds PICK_RATE_PATIENCE{2};

}  // namespace

// A clock set before the epoch gives a negative count, which the cast would turn into a huge
// number; such a clock yields 0 instead.
std::uint64_t system_wall_nanos() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return nanos > 0 ? static_cast<std::uint64_t>(nanos) : 0;
}

// Takes one step per call. The waiting catalogue is tested first because the countdown has already
// been reset by the time it exists; without that test the function would return at the next line
// and the store's answer would never be taken.
void GameServer::start_pending_map_vote() {
    if (pending_catalog) return finish_pending_catalog();
    if (!pending_map_vote_start) return;
    *pending_map_vote_start -= DT;
    if (*pending_map_vote_start > 0.0f) return;
    pending_map_vote_start.reset();
    // Leavers held for their return are dropped once the vote is due, so the stash loop in
    // reload_map meets only those stashed after this point.
    stash.clear();
    stash_order.clear();

    std::vector<std::string> found = map_catalog::candidates(maps_folder);
    // With no more maps than a vote can offer there is nothing to choose between, so the store is
    // not asked and the vote opens in this same call.
    if (found.size() <= map_catalog::MAX_OFFERED) return open_map_vote(std::move(found));
    pending_catalog.emplace(PendingCatalog{std::move(found), clock_->now(), stats.ask(stats::request::MapPickRates{})});
    finish_pending_catalog();
}

// Needs pending_catalog to be set, since it is dereferenced unchecked. It returns without effect
// until there is a reply or the patience has run out, so it can be called again and again.
void GameServer::finish_pending_catalog() {
    // The reply has two layers: the outer optional tells whether anything has come, the inner one
    // whether the query succeeded. A failed query and a missing answer both leave rows empty.
    std::optional<stats::Reply<std::vector<stats::MapVoteStats>>> answer = pending_catalog->rates.try_take();
    const bool patience_over = clock_->now() - pending_catalog->asked >= PICK_RATE_PATIENCE;
    if (!answer && !patience_over) return;
    std::vector<stats::MapVoteStats> rows;
    if (answer && *answer) {
        rows = std::move(**answer);
    } else if (answer) {
        quarn::log::warn(LOG_MAP_VOTE, "map pick rates unavailable ({}); every map rates 0.5", answer->error().message);
    } else {
        quarn::log::warn(LOG_MAP_VOTE, "map pick rates not answered within {}s; every map rates 0.5",
                         PICK_RATE_PATIENCE.count());
    }
    // The names are moved out first because the reset destroys the object that holds them. The
    // reset also ends the polling in start_pending_map_vote.
    std::vector<std::string> found = std::move(pending_catalog->candidates);
    pending_catalog.reset();
    map_catalog::VoteRng rng(wall_nanos());
    open_map_vote(map_catalog::choose_offered(std::move(found), rows, rng));
}

void GameServer::open_map_vote(std::vector<std::string> offered) {
    offered = map_catalog::put_current_first(std::move(offered), maps_folder, map_path);
    // With nothing to offer, map_vote stays unset and the match goes to its opening phase on the
    // map already loaded.
    if (offered.empty()) {
        quarn::log::warn(LOG_MAP_VOTE, "No maps found for vote, keeping current map");
        reset_match_for_next_map(false);
        return;
    }
    quarn::log::info(LOG_MAP_VOTE, "Map vote started with {} maps, {}s timer: {}", offered.size(), MAP_VOTE_SECS, offered);
    stats.event(stats::stats_event::VoteOpened{offered});
    broadcast_message_with_reliability(ServerMessage::MapVoteStarted{offered, static_cast<std::uint8_t>(MAP_VOTE_SECS)});
    // The log, the event and the message above all read the list, so moving it into the vote state
    // comes last.
    map_vote = MapVoteState{std::move(offered), {}, MAP_VOTE_SECS};
}

void GameServer::update_map_vote() {
    if (!map_vote) return;
    map_vote->seconds_left -= DT;
    if (map_vote->seconds_left > 0.0f) return;
    const std::vector<std::uint32_t> counts = compute_map_vote_counts();
    // The vote is moved to a local and the member reset, so that name below can refer into the
    // options until the function ends while the match flow no longer sees a running vote.
    const MapVoteState vote = std::move(*map_vote);
    map_vote.reset();

    // This sums approvals, not voters: three players who approve two maps each give 6.
    std::uint64_t total = 0;
    for (std::uint32_t c : counts) total += c;
    const std::size_t winner = map_catalog::winner_index(counts, wall_nanos());
    const std::string& name = vote.options[winner];
    quarn::log::info(LOG_MAP_VOTE, "Map vote result: {} ({} votes)", name, counts[winner]);
    stats.event(stats::stats_event::VoteFinalized{name, static_cast<std::uint32_t>(total)});
    broadcast_message_with_reliability(ServerMessage::MapVoteResult{name});

    const std::string next = map_catalog::map_file(maps_folder, name);
    // The comparison is on path text, so both paths must be spelled alike for a win of the current
    // map to count as a rematch.
    bool rematch = next == map_path;
    // A map file that no longer loads is refused: the match goes on here.
    if (!rematch) {
        // The check runs before any match state or the scene is replaced, so a refusal leaves the
        // present world whole and is then handled as a rematch.
        if (auto why = game::scene_loader::map_load_failure(*resources, next)) {
            quarn::log::error(LOG_MAP_VOTE, "Map change to {} refused, it cannot be loaded: {}; staying on {}", next,
                              *why, map_path);
            rematch = true;
        }
    }
    reset_match_for_next_map(rematch);
    if (!rematch) return reload_map(next);

    for (auto& [id, p] : game_state.players) {
        reset_match_counters(p, match.rules.per_round_money);
        p.died_this_round = true;
        mirror_player_money_from_authoritative(id);
    }
    match.ready_set.clear();
    quarn::log::info(LOG_MAP_VOTE, "Re-match: reset all player match stats on {}, starting round 1", map_path);
    initialize_new_round_and_spawn_players();
}

// Shared by the rematch, the map reload and the start out of warmup. Team, health and alive state
// are left as they are, so callers have to set those themselves.
void GameServer::reset_match_counters(msg::NetworkPlayer& p, std::uint32_t money) {
    p.score = 0.0f;
    p.money = money;
    p.kills = 0;
    p.deaths = 0;
    p.assists = 0;
    p.flash_assists = 0;
    p.team_flashes = 0;
    p.enemies_flashed = 0;
    p.last_killer_id.reset();
    p.last_kill_type = msg::KillType::Unknown{};
}

void GameServer::reset_match_for_next_map(bool rematch) {
    match.overtime = false;
    match.red_overtime_wins = 0;
    match.blue_overtime_wins = 0;
    match.sides_swapped = false;
    match.red_score = 0;
    match.blue_score = 0;
    match.red_loss_streak = 0;
    match.blue_loss_streak = 0;
    match.last_round_loser.reset();
    match.round_attacker.reset();
    match.unranked_match = false;
    if (match.rules.warmup_secs > 0.0f) {
        match.phase = RoundState::Warmup;
        match.phase_timer = match.rules.warmup_secs;
        match.round_number = 0;
    } else {
        match.phase = RoundState::BuyPhase;
        match.phase_timer = match.rules.buy_secs;
        // A rematch goes on to initialize_new_round_and_spawn_players from round 0, as the start
        // out of warmup does. After a map reload that call is not made, so the first buy phase is
        // numbered 1 here.
        match.round_number = rematch ? 0 : 1;
    }
}

}  // namespace server
