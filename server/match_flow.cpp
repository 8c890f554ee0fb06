// The match's phases, one step per tick: the phase timer, the start of the
// match out of warmup, the live phase of a round and how it ends, what
// follows a round's end, the voiding of a competitive match after a ban, and
// the reaction to every change of the roster.
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "game/time_units.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {

namespace {

constexpr std::string_view LOG_MATCH_FLOW_MATCH_FLOW = "server::match_flow";
constexpr std::string_view LOG_MATCH_FLOW_MODES = "server::modes";
// casual_start_preconditions_met compares with its own literal 2. Raising only this value would
// let a two-player match start and then fall back to warmup at the next roster change.
constexpr std::uint32_t CASUAL_MIN_ON_TEAMS = 2;

namespace msg = game::protocol::messages;
using game::Team;

struct Counts {
    std::uint32_t red = 0;
    std::uint32_t blue = 0;
    std::uint32_t red_alive = 0;
    std::uint32_t blue_alive = 0;
};

// Players on neither team are left out. Adding the is_alive flag adds 0 or 1, so three red players
// of whom one is dead give red 3 and red_alive 2.
Counts count_teams(const game::game_state::GameState& state) {
    Counts c;
    for (const auto& [id, p] : state.players) {
        if (p.team == Team::Red) {
            ++c.red;
            c.red_alive += p.is_alive;
        } else if (p.team == Team::Blue) {
            ++c.blue;
            c.blue_alive += p.is_alive;
        }
    }
    return c;
}

// Written as a negated comparison so that a NaN duration also counts as no warmup, which agrees
// with the test in reset_match_for_next_map.
bool no_warmup(const MatchRules& rules) { return !(rules.warmup_secs > 0.0f); }

}  // namespace

std::pair<std::uint32_t, std::uint32_t> GameServer::count_total_players_per_team(
    const game::game_state::GameState& state) {
    const Counts c = count_teams(state);
    return {c.red, c.blue};
}

// The head count alone is not enough: two players who both joined red give 2 and 0, and the
// countdown does not run.
bool GameServer::casual_start_preconditions_met() const {
    const auto [red, blue] = count_total_players_per_team(game_state);
    return participating_client_count() >= 2 && red >= 1 && blue >= 1;
}

// Returns 0 for a full start, 1 for an agreed short start and 2 for no start yet. With team_size 5
// and everyone ready, 5v5 gives 0, 3v3 gives 1 once all six have consented, and 3v2 gives 2. Only
// the sizes of the ready and consent sets are compared, not their ids, so the sets must not keep
// players who have left; on_roster_changed empties them during warmup.
std::uint8_t GameServer::comp_start_kind() const {
    const std::uint32_t on_teams = participating_client_count();
    if (on_teams == 0 || on_teams != match.ready_set.size()) return 2;
    const auto [red, blue] = count_total_players_per_team(game_state);
    if (red == team_size && blue == team_size) return 0;
    // The upper bound keeps equal teams larger than team_size from passing as a short start.
    if (red == blue && red >= 1 && red < team_size) return on_teams == match.short_start_consents.size() ? 1 : 2;
    return 2;
}

void GameServer::update_match_flow() { update_round_state_and_check_end_conditions(); }

