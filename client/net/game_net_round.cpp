// The round and match flow: phase and counters, the round start with its
// bonus message and presentation reset, the round end with its summary and
// MVP, half time, overtime and the match end.
#include <fmt/core.h>

#include <algorithm>

#include "client/core/game_struct.hpp"
#include "client/net/ban_sentence.hpp"
#include "client/test_input/test_events.hpp"
#include "foundation/log/log.hpp"

namespace client::game_struct {

namespace {
// Drives the client through rounds and matches from server messages. A round start stores
// everyone's statistics and clears what is left of the last round; the round end subtracts those
// stored values to find the MVP and writes the summary. The periodic match state overwrites phase,
// scores and counters, and also closes the match recap. Half time, overtime and match end reset
// the wallet and the loss streak, so the state one message leaves behind is what the next one
// builds on.
constexpr std::string_view ROUND = "client::game_net_round";
constexpr std::string_view MATCH = "client::game_net_match";
// Used at half time and match end when the config sets no starting_money.
constexpr std::uint32_t kStartingMoney = 800;
// Overtime rounds a team must win to take the match.
constexpr std::uint32_t kOvertimeWinTarget = 2;

using messages::ServerMessage;

std::string_view bonus_label(MoneyReason reason) {
    switch (reason) {
        case MoneyReason::KillReward: return "Kill Reward";
        case MoneyReason::RoundWin: return "Round Win Bonus";
        case MoneyReason::RoundLoss: return "Round Loss Bonus";
        case MoneyReason::BombPlant: return "Bomb Plant Bonus";
        case MoneyReason::BombDefuse: return "Bomb Defuse Bonus";
        case MoneyReason::OvertimeStart: return "Overtime Reset";
        case MoneyReason::Admin: return "Admin Adjustment";
        // These reasons have no text for the bonus message; handle_round_started skips Backfill
        // before it asks for a label.
        case MoneyReason::Backfill:
        case MoneyReason::Purchase:
        case MoneyReason::Refund: return "";
    }
    // Reached only by a value outside the listed cases; without it the function would end without
    // returning anything.
    return "";
}

// Unsigned subtraction would wrap, so a count that went down gives 0: now 2 and before 5 yields 0,
// not a number near four billion.
std::uint32_t gain(std::uint32_t now, std::uint32_t before) { return now > before ? now - before : 0; }

// Only 1 is singular: "1 kill", but "0 kills" and "2 kills".
std::string count_text(std::uint32_t n, std::string_view word) {
    return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

}  // namespace

void Game::handle_match_state(const messages::MatchState& m) {
    switch (m.round_state) {
        case messages::RoundState::Warmup: game_phase = GamePhase::Warmup; break;
        case messages::RoundState::BuyPhase: game_phase = GamePhase::BuyPhase; break;
        case messages::RoundState::Playing: game_phase = GamePhase::Playing; break;
        // The client has no separate phase for the end of a match; recap and summary flags tell
        // the two apart.
        case messages::RoundState::RoundEnd:
        case messages::RoundState::MatchEnd: game_phase = GamePhase::RoundEnd; break;
    }
    // Must be worked out before round_number is overwritten two lines down. With 4 stored, a state
    // carrying 5 is a change; once handle_round_started has stored 5, the same state is not. Round
    // 0 never counts as a change.
    const bool round_changed = m.round_number != 0 && m.round_number != round_number;
    phase_timer = m.phase_time_left;
    round_number = m.round_number;
    red_score = m.red_score;
    blue_score = m.blue_score;
    ready_players = m.ready_players;
    short_consent_players = m.consent_players;
    total_players = m.total_players;
    team_size = m.team_size;
    sides_swapped = m.sides_swapped;
    round_attacker_team = m.round_attacker_team;
    mode = m.mode;
    is_overtime = m.is_overtime;
    mr_rounds = m.mr_rounds;
    ot_red_wins = m.ot_red_wins;
    ot_blue_wins = m.ot_blue_wins;
    unranked_match = m.unranked_match;
    // A recap stays up through the end phase and goes when warmup returns or a new round number
    // appears, even if its timer has time left.
    if (game_phase == GamePhase::Warmup || round_changed) {
        match_recap_active = false;
        match_recap_timer = 0.0f;
    }
    if (round_changed && test_player) record_event(*test_player, test_event::RoundStarted{round_number});
}

void Game::handle_round_started(const ServerMessage::RoundStarted& m) {
    // 1
    quarn::log::info(ROUND, "Round {} starting!", m.round_number);
    round_number = m.round_number;
    game_phase = GamePhase::BuyPhase;
    // 2: the statistics every round-end difference is taken from. A match's
    // first round counts from zero: its start cleared warmup's counts, and
    // the snapshot that shows it comes after this message.
    round_start_stats.clear();
    // In round 1 the zero snapshots replace whatever kills warmup left in the live counters. In
    // later rounds the live values are the baseline: 7 kills now and 9 at the end make 2 for the
    // round.
    const bool match_start = m.round_number == 1;
    for (const auto& [id, p] : remote_players)
        round_start_stats[id] = match_start ? RoundStatSnapshot{} : RoundStatSnapshot{p.kills, p.assists, p.deaths, p.score};
    // The local player's counts live in the my_ fields, so they are added separately under the own
    // id. handle_round_ended looks them up the same way.
    if (my_player_id)
        round_start_stats[*my_player_id] =
            match_start ? RoundStatSnapshot{} : RoundStatSnapshot{my_kills, my_assists, my_deaths, my_score};
    // 3
    match_recap_active = false;
    match_recap_timer = 0.0f;
    // Taken from the same message as the spawns, whose interp_tracks are erased further down.
    remote_interp_floor_tick = m.tick.value;
    // 4: the bonuses earned last round.
    if (!pending_bonuses.empty()) {
        std::string text;
        std::int64_t total = 0;
        for (const auto& [reason, amount] : pending_bonuses) {
            // Backfill money is left out of both the lines and the total.
            if (reason == MoneyReason::Backfill) continue;
            text += fmt::format("{}: +${}\n", bonus_label(reason), amount);
            total += amount;
        }
        // A lone bonus needs no sum. Kill Reward 300 and Round Win Bonus 3250 give two lines and
        // then "Total: +$3550".
        if (pending_bonuses.size() > 1) text += fmt::format("Total: +${}", total);
        round_bonus_message = std::move(text);
        round_bonus_timer = 8.0f;
        // Emptied once shown, so the next round start announces only what was earned after this
        // point.
        pending_bonuses.clear();
    }
    // 5
    round_summary_visible = false;
    // The rows that handle_match_stats stored last until here.
    match_stat_rows.clear();
    // 6: nothing of the last round stays on screen or in the queues.
    pending_clear_round_visuals = true;
    pending_clear_ragdolls = true;
    current_weapon_sound.reset();
    pending_weapon_sound.reset();
    pending_muzzle_flash.reset();
    pending_tracers.clear();
    pending_delayed_2d_sounds.clear();
    pending_remote_player_sounds.clear();
    pending_remote_shots.clear();
    bot_recent_sounds.clear();
    scheduled_audio = ScheduledAudio{};
    pending_impact_particles.clear();
    pending_knife_wall_hits.clear();
    pending_blood_vfx.clear();
    pending_server_detonations.clear();
    pending_grenade_sounds.clear();
    pending_grenade_bounces.clear();
    pending_ground_gun_impacts.clear();
    pending_bystander_flesh_impact.clear();
    // 7
    if (test_player) {
        record_event(*test_player, test_event::RoundStarted{m.round_number});
        // The brain object stays and is reset in place, so fields such as map_vote_cast_this_match
        // are governed by what reset_for_new_life does.
        if (test_player->bot_brain) test_player->bot_brain->reset_for_new_life();
    }
    // 8: everyone at their spawn.
    for (const auto& [id, position, yaw] : m.spawns) {
        // Track and animation state go for each spawned id, so movement is not blended from where
        // the player stood last round to the new spawn. Ids absent from m.spawns keep theirs.
        interp_tracks.erase(id);
        remote_anim_states.erase(id);
        // Position and yaw are applied to the local player only; for remote players this loop just
        // drops the old state.
        if (my_player_id && id == *my_player_id) {
            local_respawn_reset(position, yaw);
            quarn::log::info(ROUND, "Respawned at [{}, {}, {}] yaw={:.2f}", position.x, position.y, position.z, yaw);
        }
    }
    // 9
    if (!observer) {
        // A player who was watching someone else gets their own view back, while an observer keeps
        // the view they chose.
        spectator_mode = SpectatorMode::None;
        spectated_player_id.reset();
    }
}

void Game::handle_round_ended(const ServerMessage::RoundEnded& m) {
    // 1, 2
    game_phase = GamePhase::RoundEnd;
    red_score = m.red_score;
    blue_score = m.blue_score;
    // The tick only moves forward: with 900 stored, a message from tick 880 leaves 900.
    last_bomb_state_tick = std::max(last_bomb_state_tick, m.tick.value);
    // A planted bomb and a dropped one are both cleared, so neither outlives the round.
    if (bomb_state.planted || dropped_bomb_pose) {
        bomb_state = BombState{};
        dropped_bomb_pose.reset();
    }
    // 3
    if (test_player) {
        record_event(*test_player, test_event::RoundEnded{std::string(game::player::name(m.winner)),
                                                        std::string(messages::name(m.reason)), m.red_score,
                                                        m.blue_score});
        // Spectator as winner means a draw, and an observer's local_team is Spectator too; without
        // the second test a draw would count as a win for an observer.
        if (m.winner == local_team && m.winner != Team::Spectator) {
            test_player->rounds_won += 1;
            fmt::print("[TICK:{}] Round won! (Total: {})\n", test_player->current_tick, test_player->rounds_won);
        }
    }
    // 4
    const bool playing = local_team != Team::Spectator;
    if (playing) {
        // A win ends the loss streak, a loss extends it, and a draw matches neither branch and
        // leaves it as it was.
        if (m.winner == local_team) {
            consecutive_losses = 0;
            quarn::log::info(ROUND, "Round won! (money update will arrive from server)");
        } else if (m.winner != Team::Spectator) {
            // Stops at the largest value, because wrapping to 0 would look like a fresh win.
            consecutive_losses = consecutive_losses == UINT32_MAX ? UINT32_MAX : consecutive_losses + 1;
            quarn::log::info(ROUND, "Round lost. (money update will arrive from server)");
        }
    } else {
        quarn::log::info(ROUND, "Round over: {} wins (observing)", game::player::name(m.winner));
    }
    // 5: the best score gain of the round; the local player wins a tie.
    const auto snapshot_of = [&](PlayerId id) {
        // A player with no snapshot, such as one who joined during the round, is measured from
        // zero, so all their current counts fall to this round.
        const auto it = round_start_stats.find(id);
        return it == round_start_stats.end() ? RoundStatSnapshot{} : it->second;
    };
    const RoundStatSnapshot mine = my_player_id ? snapshot_of(*my_player_id) : RoundStatSnapshot{};
    // The search starts with the local player as MVP, and each remote player has to beat the best
    // so far.
    std::string mvp_name = config.player_name;
    std::uint32_t mvp_kills = gain(my_kills, mine.kills);
    std::uint32_t mvp_assists = gain(my_assists, mine.assists);
    std::uint32_t mvp_deaths = gain(my_deaths, mine.deaths);
    // Score is a float and is subtracted directly, so unlike the counts it may be negative, and a
    // remote player with a gain of 0 then beats it.
    float best = my_score - mine.score;
    for (const auto& [id, p] : remote_players) {
        const RoundStatSnapshot before = snapshot_of(id);
        const float score_gain = p.score - before.score;
        // Strictly greater, so among equal remote players the first one visited stays. Gains of 2
        // for the local player, then 3.5 and 3.5, give the first of the two remote players.
        if (score_gain > best) {
            best = score_gain;
            mvp_name = p.name;
            // Name and counts are replaced together with best, so the summary line describes a
            // single player.
            mvp_kills = gain(p.kills, before.kills);
            mvp_assists = gain(p.assists, before.assists);
            mvp_deaths = gain(p.deaths, before.deaths);
        }
    }
    // 6, 7: a timeout without a winner reads as a draw.
    const bool draw = m.winner == Team::Spectator;
    std::string_view reason_line;
    // The same reason can read two ways: Elimination with a winner gives "Team eliminated", and
    // without one "Both teams eliminated".
    switch (m.reason) {
        case messages::RoundEndReason::BombExploded: reason_line = "Bomb detonated"; break;
        case messages::RoundEndReason::BombDefused: reason_line = "Bomb defused"; break;
        case messages::RoundEndReason::Timeout: reason_line = draw ? "Round draw" : "Time expired"; break;
        case messages::RoundEndReason::Draw: reason_line = "Round draw"; break;
        case messages::RoundEndReason::Elimination:
            reason_line = draw ? "Both teams eliminated" : "Team eliminated";
            break;
    }
    std::string_view headline;
    // The draw is tested first so that players and observers alike see DRAW. After that a player
    // gets a personal result, and an observer gets the winning team's name.
    if (draw) headline = "DRAW";
    else if (playing) headline = m.winner == local_team ? "YOU WIN" : "YOU LOSE";
    else headline = m.winner == Team::Red ? "RED TEAM WINS" : "BLUE TEAM WINS";
    // 8, 9
    round_summary_message = fmt::format("{}\n{}\n\n★ MVP  {}\n{} · {} · {}", headline, reason_line, mvp_name,
                                        count_text(mvp_kills, "kill"), count_text(mvp_assists, "assist"),
                                        count_text(mvp_deaths, "death"));
    // Stays set until handle_round_started hides the summary.
    round_summary_visible = true;
}

void Game::handle_half_time(bool swapped) {
    quarn::log::info(MATCH, "=== HALF TIME === Sides swap (colour unchanged). sides_swapped={}", swapped);
    // handle_match_state writes the same flag, so a later state message confirms or corrects it.
    sides_swapped = swapped;
    halftime_announce_timer = 3.0f;
    // Set locally without waiting for a money update from the server.
    player.weapons.money = config.starting_money.value_or(kStartingMoney);
    consecutive_losses = 0;
    // The half's reset takes last round's bonuses away: none is announced.
    pending_bonuses.clear();
    if (test_player) record_event(*test_player, test_event::SidesSwapped{swapped});
}

void Game::handle_overtime_started(std::uint32_t wallet) {
    quarn::log::info(MATCH,
                     "=== OVERTIME === First to {} OT round wins takes the match. All wallets reset to ${}.",
                     kOvertimeWinTarget, wallet);
    is_overtime = true;
    // Overtime wins start from zero here and are then overwritten by the counts in each match
    // state.
    ot_red_wins = 0;
    ot_blue_wins = 0;
    overtime_announce_timer = 3.0f;
    // The amount comes from the server's message, not from the config as at half time.
    // pending_bonuses is left alone here, so its entries are still announced at the next round
    // start.
    player.weapons.money = wallet;
    consecutive_losses = 0;
}

void Game::handle_match_ended(const ServerMessage::MatchEnded& m) {
    if (local_team != Team::Spectator) {
        quarn::log::info(MATCH, "{}{} - {}", m.winner == local_team ? "=== MATCH WON! === Final: " : "=== MATCH LOST === Final: ",
                         m.red_score, m.blue_score);
    } else {
        quarn::log::info(MATCH, "=== MATCH OVER === {} wins. Final: {} - {}", game::player::name(m.winner), m.red_score,
                         m.blue_score);
    }
    if (test_player)
        record_event(*test_player,
                     test_event::MatchEnded{std::string(game::player::name(m.winner)), m.red_score, m.blue_score});
    // The final scores and winner are copied into recap fields of their own, so the recap does not
    // change when the live scores do.
    match_recap_active = true;
    match_recap_timer = 20.0f;
    recap_final_red = m.red_score;
    recap_final_blue = m.blue_score;
    recap_winner = m.winner;
    // Cleared first, so a match that ended normally does not show the void sentence of an earlier
    // one. voided_by holds the name and the reason, in the order ban_sentence takes them.
    recap_void_message.reset();
    if (m.voided_by) recap_void_message = ban_sentence(m.voided_by->first, m.voided_by->second);
    // Wallet and streak go back to their starting values, so nothing carries over into the next
    // match.
    player.weapons.money = config.starting_money.value_or(kStartingMoney);
    consecutive_losses = 0;
}

// Replaces the whole table, so a repeated message does not add rows twice.
void Game::handle_match_stats(std::vector<MatchStatLine> lines) { match_stat_rows = std::move(lines); }

}  // namespace client::game_struct
