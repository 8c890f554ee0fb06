// How rounds, halves and matches are decided and paid: draws, round wins with
// their money, half time, the start of overtime, the match end, the fall back
// to warmup, and the one way money is added. Money and health live in the
// game-state table; the server-player records only mirror them.
#include <algorithm>

#include "foundation/log/log.hpp"
#include "server/game_server.hpp"
#include "server/shared_helpers.hpp"

namespace server {

namespace {

// Closes rounds and matches by changing the shared match state first and then telling the clients,
// with payouts coming last. A won round goes through finalize_round_win_and_broadcast, which pays
// both teams by way of add_money_to_player_and_broadcast. Half time passes straight on to the next
// round's start, while overtime only resets counters and money. finalize_match_and_log_winner ends
// in the MatchEnd phase, after which further draws and wins are ignored. Nothing here checks
// whether a score target has been reached: that decision belongs to the callers.
constexpr std::string_view LOG_ROUND_END = "server::match_flow";
constexpr std::uint32_t ROUND_WIN_MONEY = 3250;
constexpr std::uint32_t LOSS_BONUS_FIRST = 1400;
constexpr std::uint32_t LOSS_BONUS_STEP = 500;
constexpr std::uint32_t LOSS_BONUS_MAX = 3400;
// Limits what awards can raise a balance to; half time and overtime assign their amounts directly.
constexpr std::uint32_t MONEY_CAP = 16000;
constexpr std::uint32_t OVERTIME_MONEY = 10000;

namespace msg = game::protocol::messages;
using game::Team;

// Grows with the streak up to a ceiling: 1 gives 1400, 2 gives 1900, 5 gives 3400, and 6 would
// give 3900 but is held at 3400. A streak of 0 counts as 1, and the 64-bit product keeps a huge
// streak from wrapping round to a small bonus.
std::uint32_t loss_bonus(std::uint32_t streak) {
    const std::uint64_t raised = std::max<std::uint32_t>(streak, 1) - 1;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(LOSS_BONUS_FIRST + LOSS_BONUS_STEP * raised, LOSS_BONUS_MAX));
}

// Tests the room left before adding, since an unsigned sum would wrap silently. With `by` at 1, a
// counter of 4294967295 stops the program.
std::uint32_t raised(std::uint32_t counter, std::uint32_t by) {
    if (counter > ~std::uint32_t{0} - by) quarn::stop(fmt::format("match counter overflow: {} + {}", counter, by));
    return counter + by;
}

std::string_view shouted(Team team) {
    switch (team) {
        case Team::Red: return "RED";
        case Team::Blue: return "BLUE";
        case Team::Spectator: break;
    }
    return "SPEC";
}

}  // namespace

// Leaves loss streaks, overtime wins and last_round_loser alone as well, so the next loss bonus
// carries on from the last decided round. Having no winner is an empty optional for the stats but
// Team::Spectator in the message.
void GameServer::apply_round_draw_and_broadcast() {
    if (match.phase == RoundState::MatchEnd) return;
    quarn::log::info(LOG_ROUND_END, "{} round {} - Round drawn, no payouts. Score unchanged: {} - {}",
                     match.overtime ? "OT" : "Regulation", match.round_number, match.red_score, match.blue_score);
    match.phase = RoundState::RoundEnd;
    match.phase_timer = match.rules.round_end_secs;
    stats_on_round_end(std::nullopt);
    broadcast_message_with_reliability(ServerMessage::RoundEnded{game::Tick{game_state.tick}, Team::Spectator,
                                                                 msg::RoundEndReason::Draw, match.red_score,
                                                                 match.blue_score});
}