// Works in two passes: the first switch moves the phase timer, the second acts on its new value,
// so a timer that runs out takes effect in the same tick. The phase does not change between the
// two.
void GameServer::update_round_state_and_check_end_conditions() {
    if (match.phase == RoundState::MatchEnd) return;
    const bool casual = match.rules.mode == game::GameMode::Casual;

    switch (match.phase) {
        case RoundState::Warmup:
            // A competitive warmup starts on readiness and not on time, so its timer is held at
            // the full value. A casual one counts down only while both teams have a player, and
            // goes back to the full CASUAL_WARMUP_SECS as soon as that fails.
            if (!casual) match.phase_timer = match.rules.warmup_secs;
            else if (casual_start_preconditions_met()) match.phase_timer -= DT;
            else match.phase_timer = CASUAL_WARMUP_SECS;
            break;
        case RoundState::BuyPhase: {
            // Without a warmup the buy phase is where the server waits for players, so its clock
            // stands still until someone takes part. It also stands still while a map vote is due
            // or open, which keeps a round from starting under the vote.
            const bool nobody = no_warmup(match.rules) && participating_client_count() == 0;
            if (!(nobody || map_vote || pending_map_vote_start)) match.phase_timer -= DT;
            break;
        }
        default: match.phase_timer -= DT; break;
    }

    switch (match.phase) {
        case RoundState::Warmup: {
            // A practice lobby does not leave warmup by this path, and an open vote holds the
            // start back because its result may replace the map.
            if (match.rules.practice_lobby || map_vote) return;
            bool start = false;
            // A server without warmup time can still be in this phase. Then the number of
            // participants alone decides, and neither the timer nor the ready set is asked.
            if (no_warmup(match.rules)) {
                start = participating_client_count() >= match.rules.min_players_to_start;
            } else if (casual) {
                start = casual_start_preconditions_met() && match.phase_timer <= 0.0f;
            } else {
                const std::uint8_t kind = comp_start_kind();
                if (kind == 1) {
                    const auto [red, blue] = count_total_players_per_team(game_state);
                    quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW,
                                     "Comp short-start: {}v{} (team_size {}) \u2014 all {} players consented; match "
                                     "will be UNRANKED",
                                     red, blue, team_size, match.short_start_consents.size());
                }
                start = kind != 2;
            }
            if (!start) return;
            // What warmup counted is not the match's: the scoreboard starts
            // where the match record does, a warmup leaver's kept counts too.
            for (auto& [id, p] : game_state.players) {
                reset_match_counters(p, match.rules.per_round_money);
                p.died_this_round = true;
            }
            reset_stashed_economy(match.rules.per_round_money, true);
            reset_stashed_match_counters();
            // Comes after the resets, so that the first round begins with the fresh money and
            // counters rather than those of warmup.
            initialize_new_round_and_spawn_players();
            return;
        }
        case RoundState::BuyPhase:
            if (match.phase_timer > 0.0f) return;
            match.phase = RoundState::Playing;
            match.phase_timer = match.rules.round_secs;
            // This has to happen at every change to the live phase: update_live_round stops the
            // program if the time runs out while match.round_attacker is unset.
            assign_round_bomb_carrier();
            quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "Round {} started!", match.round_number);
            return;
        case RoundState::Playing: return update_live_round();
        case RoundState::RoundEnd: return update_round_end();
        case RoundState::MatchEnd: break;
    }
    quarn::stop("MatchEnd is handled by the early return at the top of update_round_state_and_check_end_conditions");
}

