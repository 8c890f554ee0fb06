/*
 * Checks what happens to money, scores, loss streaks and phase when a round is won or drawn, when
 * overtime or half-time begins, and when the match falls back to warmup. The cases put the match
 * into a chosen state, call the server's step directly and compare the match fields with the
 * messages players got. Money is held both in the game state and in the server's inventory, so the
 * helpers set the two together and tests look at both.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "server/tests/support/match_fixture.hpp"

namespace round_end_test {

using game::Team;
using game::protocol::messages::MoneyReason;
using game::protocol::messages::RoundEndReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;

class NetRoundEnd : public server_test_support::MatchTest {
protected:
    void SetUp() override {
        MatchTest::SetUp();
        gs().match.phase = RoundState::Playing;
        gs().match.round_number = 3;
    }
    // The mirror copies what the first line wrote, so the order matters. The player has to have
    // joined already.
    void set_money(PlayerId id, std::uint32_t money) {
        gs().game_state.get_player(id)->money = money;
        gs().mirror_player_money_from_authoritative(id);
    }
    std::uint32_t inventory_money(PlayerId id) { return gs().server_players.at(id).inventory.money; }
};

TEST_F(NetRoundEnd, TheLossBonusGrowsWithTheRaisedStreakUpTo3400) {
    // The streak is raised first and then paid: 1400 plus 500 for each loss after the first. A
    // streak of 2 becomes 3 and pays 1400 + 2 * 500 = 2400. A streak of 6 becomes 7 and would pay
    // 4400, but the bonus stops at 3400, which the fifth loss reaches.
    const struct {
        std::uint32_t streak_before;
        std::int32_t bonus;
    } cases[] = {{0, 1400}, {1, 1900}, {2, 2400}, {4, 3400}, {6, 3400}};
    join(Team::Red);
    const PlayerId blue = join(Team::Blue);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.streak_before);
        // Starting from 0 makes the new total equal the bonus, and dropping old messages leaves
        // exactly one update to compare.
        set_money(blue, 0);
        forget_received();
        gs().match.blue_loss_streak = k.streak_before;
        gs().finalize_round_win_and_broadcast(Team::Red, RoundEndReason::Elimination, 1);
        EXPECT_EQ(gs().match.blue_loss_streak, k.streak_before + 1);
        EXPECT_EQ(gs().match.red_loss_streak, 0u);
        const auto updates = got_of<ServerMessage::MoneyUpdate>(blue);
        ASSERT_EQ(updates.size(), 1u);
        EXPECT_EQ(updates[0], (ServerMessage::MoneyUpdate{blue, std::uint32_t(k.bonus), k.bonus, MoneyReason::RoundLoss}));
        EXPECT_EQ(inventory_money(blue), std::uint32_t(k.bonus));
    }
    // A Blue win ends the streak: the next loss pays the first step again.
    gs().finalize_round_win_and_broadcast(Team::Blue, RoundEndReason::Timeout, 1);
    set_money(blue, 0);
    gs().finalize_round_win_and_broadcast(Team::Red, RoundEndReason::Elimination, 1);
    EXPECT_EQ(gs().game_state.get_player(blue)->money, 1400u);
    EXPECT_EQ(gs().match.last_round_loser, Team::Blue);
}

TEST_F(NetRoundEnd, RoundMoneyStopsAt16000AndEveryoneStillHearsOfIt) {
    const PlayerId winner = join(Team::Red);
    const PlayerId dead_winner = join(Team::Red);
    const PlayerId rich_loser = join(Team::Blue);
    const PlayerId spectator = join(Team::Red);
    gs().game_state.get_player(spectator)->team = Team::Spectator;
    // Killed before the amounts are set, so nothing that happens on death can alter them. A dead
    // winner is paid like a living one.
    kill(dead_winner);
    set_money(winner, 15000);
    set_money(dead_winner, 100);
    set_money(rich_loser, 16000);
    set_money(spectator, 500);
    quarn::log::Capture capture;
    gs().finalize_round_win_and_broadcast(Team::Red, RoundEndReason::Elimination, 1);

    const auto updates = got_of<ServerMessage::MoneyUpdate>(winner);
    // The third field is what was really added, not the award: 15000 + 3250 would be 18250, so the
    // winner stops at 16000 and gains 1000. The loser's update is not in the list, as it goes to
    // the other team.
    const std::vector<ServerMessage::MoneyUpdate> expected = {
        {winner, 16000, 1000, MoneyReason::RoundWin},
        {dead_winner, 3350, 3250, MoneyReason::RoundWin},
    };
    EXPECT_EQ(updates, expected);
    EXPECT_EQ(got_of<ServerMessage::MoneyUpdate>(rich_loser),
              (std::vector<ServerMessage::MoneyUpdate>{{rich_loser, 16000, 0, MoneyReason::RoundLoss}}));
    // The log names the full award of 3250 even though only 1000 was added.
    EXPECT_TRUE(capture.contains(fmt::format("Player {} awarded $3250 for RoundWin (now $16000)", winner)));
    EXPECT_EQ(inventory_money(winner), 16000u);
    EXPECT_EQ(gs().game_state.get_player(spectator)->money, 500u);

    const auto ended = got_of<ServerMessage::RoundEnded>(winner);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].winner, Team::Red);
    EXPECT_EQ(ended[0].red_score, 1u);
    EXPECT_EQ(gs().match.phase, RoundState::RoundEnd);
    EXPECT_EQ(gs().match.phase_timer, gs().match.rules.round_end_secs);
}

TEST_F(NetRoundEnd, DrawnRoundPaysNothingAndChangesNoScoreOrStreak) {
    const PlayerId red = join(Team::Red);
    join(Team::Blue);
    // Values other than 0, so that a reset would show as well as an increase.
    gs().match.red_score = 2;
    gs().match.blue_loss_streak = 3;
    quarn::log::Capture capture;
    gs().apply_round_draw_and_broadcast();
    EXPECT_TRUE(capture.contains("Regulation round 3 - Round drawn, no payouts. Score unchanged: 2 - 0"));
    EXPECT_EQ(gs().match.red_score, 2u);
    EXPECT_EQ(gs().match.blue_loss_streak, 3u);
    EXPECT_EQ(gs().match.phase, RoundState::RoundEnd);
    EXPECT_TRUE(got_of<ServerMessage::MoneyUpdate>(red).empty());
    const auto ended = got_of<ServerMessage::RoundEnded>(red);
    ASSERT_EQ(ended.size(), 1u);
    // Spectator in the winner field stands for no winner.
    EXPECT_EQ(ended[0].winner, Team::Spectator);
    EXPECT_EQ(ended[0].reason, RoundEndReason::Draw);
}

TEST_F(NetRoundEnd, OvertimeSetsEveryonesMoneyTo10000) {
    const PlayerId rich = join(Team::Red);
    const PlayerId poor = join(Team::Blue);
    set_money(rich, 16000);
    set_money(poor, 300);
    gs().match.red_loss_streak = 4;
    // Money is set to 10000 rather than added, so the change can be negative: 16000 loses 6000 and
    // 300 gains 9700.
    gs().enter_overtime_and_reset_economy();
    EXPECT_TRUE(gs().match.overtime);
    EXPECT_EQ(gs().match.red_loss_streak, 0u);
    EXPECT_EQ(got_of<ServerMessage::MoneyUpdate>(rich),
              (std::vector<ServerMessage::MoneyUpdate>{{rich, 10000, -6000, MoneyReason::OvertimeStart}}));
    EXPECT_EQ(got_of<ServerMessage::MoneyUpdate>(poor),
              (std::vector<ServerMessage::MoneyUpdate>{{poor, 10000, 9700, MoneyReason::OvertimeStart}}));
    EXPECT_EQ(inventory_money(rich), 10000u);
    EXPECT_EQ(got_of<ServerMessage::OvertimeStarted>(rich), (std::vector<ServerMessage::OvertimeStarted>{{10000}}));
}

TEST_F(NetRoundEnd, HalfTimeResetsMoneyWithoutMoneyUpdatesAndRestartsLoadouts) {
    const PlayerId red = join(Team::Red);
    join(Team::Blue);
    set_money(red, 9000);
    // A weapon beyond the starting loadout, so that its loss at half-time can be seen.
    gs().server_players.at(red).inventory.primary = game::weapon::Weapon(game::weapon::WeaponType::Rifle);
    gs().match.round_number = 2;
    gs().match.blue_loss_streak = 2;
    gs().execute_half_time_swap_and_reset();

    EXPECT_TRUE(gs().match.sides_swapped);
    EXPECT_EQ(gs().match.blue_loss_streak, 0u);
    // Half-time moves on to the next round itself, from 2 to 3.
    EXPECT_EQ(gs().match.round_number, 3u);
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
    EXPECT_EQ(gs().game_state.get_player(red)->money, 800u);
    // The client learns the new amount from the inventory update checked below, so no money update
    // may come with it.
    EXPECT_TRUE(got_of<ServerMessage::MoneyUpdate>(red).empty());
    EXPECT_EQ(got_of<ServerMessage::HalfTime>(red), (std::vector<ServerMessage::HalfTime>{{true}}));
    const auto& inv = gs().server_players.at(red).inventory;
    EXPECT_EQ(inv.money, 800u);
    EXPECT_FALSE(inv.primary.has_value());
    const auto inventories = got_of<ServerMessage::InventoryUpdate>(red);
    ASSERT_FALSE(inventories.empty());
    EXPECT_EQ(inventories.back().inventory.money, 800u);
}

TEST_F(NetRoundEnd, BackToWarmupKeepsRoundAndScoreAndEmptiesReadiesAndTheBomb) {
    for (const auto mode : {game::GameMode::Comp, game::GameMode::Casual}) {
        reset_match(mode);
        // Set after `reset_match`, and different from 30, so the timer tells which value was used:
        // Comp follows the rule, while Casual gets 30 in spite of it.
        gs().match.rules.warmup_secs = 12.0f;
        gs().match.phase = RoundState::Playing;
        gs().match.round_number = 7;
        gs().match.red_score = 4;
        gs().match.blue_score = 2;
        // No player with this id has joined; the set only has to hold something that can be
        // cleared.
        gs().match.ready_set = {PlayerId{1}};
        gs().ordnance.bomb.planted = true;
        gs().return_to_warmup_due_to_missing_team(1, 0);
        EXPECT_EQ(gs().match.phase, RoundState::Warmup);
        EXPECT_EQ(gs().match.phase_timer, mode == game::GameMode::Casual ? 30.0f : 12.0f);
        EXPECT_EQ(gs().match.round_number, 7u);
        EXPECT_EQ(gs().match.red_score, 4u);
        EXPECT_TRUE(gs().match.ready_set.empty());
        EXPECT_FALSE(gs().ordnance.bomb.planted);
    }
}

}  // namespace round_end_test