void GameServer::finalize_round_win_and_broadcast(Team winner, msg::RoundEndReason reason, std::uint32_t points) {
    if (winner != Team::Red && winner != Team::Blue) {
        quarn::stop(fmt::format("finalize_round_win_and_broadcast needs Red or Blue, got {}", game::player::name(winner)));
    }
    // The final result stands: no round of a decided match is scored or paid.
    if (match.phase == RoundState::MatchEnd) return;
    const Team loser = winner == Team::Red ? Team::Blue : Team::Red;
    // Membership is fixed here, before the stats, the broadcast and the payouts run. Spectators
    // land in neither list and get no money.
    std::vector<PlayerId> winners;
    std::vector<PlayerId> losers;
    for (const auto& [id, p] : game_state.players) {
        if (p.team == winner) winners.push_back(id);
        else if (p.team == loser) losers.push_back(id);
    }

    const bool red_won = winner == Team::Red;
    // References into match, so the writes below change the real counters and the later reads see
    // the new values.
    std::uint32_t& score = red_won ? match.red_score : match.blue_score;
    std::uint32_t& winner_streak = red_won ? match.red_loss_streak : match.blue_loss_streak;
    std::uint32_t& loser_streak = red_won ? match.blue_loss_streak : match.red_loss_streak;
    score = raised(score, points);
    winner_streak = 0;
    // Raised before the bonus is worked out further down, so a first loss counts as streak 1 and
    // pays 1400.
    loser_streak = raised(loser_streak, 1);
    match.last_round_loser = loser;
    // Every round win is one overtime win, whatever its points.
    if (match.overtime) {
        std::uint32_t& ot = red_won ? match.red_overtime_wins : match.blue_overtime_wins;
        ot = raised(ot, 1);
    }

    std::string line = fmt::format("{} wins round {}! Score: {} - {}", shouted(winner), match.round_number,
                                   match.red_score, match.blue_score);
    if (match.overtime) line += fmt::format(" [OT {}-{}]", match.red_overtime_wins, match.blue_overtime_wins);
    quarn::log::info(LOG_ROUND_END, "{}", line);

    match.phase = RoundState::RoundEnd;
    match.phase_timer = match.rules.round_end_secs;
    stats_on_round_end(winner);
    broadcast_message_with_reliability(ServerMessage::RoundEnded{game::Tick{game_state.tick}, winner, reason,
                                                                 match.red_score, match.blue_score});

    for (PlayerId id : winners) add_money_to_player_and_broadcast(id, ROUND_WIN_MONEY, msg::MoneyReason::RoundWin);
    // One bonus for the whole losing team, taken from the team's streak and not from any player's
    // own record.
    const std::uint32_t bonus = loss_bonus(loser_streak);
    for (PlayerId id : losers) add_money_to_player_and_broadcast(id, bonus, msg::MoneyReason::RoundLoss);
}

// Keeps scores and the round counter, but clears both loss streaks so that the bonus ladder starts
// again at its first step.
void GameServer::execute_half_time_swap_and_reset() {
    quarn::log::info(LOG_ROUND_END,
                     "=== HALF TIME === Score: Red {} - Blue {}. Flipping sides (team colours unchanged).",
                     match.red_score, match.blue_score);
    match.sides_swapped = !match.sides_swapped;
    match.red_loss_streak = 0;
    match.blue_loss_streak = 0;
    // The round start copies the money into the inventories and announces them.
    for (auto& [id, p] : game_state.players) {
        // Marks survivors as dead too. The round start reads this flag to decide who keeps
        // weapons, so everyone begins the half with just the pistol and knife.
        p.died_this_round = true;
        p.money = match.rules.per_round_money;
    }
    reset_stashed_economy(match.rules.per_round_money, true);
    broadcast_message_with_reliability(ServerMessage::HalfTime{match.sides_swapped});
    // Must come last: it reads the flags and money set above, and it moves the match on to the buy
    // phase.
    initialize_new_round_and_spawn_players();
}

// Scores and the round counter carry on from regulation; only the overtime wins start from zero.
// No round is started here.
void GameServer::enter_overtime_and_reset_economy() {
    quarn::log::info(LOG_ROUND_END,
                     "=== OVERTIME === Regulation ended {} - {}. First to {} OT wins takes the match.", match.red_score,
                     match.blue_score, OVERTIME_TARGET);
    match.overtime = true;
    match.red_overtime_wins = 0;
    match.blue_overtime_wins = 0;
    match.red_loss_streak = 0;
    match.blue_loss_streak = 0;
    // The ids are copied first so that the table is not being iterated while updates go out, and
    // each player is looked up again in case the entry is gone.
    std::vector<PlayerId> ids;
    for (const auto& [id, p] : game_state.players) ids.push_back(id);
    for (PlayerId id : ids) {
        auto* p = game_state.get_player(id);
        if (!p) continue;
        // Signed 64-bit arithmetic, because the change can be negative: a player holding 16000
        // drops to 10000 with a delta of -6000, where unsigned subtraction would wrap.
        const auto delta = static_cast<std::int32_t>(static_cast<std::int64_t>(OVERTIME_MONEY) - p->money);
        p->money = OVERTIME_MONEY;
        broadcast_money_update(id, OVERTIME_MONEY, delta, msg::MoneyReason::OvertimeStart);
        mirror_player_money_from_authoritative(id);
    }
    reset_stashed_economy(OVERTIME_MONEY, false);
    broadcast_message_with_reliability(ServerMessage::OvertimeStarted{OVERTIME_MONEY});
}