// The order of the tests decides the outcome: a running blast first, then a missing team, then a
// wiped team, and last the clock. A plain return leaves the round running for the next tick.
void GameServer::update_live_round() {
    // The blast front decides the round itself.
    if (ordnance.active_blast) return;
    const Counts c = count_teams(game_state);
    auto& bomb = ordnance.bomb;

    // An empty team also has nobody alive, so this has to come before the elimination test, or the
    // other side would be given a win over no opponents.
    if (c.red == 0 || c.blue == 0) {
        if (!match.rules.allow_empty_team_rounds) return return_to_warmup_due_to_missing_team(c.red, c.blue);
        // When rounds with an empty team are allowed, the clock ends them without a winner and
        // without changing the score. A planted bomb keeps such a round open past its time.
        if (match.phase_timer <= 0.0f && !bomb.planted) {
            quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "Round {} - Time ran out (waiting for players)", match.round_number);
            match.phase = RoundState::RoundEnd;
            match.phase_timer = match.rules.round_end_secs;
        }
        return;
    }

    if (c.red_alive == 0 || c.blue_alive == 0) {
        quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "Elimination check: red_alive={}, blue_alive={}, red_count={}, blue_count={}",
                         c.red_alive, c.blue_alive, c.red, c.blue);
        for (const auto& [id, p] : game_state.players) {
            quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, " Player {} ({}): is_alive={}, health={}", id,
                             game::player::name(p.team), p.is_alive, p.health);
        }
        // The name bomb is a reference into ordnance, so the assignment resets the server's own
        // state, and the broadcast then tells the clients.
        auto clear_planted_bomb = [&] {
            bomb = msg::BombState{};
            broadcast_bomb_state_reliable();
        };
        if (c.red_alive == 0 && c.blue_alive == 0) {
            if (bomb.planted) {
                if (!bomb.planted_by_team) quarn::stop("bomb planted but planted_by_team unset \u2014 rule broken in plant flow");
                // Copied out before the bomb is cleared, since clearing it also wipes
                // planted_by_team.
                const Team planters = *bomb.planted_by_team;
                quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "Round {} - Mutual wipe with bomb planted by {}, planters win",
                                 match.round_number, game::player::name(planters));
                clear_planted_bomb();
                return finalize_round_win_and_broadcast(planters, msg::RoundEndReason::Elimination, 1);
            }
            quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "Round {} - Both teams eliminated!", match.round_number);
            return apply_round_draw_and_broadcast();
        }
        // Exactly one side is down to zero here, because the case of both was handled above.
        const Team wiped = c.blue_alive == 0 ? Team::Blue : Team::Red;
        const Team survivors = wiped == Team::Blue ? Team::Red : Team::Blue;
        // The wiped team's bomb still ticks: only its defusal or explosion ends the round.
        if (bomb.planted && bomb.planted_by_team == wiped) return;
        // A bomb still planted at this point belongs to the survivors, who have already won, so it
        // is removed before it can go off after the round is decided.
        if (bomb.planted) clear_planted_bomb();
        return finalize_round_win_and_broadcast(survivors, msg::RoundEndReason::Elimination, 1);
    }

    // Once the bomb is down the clock no longer ends the round. The timer goes on falling below
    // zero, so when the bomb is gone with both teams still alive, this test can pass at once.
    if (match.phase_timer > 0.0f || bomb.planted) return;
    if (!match.round_attacker) {
        quarn::stop(
            "round_attacker unset during a live round \u2014 assign_round_bomb_carrier must set it at every round start");
    }
    // Running out of time counts against the attackers, so the win goes to the side that is not
    // round_attacker.
    const Team defenders = *match.round_attacker == Team::Red ? Team::Blue : Team::Red;
    finalize_round_win_and_broadcast(defenders, msg::RoundEndReason::Timeout, 1);
}

// With mr_rounds 12, a team wins on reaching 13, since 12 is not above the limit. Up to round 23
// play simply goes on. After round 24 a 12-12 score leads to overtime, while 12-11, possible
// because a drawn round gives no point, goes to the higher score.
void GameServer::update_round_end() {
    if (match.phase_timer > 0.0f) return;
    if (match.overtime) {
        if (match.red_overtime_wins >= OVERTIME_TARGET) return finalize_match_and_log_winner(Team::Red);
        if (match.blue_overtime_wins >= OVERTIME_TARGET) return finalize_match_and_log_winner(Team::Blue);
        return start_next_round();
    }
    const std::uint32_t mr = match.rules.mr_rounds;
    if (match.red_score > mr) return finalize_match_and_log_winner(Team::Red);
    if (match.blue_score > mr) return finalize_match_and_log_winner(Team::Blue);
    // Doubled in 64 bits, so that a very large mr_rounds cannot wrap round and end the match
    // early.
    if (std::uint64_t{match.round_number} < 2 * std::uint64_t{mr}) return start_next_round();
    if (match.red_score != match.blue_score) {
        return finalize_match_and_log_winner(match.red_score > match.blue_score ? Team::Red : Team::Blue);
    }
    // Overtime has to be entered first, because start_next_round reads match.overtime to decide
    // whether a half-time swap is due.
    enter_overtime_and_reset_economy();
    start_next_round();
}