// The result is sent and the stats and autobans are handled while the match still has its earlier
// phase; enter_match_end changes it last.
void GameServer::finalize_match_and_log_winner(Team winner) {
    quarn::log::info(LOG_ROUND_END, "=== MATCH OVER === {} wins! Final: {} - {}", shouted(winner), match.red_score,
                     match.blue_score);
    broadcast_message_with_reliability(
        ServerMessage::MatchEnded{winner, match.red_score, match.blue_score, std::nullopt});
    stats_on_match_end(winner);
    apply_end_of_match_autobans();
    enter_match_end();
}

void GameServer::enter_match_end() {
    match.phase = RoundState::MatchEnd;
    pending_map_vote_start = MAP_VOTE_DELAY_SECS;
    // Read before the resets below wipe it. Clients get a bomb update only if a bomb was planted
    // or a plant or defuse was under way.
    const bool bomb_shown = ordnance.bomb.planted || ordnance.plant_lock || ordnance.defuse_lock;
    ordnance.bomb = msg::BombState{};
    ordnance.plant_lock.reset();
    ordnance.defuse_lock.reset();
    ordnance.active_blast.reset();
    clear_round_ordnance();
    if (bomb_shown) broadcast_bomb_state_reliable();
}

// Touches neither money nor loss streaks, so these survive the return to warmup together with the
// score.
void GameServer::return_to_warmup_due_to_missing_team(std::uint32_t red, std::uint32_t blue) {
    quarn::log::info(LOG_ROUND_END,
                     "Returning to Warmup: red={} blue={} (need both teams; round {} preserved, score {}-{})", red, blue,
                     match.round_number, match.red_score, match.blue_score);
    match.phase = RoundState::Warmup;
    match.phase_timer = match.rules.mode == game::GameMode::Casual ? CASUAL_WARMUP_SECS : match.rules.warmup_secs;
    // Earlier ready marks do not count towards leaving this warmup.
    match.ready_set.clear();
    ordnance.bomb = msg::BombState{};
    ordnance.plant_lock.reset();
    ordnance.defuse_lock.reset();
    // A blast still spreading would decide a round of the warmup.
    ordnance.active_blast.reset();
}

void GameServer::add_money_to_player_and_broadcast(PlayerId player, std::uint32_t amount, msg::MoneyReason reason) {
    if (auto* p = game_state.get_player(player)) {
        const std::uint32_t old = p->money;
        // Summed in 64 bits so that the comparison with the cap cannot wrap. 15000 plus 3250 gives
        // 18250, stored as 16000 with a delta of 1000; a balance of 20000 stays put with a delta
        // of 0. The log line shows the full award, not the part that fitted.
        const auto sum = std::uint64_t{old} + amount;
        // Money above the cap (set by other means) is never taken away here.
        const std::uint32_t now = sum > MONEY_CAP ? std::max(old, MONEY_CAP) : static_cast<std::uint32_t>(sum);
        p->money = now;
        quarn::log::info(LOG_ROUND_END, "Player {} awarded ${} for {} (now ${})", player, amount, msg::name(reason),
                         now);
        broadcast_money_update(player, now,
                               static_cast<std::int32_t>(static_cast<std::int64_t>(now) - std::int64_t{old}), reason);
    }
    mirror_player_money_from_authoritative(player);
}

// Copies one way, from the table to the inventory, and does nothing when either record is missing.
// Code that changes a player's money in the table has to call this afterwards, or the inventory
// keeps the old amount.
void GameServer::mirror_player_money_from_authoritative(PlayerId player) {
    const auto* p = game_state.get_player(player);
    auto sp = server_players.find(player);
    if (p && sp != server_players.end()) sp->second.inventory.money = p->money;
}

// Health and the alive flag are copied together so that the two records cannot disagree about one
// while sharing the other.
void GameServer::mirror_player_health_from_authoritative(PlayerId player) {
    const auto* p = game_state.get_player(player);
    auto sp = server_players.find(player);
    if (!p || sp == server_players.end()) return;
    sp->second.state.health = game::Hp(p->health);
    sp->second.state.is_alive = p->is_alive;
}

}  // namespace server