// Here round_number is still that of the round just finished. With mr_rounds 12 the swap therefore
// falls between rounds 12 and 13, and in overtime it is not made at all. The teams are counted
// again first, since a side may have emptied while the round-end timer ran.
void GameServer::start_next_round() {
    const auto [red, blue] = count_total_players_per_team(game_state);
    if (!match.rules.allow_empty_team_rounds && (red == 0 || blue == 0)) {
        return return_to_warmup_due_to_missing_team(red, blue);
    }
    if (match.overtime || match.round_number != match.rules.mr_rounds) return initialize_new_round_and_spawn_players();
    execute_half_time_swap_and_reset();
}

// The void waits out its delay tick by tick. The entry is taken out before match_open is tested,
// so if the match was closed in the meantime the request is dropped and does not strike the next
// match.
void GameServer::update_pending_match_void() {
    if (!pending_match_void) return;
    pending_match_void->delay -= DT;
    if (pending_match_void->delay > 0.0f) return;
    const PendingMatchVoid entry = std::move(*pending_match_void);
    pending_match_void.reset();
    if (!stats_recorder.match_open) return;
    quarn::log::info(LOG_MATCH_FLOW_MATCH_FLOW, "=== MATCH VOIDED === {} removed mid-match ({}); result voided, no rank change",
                     entry.name, msg::name(entry.reason));
    // Spectator stands for no winner here, and the pair with name and reason tells the clients why
    // the match stopped.
    broadcast_message_with_reliability(ServerMessage::MatchEnded{
        Team::Spectator, match.red_score, match.blue_score, std::make_pair(entry.name, entry.reason)});
    stats_on_match_end(Team::Spectator);
    apply_end_of_match_autobans();
    enter_match_end();
}

// In casual play, too few players send a running match back to warmup. In other modes a change
// during warmup withdraws all readiness and consent, since those were given for another line-up.
// Paths that change nothing return early, so the match state at the end goes out only after a real
// reset.
void GameServer::on_roster_changed() {
    if (match.rules.mode == game::GameMode::Casual) {
        const std::uint32_t on_teams = participating_client_count();
        if (on_teams >= CASUAL_MIN_ON_TEAMS || match.phase == RoundState::Warmup) return;
        quarn::log::info(LOG_MATCH_FLOW_MODES, "Casual: player count dropped below {} (now {}); resetting to Warmup with 0-0 scoreline",
                         CASUAL_MIN_ON_TEAMS, on_teams);
        match.overtime = false;
        match.red_overtime_wins = 0;
        match.blue_overtime_wins = 0;
        match.round_number = 0;
        match.red_score = 0;
        match.blue_score = 0;
        match.red_loss_streak = 0;
        match.blue_loss_streak = 0;
        match.last_round_loser.reset();
        const auto [red, blue] = count_total_players_per_team(game_state);
        return_to_warmup_due_to_missing_team(red, blue);
    } else {
        if (match.phase != RoundState::Warmup) return;
        if (match.ready_set.empty() && match.short_start_consents.empty()) return;
        // The set is emptied before the messages go out, and the loop runs over the local copy, so
        // the member is already empty when the match state is built below.
        const auto ready = std::exchange(match.ready_set, {});
        for (PlayerId id : ready) broadcast_message_with_reliability(ServerMessage::PlayerReady{id, false});
        const auto consents = std::exchange(match.short_start_consents, {});
        for (PlayerId id : consents) broadcast_message_with_reliability(ServerMessage::ShortStartConsent{id, false});
    }
    auto state = build_match_state();
    // The casual branch does not itself empty the ready and consent sets, so both counts are
    // forced to zero in the message.
    state.ready_players = 0;
    state.consent_players = 0;
    broadcast_message_with_reliability(ServerMessage(std::move(state)));
}

}  // namespace server
