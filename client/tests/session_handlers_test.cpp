// The server-message handlers on a headless client: round flow, economy and
// inventory, the bomb, roster notices, the bot ballot, names and sites.
#include <gtest/gtest.h>

#include "client/net/ban_sentence.hpp"
#include "client/net/map_vote_ballot.hpp"
#include "client/test_input/test_events.hpp"
#include "client/tests/support/session_fixture.hpp"
#include "foundation/log/log.hpp"
#include "game/weapon/weapon.hpp"

namespace session_handlers_test {

using client_test_support::Session;
using game::PlayerId;
using game::Team;
using game::protocol::messages::ServerMessage;
using game::weapon::Weapon;
using game::weapon::WeaponInventory;
using game::weapon::WeaponSlot;
using game::weapon::WeaponType;
namespace messages = game::protocol::messages;
using M = ServerMessage;
using messages::MoneyReason;
using messages::RoundEndReason;

// Id of the local player in these tests, unless one overwrites my_player_id. Peers get other ids,
// so passing kMe or another id to a handler picks between its own-player path and its peer path.
constexpr PlayerId kMe{1};

// Builds the snapshot entry of another player. Fields not set here keep the defaults of
// NetworkPlayer, and the expected texts lean on that: Bob's summary reads "0 assists · 0 deaths"
// because nothing here gives him any.
messages::NetworkPlayer remote(std::uint32_t id, std::string name, Team team, float score, std::uint8_t kills) {
    messages::NetworkPlayer p;
    p.id = PlayerId{id};
    p.name = std::move(name);
    p.team = team;
    p.score = score;
    p.kills = kills;
    return p;
}

// Base session for the handler tests: a player with id 1 on Red. The name Alice, which the
// summaries and name lookups expect, is not set here and comes with Session. Tests that loop over
// a table build a new Local per row, so no state carries over from one row to the next.
struct Local : Session {
    Local() : Session(false) {
        game.my_player_id = kMe;
        game.local_team = Team::Red;
    }
};

// The MVP goes to the largest score gained during the round, not the largest total. The local
// player goes from 20 to 22, a gain of 2, with kills 5 to 6 and deaths 3 to 5, hence "1 kill" and
// "2 deaths". Bob goes from 4 kills to 7, hence "3 kills" when he wins it.
TEST(NetSessionRound, SummaryNamesTheRoundsMvp) {
    struct Case {
        const char* name;
        Team local_team;
        Team winner;
        RoundEndReason reason;
        // Measured against the local gain of 2: 2.0 is a tie, which the local player wins, 3.0
        // makes Bob the MVP, and 0.0 leaves him behind.
        float bob_gain;  // the local player gains 2
        const char* summary;
    };
    const Case cases[] = {
        {"local wins the tie", Team::Red, Team::Red, RoundEndReason::Elimination, 2.0f,
         "YOU WIN\nTeam eliminated\n\n★ MVP  Alice\n1 kill · 0 assists · 2 deaths"},
        {"a remote player scores more", Team::Red, Team::Blue, RoundEndReason::BombDefused, 3.0f,
         "YOU LOSE\nBomb defused\n\n★ MVP  Bob\n3 kills · 0 assists · 0 deaths"},
        {"timeout without winner reads as a draw", Team::Red, Team::Spectator, RoundEndReason::Timeout, 0.0f,
         "DRAW\nRound draw\n\n★ MVP  Alice\n1 kill · 0 assists · 2 deaths"},
        {"both eliminated", Team::Blue, Team::Spectator, RoundEndReason::Elimination, 0.0f,
         "DRAW\nBoth teams eliminated\n\n★ MVP  Alice\n1 kill · 0 assists · 2 deaths"},
        {"observer", Team::Spectator, Team::Blue, RoundEndReason::BombExploded, 0.0f,
         "BLUE TEAM WINS\nBomb detonated\n\n★ MVP  Alice\n1 kill · 0 assists · 2 deaths"},
    };
    for (const auto& c : cases) {
        Local s;
        s.game.local_team = c.local_team;
        s.game.remote_players[PlayerId{2}] = remote(2, "Bob", Team::Blue, 10.0f, 4);
        s.game.my_kills = 5;
        s.game.my_deaths = 3;
        s.game.my_score = 20.0f;
        // The round start takes the current counts as the baseline, so the values above must be
        // set before this call and the new ones after it. The round number is 2 because round 1
        // counts from zero instead.
        s.game.handle_round_started(M::RoundStarted{game::Tick{1}, 2, {}});
        s.game.my_kills = 6;
        s.game.my_deaths = 5;
        s.game.my_score = 22.0f;
        // Bob's entry has to outlive the round start. Were it erased there, operator[] would make
        // a blank player, and his gain would no longer be measured from a score of 10.
        auto& bob = s.game.remote_players[PlayerId{2}];
        bob.score += c.bob_gain;
        bob.kills = 7;
        s.game.handle_round_ended(M::RoundEnded{game::Tick{2}, c.winner, c.reason, 1, 1});
        EXPECT_EQ(s.game.round_summary_message, c.summary) << c.name;
        EXPECT_TRUE(s.game.round_summary_visible) << c.name;
        EXPECT_EQ(s.game.game_phase, client::GamePhase::RoundEnd) << c.name;
    }
}

// A match's first round counts from the zero its start cleared warmup's
// counts to, though the round's start comes before the snapshot that shows
// the cleared counts.
TEST(NetSessionRound, TheFirstRoundsSummaryCountsFromTheMatchStart) {
    Local s;
    s.game.remote_players[PlayerId{2}] = remote(2, "Bob", Team::Blue, 30.0f, 9);
    s.game.my_kills = 11;
    s.game.my_deaths = 4;
    s.game.my_score = 25.0f;
    // Round number 1 is what selects the zero baseline. Had the warmup counts been kept, Alice's
    // single kill would be measured against 11 and her score of 2 against 25, and the summary
    // could not read "1 kill · 0 assists · 0 deaths".
    s.game.handle_round_started(M::RoundStarted{game::Tick{1}, 1, {}});
    // The first round's snapshots: the match's counts.
    s.game.my_kills = 1;
    s.game.my_deaths = 0;
    s.game.my_score = 2.0f;
    // Replaces the whole entry, as a snapshot after the reset would show it. Alice's score of 2
    // then beats Bob's 0, and his 30 from warmup plays no part.
    s.game.remote_players[PlayerId{2}] = remote(2, "Bob", Team::Blue, 0.0f, 0);
    s.game.handle_round_ended(M::RoundEnded{game::Tick{2}, Team::Red, RoundEndReason::Elimination, 1, 0});
    EXPECT_EQ(s.game.round_summary_message, "YOU WIN\nTeam eliminated\n\n★ MVP  Alice\n1 kill · 0 assists · 0 deaths");
}

// Bonuses are queued as money updates arrive and turned into text at the next round start. The
// kill reward changes the wallet but is not listed. A lone bonus has no total line and keeps its
// trailing newline; two or more are followed by a total with no newline after it.
TEST(NetSessionRound, RoundStartListsTheQueuedBonuses) {
    Local s;
    s.game.handle_money_update(kMe, 900, 300, MoneyReason::KillReward);
    s.game.handle_money_update(kMe, 4150, 3250, MoneyReason::RoundWin);
    s.game.handle_round_started(M::RoundStarted{game::Tick{1}, 2, {}});
    EXPECT_EQ(s.game.round_bonus_message, "Round Win Bonus: +$3250\n");
    EXPECT_EQ(s.game.round_bonus_timer, 8.0f);
    // The second batch shows that the first round start emptied the queue: the win bonus of 3250
    // is gone, and the total is 300 + 1400 = 1700.
    s.game.handle_money_update(kMe, 5000, 300, MoneyReason::BombPlant);
    s.game.handle_money_update(kMe, 6400, 1400, MoneyReason::RoundLoss);
    s.game.handle_round_started(M::RoundStarted{game::Tick{2}, 3, {}});
    EXPECT_EQ(s.game.round_bonus_message, "Bomb Plant Bonus: +$300\nRound Loss Bonus: +$1400\nTotal: +$1700");
    EXPECT_TRUE(s.game.pending_bonuses.empty());
}

// The session is first put into a dead player's state: not alive, moving, watching the death
// camera, with a tracer waiting. The round start has to clear each of these, since anything left
// over would show up in the new round.
TEST(NetSessionRound, RoundStartPutsTheLocalPlayerAtItsSpawn) {
    Local s;
    s.game.player.state.is_alive = false;
    s.game.player.state.velocity = glm::vec3(3, 0, 0);
    s.game.player.weapons.pistol = Weapon(WeaponType::Pistol);
    s.game.spectator_mode = client::SpectatorMode::DeathCam;
    s.game.pending_tracers.push_back({});
    // The spawn list pairs a player id with a position and a yaw; the entry for kMe is what moves
    // the local player. The message's tick 9 also becomes the floor for remote interpolation,
    // checked below.
    s.game.handle_round_started(M::RoundStarted{game::Tick{9}, 2, {{kMe, glm::vec3(1, 2, 3), 0.5f}}});
    const auto& p = s.game.player.state;
    EXPECT_TRUE(p.is_alive);
    EXPECT_EQ(p.position, game::WorldPos(glm::vec3(1, 2, 3)));
    EXPECT_EQ(p.velocity, game::WorldVec(glm::vec3(0)));
    EXPECT_EQ(p.yaw, 0.5f);
    // The pistol given above is already in the inventory at spawn, so it is taken in hand at once
    // and no redraw is left waiting. A respawn without a gun takes the other path, through
    // respawn_redraw_pending.
    EXPECT_EQ(s.game.player.weapons.current_slot, WeaponSlot::Pistol);
    EXPECT_FALSE(s.game.respawn_redraw_pending);
    EXPECT_EQ(s.game.spectator_mode, client::SpectatorMode::None);
    EXPECT_TRUE(s.game.pending_tracers.empty());
    EXPECT_EQ(s.game.remote_interp_floor_tick, 9u);
    EXPECT_EQ(s.game.game_phase, client::GamePhase::BuyPhase);
}

// Both resets use the configured starting money, or 800 when none is configured. The loop runs the
// unset case and 1000, so a reset that ignored the setting would fail in the second pass.
TEST(NetSessionRound, WalletsResetAtHalfTimeAndMatchEnd) {
    for (const std::optional<std::uint32_t> configured : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{1000}}) {
        Local s;
        s.game.config.starting_money = configured;
        s.game.player.weapons.money = 7000;
        s.game.consecutive_losses = 3;
        s.game.handle_half_time(true);
        EXPECT_EQ(s.game.player.weapons.money, configured.value_or(800));
        EXPECT_EQ(s.game.consecutive_losses, 0u);
        EXPECT_TRUE(s.game.sides_swapped);
        // The wallet is filled again so that the match end has something to reset; otherwise the
        // half-time result would satisfy the next check by itself.
        s.game.player.weapons.money = 7000;
        // The optional pair holds the name and the reason of a ban that goes with the match end.
        // It becomes the recap's message, worded like the sentences of ban_sentence.
        s.game.handle_match_ended(M::MatchEnded{Team::Blue, 10, 13, std::pair{std::string("Eve"), messages::BanAnnounceReason::CheatAimbot}});
        EXPECT_EQ(s.game.player.weapons.money, configured.value_or(800));
        EXPECT_EQ(s.game.recap_void_message, "Eve's account was banned for cheating (aim manipulation)");
        EXPECT_TRUE(s.game.match_recap_active);
        EXPECT_EQ(s.game.recap_winner, Team::Blue);
    }
}

TEST(NetSessionRound, OnlyANewRoundOrWarmupClosesTheRecap) {
    Local s;
    messages::MatchState state;
    state.round_state = messages::RoundState::BuyPhase;
    state.round_number = 5;
    // Makes round 5 the known round before the recap opens. Without this first call the next one
    // would itself bring a new round number and close the recap.
    s.game.handle_match_state(state);
    s.game.match_recap_active = true;
    s.game.handle_match_state(state);
    EXPECT_TRUE(s.game.match_recap_active);
    state.round_number = 6;
    s.game.handle_match_state(state);
    EXPECT_FALSE(s.game.match_recap_active);
    s.game.match_recap_active = true;
    // The round number stays at 6 here, so it is the warmup state alone that closes the recap.
    state.round_state = messages::RoundState::Warmup;
    s.game.handle_match_state(state);
    EXPECT_FALSE(s.game.match_recap_active);
    // The client has no separate phase for a finished match in this mapping: MatchEnd is shown as
    // RoundEnd.
    state.round_state = messages::RoundState::MatchEnd;
    s.game.handle_match_state(state);
    EXPECT_EQ(s.game.game_phase, client::GamePhase::RoundEnd);
}

// The arguments are the player, the new balance and the signed change. The log line prints the
// change with its sign and the balance in brackets, so -2700 leaving 100 reads "-2700 for Purchase
// (now $100)".
TEST(NetSessionEconomy, MoneyLinesAndPeers) {
    Local s;
    quarn::log::Capture log;
    s.game.handle_money_update(kMe, 100, -2700, MoneyReason::Purchase);
    s.game.handle_money_update(kMe, 2800, 2700, MoneyReason::Refund);
    s.game.handle_money_update(kMe, 500, -300, MoneyReason::Admin);
    s.game.handle_money_update(kMe, 800, 300, MoneyReason::KillReward);
    // A peer's balance goes to peer_money and leaves the local wallet at 800. Its reason is
    // RoundWin, which queues a bonus for the local player, so the empty queue below shows that a
    // peer's bonus is not queued.
    s.game.handle_money_update(PlayerId{4}, 1200, 50, MoneyReason::RoundWin);
    EXPECT_EQ(log.count("Money update: -2700 for Purchase (now $100)"), 1u);
    EXPECT_EQ(log.count("Money update: +2700 for Refund (now $2800)"), 1u);
    EXPECT_EQ(log.count("Money update: -300 for Admin (now $500)"), 1u);
    EXPECT_EQ(log.count("Money update: +300 for KillReward (now $800)"), 1u);
    EXPECT_EQ(s.game.player.weapons.money, 800u);
    EXPECT_EQ(s.game.peer_money.at(PlayerId{4}), 1200u);
    EXPECT_TRUE(s.game.pending_bonuses.empty());
}

// The server decides ammunition, reserve, money and which weapons are held, while the client keeps
// its own timers for a weapon whose type has not changed. Overwriting them would restart or cancel
// a reload in progress. The pistol changes type here and is replaced.
TEST(NetSessionEconomy, InventoryKeepsLocalTimingOfTheSameWeapon) {
    Local s;
    auto& mine = s.game.player.weapons;
    mine.primary = Weapon(WeaponType::Rifle);
    mine.primary->ammo = 30;
    mine.primary->reload_timer = 1.25f;
    mine.primary->is_reloading = true;
    mine.primary->fire_cooldown = 0.08f;
    mine.pistol = Weapon(WeaponType::Pistol);
    mine.current_slot = WeaponSlot::Primary;
    WeaponInventory received;
    received.primary = Weapon(WeaponType::Rifle);
    received.primary->ammo = 12;
    received.primary->reserve = 60;
    received.pistol = Weapon(WeaponType::BigPistol);
    received.money = 950;
    received.current_slot = WeaponSlot::Knife;  // not taken
    // Tick 10 is remembered as the newest inventory for this player, and the last argument
    // replaces the list of refundable slots.
    s.game.handle_inventory_update(kMe, game::Tick{10}, received, {4});
    EXPECT_EQ(mine.primary->ammo, 12u);
    EXPECT_EQ(mine.primary->reserve, 60u);
    EXPECT_EQ(mine.primary->reload_timer, 1.25f);
    EXPECT_TRUE(mine.primary->is_reloading);
    EXPECT_EQ(mine.primary->fire_cooldown, 0.08f);
    EXPECT_EQ(mine.pistol->type(), WeaponType::BigPistol);
    EXPECT_EQ(mine.money, 950u);
    EXPECT_EQ(mine.current_slot, WeaponSlot::Primary);
    EXPECT_EQ(s.game.my_refundable_slots, (std::vector<std::uint8_t>{4}));
    // An older update is dropped whole.
    received.money = 1;
    // Tick 9 lies behind the 10 already applied, so neither the money of 1 nor the empty refund
    // list may get through. A partial update would leave wallet and refunds from different
    // moments.
    s.game.handle_inventory_update(kMe, game::Tick{9}, received, {});
    EXPECT_EQ(mine.money, 950u);
    EXPECT_EQ(s.game.my_refundable_slots, (std::vector<std::uint8_t>{4}));
}

// When the selected slot is empty after an update, the choice falls to the primary, then the
// pistol, then the knife. Smoke with both guns gives the primary, and Primary with just a pistol
// gives the pistol. A selection that still exists is left alone, so the knife stays in hand even
// with both guns carried.
TEST(NetSessionEconomy, AVanishedSelectionIsRepaired) {
    struct Case {
        WeaponSlot selected;
        bool primary;
        bool pistol;
        WeaponSlot repaired;
    };
    const Case cases[] = {
        {WeaponSlot::Smoke, true, true, WeaponSlot::Primary},  {WeaponSlot::Smoke, false, true, WeaponSlot::Pistol},
        {WeaponSlot::HE, false, false, WeaponSlot::Knife},     {WeaponSlot::Pistol, true, false, WeaponSlot::Primary},
        {WeaponSlot::Primary, false, true, WeaponSlot::Pistol}, {WeaponSlot::Primary, false, false, WeaponSlot::Knife},
        {WeaponSlot::Knife, true, true, WeaponSlot::Knife},
    };
    for (const auto& c : cases) {
        Local s;
        s.game.player.weapons.current_slot = c.selected;
        WeaponInventory received;
        if (c.primary) received.primary = Weapon(WeaponType::SMG);
        if (c.pistol) received.pistol = Weapon(WeaponType::Pistol);
        s.game.handle_inventory_update(kMe, game::Tick{1}, received, {});
        EXPECT_EQ(s.game.player.weapons.current_slot, c.repaired) << int(c.selected);
    }
}

TEST(NetSessionEconomy, APickedUpRifleIsSelectedWhenItArrives) {
    Local s;
    // Id 5 appears twice on purpose: the pick-up has to remove both entries and leave 6, not stop
    // at the first match.
    for (std::uint32_t id : {5u, 6u, 5u}) s.game.latest_dropped_weapons.emplace_back().id = id;
    s.game.handle_weapon_picked_up(M::WeaponPickedUp{5, kMe, std::uint8_t(WeaponType::Rifle)});
    ASSERT_EQ(s.game.latest_dropped_weapons.size(), 1u);
    EXPECT_EQ(s.game.latest_dropped_weapons[0].id, 6u);
    // The rifle is not in the inventory yet, so its slot is noted and selected when the update
    // below brings the weapon. The note is cleared then, or a later update could pull the player
    // back to that slot.
    EXPECT_EQ(s.game.pending_pickup_select, WeaponSlot::Primary);
    WeaponInventory received;
    received.primary = Weapon(WeaponType::Rifle);
    s.game.handle_inventory_update(kMe, game::Tick{1}, received, {});
    EXPECT_EQ(s.game.player.weapons.current_slot, WeaponSlot::Primary);
    EXPECT_FALSE(s.game.pending_pickup_select);
}

// A gun picked into the slot in hand is drawn there by the server at once:
// the hand draws it too, whichever of the pick-up and its inventory comes
// first, and a gun of the kind already held keeps the draw through the
// update.
TEST(NetSessionEconomy, AGunPickedIntoTheSlotInHandIsDrawnWhicheverNewsComesFirst) {
    const struct {
        const char* name;
        WeaponType held, picked;
        bool inventory_first;
    } cases[] = {
        {"another kind, heard of first", WeaponType::SMG, WeaponType::Shotgun, false},
        {"another kind, arriving first", WeaponType::SMG, WeaponType::Shotgun, true},
        {"the same kind", WeaponType::Rifle, WeaponType::Rifle, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Local s;
        WeaponInventory& inv = s.game.player.weapons;
        inv.pistol = Weapon(WeaponType::Pistol);
        inv.primary = Weapon(k.held);
        inv.current_slot = WeaponSlot::Primary;
        WeaponInventory received;
        received.pistol = Weapon(WeaponType::Pistol);
        received.primary = Weapon(k.picked);
        // Both lambdas deliver the same two messages in either order; the order is the one thing
        // the flag changes. They capture by reference, so they act on this row's session and
        // inventory.
        const auto picked_up = [&] {
            s.game.handle_weapon_picked_up(M::WeaponPickedUp{5, kMe, std::uint8_t(k.picked)});
        };
        const auto arrived = [&] { s.game.handle_inventory_update(kMe, game::Tick{1}, received, {}); };
        if (k.inventory_first) {
            arrived();
            picked_up();
        } else {
            picked_up();
            arrived();
        }
        EXPECT_EQ(inv.current_slot, WeaponSlot::Primary);
        ASSERT_EQ(inv.primary->type(), k.picked);
        // A cooldown equal to the full switch_time means the draw has just begun. In the same-kind
        // row the pick-up comes first and starts the draw, and the update then has to keep it, as
        // it keeps the other local timers of an unchanged weapon type.
        EXPECT_EQ(inv.primary->switch_cooldown, inv.primary->def().switch_time);
        // The pistol did not come into hand, so it must not have a draw running.
        EXPECT_EQ(inv.pistol->switch_cooldown, 0.0f);
        EXPECT_FALSE(s.game.pending_pickup_select);
    }
}

// A respawn with nothing but the knife cannot draw a gun yet, so it sets respawn_redraw_pending.
// The first inventory with a gun then selects it, starts its draw and clears the flag, so later
// updates do not draw again.
TEST(NetSessionEconomy, ABareRespawnRedrawsWhenAGunArrives) {
    Local s;
    s.game.player.weapons = WeaponInventory{};
    s.game.local_respawn_reset(glm::vec3(0), 0.0f);
    EXPECT_TRUE(s.game.respawn_redraw_pending);
    EXPECT_EQ(s.game.player.weapons.current_slot, WeaponSlot::Knife);
    WeaponInventory received;
    received.pistol = Weapon(WeaponType::Pistol);
    s.game.handle_inventory_update(kMe, game::Tick{1}, received, {});
    EXPECT_EQ(s.game.player.weapons.current_slot, WeaponSlot::Pistol);
    EXPECT_EQ(s.game.player.weapons.previous_slot, WeaponSlot::Knife);
    EXPECT_GT(s.game.player.weapons.pistol->switch_cooldown, 0.0f);
    EXPECT_FALSE(s.game.respawn_redraw_pending);
}

// The bomb lies at (9, 9, 9), away from the positions the tests give the player, so a sound's
// position tells whether it was taken from the planter or from the bomb.
messages::BombState bomb_with(std::optional<PlayerId> planter, float plant, bool planted = false) {
    messages::BombState b;
    b.planter_id = planter;
    b.plant_progress = plant;
    b.planted = planted;
    b.position = glm::vec3(9, 9, 9);
    return b;
}

// Two rules meet here. An update with an older tick is dropped, so 0.4 at tick 19 changes nothing
// after tick 20. A newer one is taken into bomb_state even if its progress is lower, 0.5 at tick
// 21, but the local bar holds its highest value, 0.6.
TEST(NetSessionBomb, ReversedUpdatesLeaveTheNewerAndBarsNeverGoBack) {
    Local s;
    s.game.player.state.position = glm::vec3(1, 0, 1);
    s.game.handle_bomb_state_update(game::Tick{20}, bomb_with(kMe, 0.6f));
    // The local player is the planter, so the sound starts at their own position and not at the
    // bomb's (9, 9, 9).
    EXPECT_EQ(s.game.pending_bomb_plant_start_sound, (std::array<float, 3>{1, 0, 1}));
    EXPECT_EQ(s.game.local_plant_progress, 0.6f);
    s.game.handle_bomb_state_update(game::Tick{19}, bomb_with(kMe, 0.4f));
    EXPECT_EQ(s.game.bomb_state.plant_progress, 0.6f);
    s.game.handle_bomb_state_update(game::Tick{21}, bomb_with(kMe, 0.5f));
    EXPECT_EQ(s.game.bomb_state.plant_progress, 0.5f);
    EXPECT_EQ(s.game.local_plant_progress, 0.6f);
    // Comparisons with NaN are false, so a plain maximum could hold on to it for good. The next
    // update has to replace it with 0.7.
    s.game.local_plant_progress = std::nanf("");
    s.game.handle_bomb_state_update(game::Tick{22}, bomb_with(kMe, 0.7f));
    EXPECT_EQ(s.game.local_plant_progress, 0.7f);
}

// Player 42 is not among the remote players, so there is no planter position to use and the sound
// falls back to the bomb's.
TEST(NetSessionBomb, AnUnknownPlanterIsHeardAtTheBomb) {
    Local s;
    s.game.handle_bomb_state_update(game::Tick{1}, bomb_with(PlayerId{42}, 0.1f));
    EXPECT_EQ(s.game.pending_bomb_plant_start_sound, (std::array<float, 3>{9, 9, 9}));
}

TEST(NetSessionBomb, PlantingClearsHeldFireAndHandOffNeedsARelease) {
    Local s;
    s.game.input.fire = true;
    s.game.handle_bomb_planted(M::BombPlanted{game::Tick{5}, glm::vec3(1, 2, 3), kMe, Team::Red});
    EXPECT_FALSE(s.game.input.fire);
    EXPECT_TRUE(s.game.bomb_state.planted);
    EXPECT_EQ(s.game.bomb_state.timer, 35.0f);
    EXPECT_EQ(s.game.last_bomb_state_tick, 5u);

    // A second session, so that the planted bomb above does not affect the carrier checks.
    Local h;
    h.game.player.weapons.utility.push_back(Weapon(WeaponType::Bomb));
    h.game.player.weapons.current_slot = WeaponSlot::Bomb;
    h.game.input.fire = true;
    // Becoming the carrier while fire is held asks for nothing. Losing the bomb to player 2 does:
    // the same held button would otherwise go on to act with whatever comes into hand next, so
    // fire is cleared and a release is required first.
    h.game.handle_bomb_carrier_update(kMe, Team::Red);
    EXPECT_FALSE(h.game.fire_release_required);
    h.game.handle_bomb_carrier_update(PlayerId{2}, Team::Red);
    EXPECT_TRUE(h.game.fire_release_required);
    EXPECT_FALSE(h.game.input.fire);
    EXPECT_EQ(h.game.bomb_carrier, PlayerId{2});
}

TEST(NetSessionRoster, BanSentences) {
    using messages::BanAnnounceReason;
    EXPECT_EQ(client::ban_sentence("Eve", BanAnnounceReason::VoteKick), "Eve was vote-kicked out of the game");
    EXPECT_EQ(client::ban_sentence("Eve", BanAnnounceReason::Admin), "Eve's account was banned by an admin");
    EXPECT_EQ(client::ban_sentence("Eve", BanAnnounceReason::RepeatAbandon),
              "Eve's account was banned for repeatedly abandoning matches");
}

TEST(NetSessionRoster, AVoidedMatchBannerHasTwoLinesAndOneLogLine) {
    Local s;
    quarn::log::Capture log;
    s.game.handle_ban_announce(M::BanAnnounce{"Eve", messages::BanAnnounceReason::ToxicChat, true, true});
    EXPECT_EQ(s.game.ban_announce_message,
              "Eve's account was banned for toxic communications\nCompetitive match voided — no rank change for "
              "either team");
    EXPECT_EQ(s.game.ban_announce_timer, 5.0f);
    // The banner's line break becomes " | " in the log, which keeps the whole announcement on one
    // log line.
    EXPECT_EQ(log.count("=== BAN ANNOUNCE === Eve's account was banned for toxic communications | Competitive"), 1u);
}

// The leaver is entered in the maps kept per player, then has to vanish from all those checked.
// The name survives on purpose, since chat and notices may still refer to someone who has gone.
TEST(NetSessionRoster, ALeaverIsForgottenButKeepsTheirName) {
    Local s;
    M::PlayerJoined joined;
    joined.player_id = PlayerId{3};
    joined.name = "Cleo";
    joined.client_id = "cid";
    joined.ranks.casual = {12, 99};
    s.game.mode = game::GameMode::Casual;
    s.game.handle_player_joined(joined);
    // The newest chat line is at index 0, so the same index holds the join line here and the kick
    // line after the player leaves. The casual rank 12 is shown because the mode is Casual.
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Cleo joined the game (#12 in the world)");
    s.game.remote_players[PlayerId{3}] = remote(3, "Cleo", Team::Blue, 0, 0);
    s.game.peer_money[PlayerId{3}] = 10;
    s.game.kick_tallies[PlayerId{3}] = {1, 3};
    s.game.handle_player_left(PlayerId{3}, messages::LeaveReason::Kicked);
    EXPECT_EQ(std::get<1>(s.game.chat_messages[0]), "Cleo was kicked");
    EXPECT_FALSE(s.game.remote_players.contains(PlayerId{3}));
    EXPECT_FALSE(s.game.peer_money.contains(PlayerId{3}));
    EXPECT_FALSE(s.game.kick_tallies.contains(PlayerId{3}));
    EXPECT_FALSE(s.game.peer_client_ids.contains(PlayerId{3}));
    EXPECT_EQ(s.game.resolve_player_name(PlayerId{3}), "Cleo");
}

// Only our own kick ends the session: another's, or our own plain leave
// (never sent to us), leaves the game as it is.
TEST(NetSessionRoster, OurOwnKickReturnsToTheMenu) {
    struct Case {
        std::uint32_t left;
        messages::LeaveReason reason;
        bool to_menu;
    };
    const Case cases[] = {
        {1, messages::LeaveReason::Kicked, true},
        {3, messages::LeaveReason::Kicked, false},
        {1, messages::LeaveReason::TimedOut, false},
    };
    for (const Case& c : cases) {
        Local s;
        s.game.my_player_id = PlayerId{1};
        // Starts in play, so that MainMenu below can only come from the handler.
        s.game.game_state = client::GameState::Playing;
        s.game.handle_player_left(PlayerId{c.left}, c.reason);
        EXPECT_EQ(s.game.game_state == client::GameState::MainMenu, c.to_menu) << c.left;
        // The notice must be present and not empty exactly when the player is sent to the menu, so
        // they are told why.
        EXPECT_EQ(s.game.disconnect_notice.has_value() && !s.game.disconnect_notice->empty(), c.to_menu) << c.left;
    }
}

TEST(NetSessionRoster, ChatLinesShowTheTeamMark) {
    Local s;
    // The team flag alone adds the "(TEAM) " mark, and it goes on the name. Brackets in the
    // message text are left as typed.
    s.game.handle_chat(M::Chat{PlayerId{2}, "Bob", "(not a mark)", true});
    s.game.handle_chat(M::Chat{PlayerId{2}, "Bob", "all", false});
    EXPECT_EQ(s.game.chat_messages[1], (std::tuple<std::string, std::string, float>{"(TEAM) Bob", "(not a mark)", 10.0f}));
    EXPECT_EQ(s.game.chat_messages[0], (std::tuple<std::string, std::string, float>{"Bob", "all", 10.0f}));
}

// For 200 seeds a ballot must come out the same when asked for again, hold one to three entries,
// have no duplicates and stay within the pool. The entries are indices into the pool, not names.
TEST(NetSessionBallot, ABotsBallot) {
    const std::vector<std::string> pool = {"a", "b", "c", "d", "e"};
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const auto ballot = client::bot_map_ballot(seed, pool, std::string("c"));
        EXPECT_EQ(ballot, client::bot_map_ballot(seed, pool, std::string("c"))) << seed;
        EXPECT_FALSE(ballot.empty());
        EXPECT_LE(ballot.size(), 3u);
        // Sorted in a copy because adjacent_find sees just neighbouring duplicates.
        std::vector<std::uint8_t> sorted = ballot;
        std::ranges::sort(sorted);
        EXPECT_EQ(std::ranges::adjacent_find(sorted), sorted.end()) << seed;
        for (auto index : ballot) EXPECT_LT(index, pool.size());
    }
    // The small pools: a single map gives a ballot of one, and an empty pool gives an empty
    // ballot, so callers must not assume a first entry.
    EXPECT_EQ(client::bot_map_ballot(7, {"only"}, std::nullopt), (std::vector<std::uint8_t>{0}));
    EXPECT_TRUE(client::bot_map_ballot(7, {}, std::nullopt).empty());
    EXPECT_EQ(client::map_folder_name(std::string("data/maps/quarry/map.glb")), "quarry");
    EXPECT_FALSE(client::map_folder_name(std::nullopt));
}

// The lookup goes from the own name to the remote players, then the cache, then "Player" and the
// id. Player 2 has an empty name in the roster and "cached" in the cache, and the empty one wins:
// being found ends the search, whatever the name is.
TEST(NetSessionNames, NamesResolveFirstMatchFirst) {
    Local s;
    s.game.remote_players[PlayerId{2}] = remote(2, "", Team::Red, 0, 0);
    s.game.name_cache[PlayerId{2}] = "cached";
    s.game.name_cache[PlayerId{3}] = "Cleo";
    EXPECT_EQ(s.game.resolve_player_name(kMe), "Alice");
    EXPECT_EQ(s.game.resolve_player_name(PlayerId{2}), "");
    EXPECT_EQ(s.game.resolve_player_name(PlayerId{3}), "Cleo");
    EXPECT_EQ(s.game.resolve_player_name(PlayerId{7}), "Player7");
}

TEST(NetSessionNames, AttackersSplitOverTheSites) {
    // Five attackers: seats 0..split go to the other site, the rest and the
    // carrier to site r mod 2.
    for (std::uint32_t round = 1; round <= 12; ++round) {
        // Counts how many of the four players without the bomb choose the other site. Five
        // separate sessions take the place of five clients, which have to reach a consistent split
        // without talking to each other.
        std::size_t other_site = 0;
        for (std::uint32_t me = 1; me <= 5; ++me) {
            Local s;
            s.game.my_player_id = PlayerId{me};
            s.game.round_number = round;
            for (std::uint32_t id = 1; id <= 5; ++id)
                if (id != me) s.game.remote_players[PlayerId{id}] = remote(id, "p", Team::Red, 0, 0);
            // An opponent in the roster, who must not take one of the attackers' seats.
            s.game.remote_players[PlayerId{9}] = remote(9, "enemy", Team::Blue, 0, 0);
            s.game.bomb_carrier = PlayerId{5};
            const std::size_t site = s.game.my_attack_site_index(2);
            if (me == 5) {
                // The carrier's site alternates with the round: round 3 gives 3 mod 2 = 1, round 4
                // gives 0.
                EXPECT_EQ(site, round % 2) << round;
            } else if (site != round % 2) {
                ++other_site;
            }
            // With one site or none the index is 0. For no sites that index points at nothing, so
            // a caller has to check the count before using it.
            EXPECT_EQ(s.game.my_attack_site_index(1), 0u);
            EXPECT_EQ(s.game.my_attack_site_index(0), 0u);
        }
        EXPECT_GE(other_site, 1u) << round;
        EXPECT_LE(other_site, 2u) << round;
    }
}

// The roster is filtered by the local team and sorted by id. Player 2 is on Red and drops out, and
// the local id 4, which is not in remote_players, is added between 1 and 9.
TEST(NetSessionNames, ASpectatorsRosterHoldsTheSpectatorsAndItself) {
    Local s;
    s.game.local_team = Team::Spectator;
    s.game.my_player_id = PlayerId{4};
    s.game.remote_players[PlayerId{9}] = remote(9, "s", Team::Spectator, 0, 0);
    s.game.remote_players[PlayerId{2}] = remote(2, "r", Team::Red, 0, 0);
    s.game.remote_players[PlayerId{1}] = remote(1, "s2", Team::Spectator, 0, 0);
    EXPECT_EQ(s.game.team_roster_sorted(), (std::vector<PlayerId>{PlayerId{1}, PlayerId{4}, PlayerId{9}}));
}

// The "[TICK:" lines a handler printed, tick prefix removed.
std::vector<std::string> recorded(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = out.find("[TICK:", at)) != std::string::npos) {
        // The text starts two characters past the "] " that closes the tick. From "[TICK:77] Round
        // won!" the bracket is at 8 and the text starts at 10, giving "Round won!". The search
        // then resumes at the line's end; without a final newline that is npos, which takes the
        // rest and ends the loop.
        const std::size_t start = out.find("] ", at) + 2;
        const std::size_t end = out.find('\n', start);
        lines.push_back(out.substr(start, end - start));
        at = end;
    }
    return lines;
}

// An inventory with at most a primary and a pistol. The event tests compare it with what a
// scripted run last confirmed, so leaving out the pistol is itself a change.
WeaponInventory carrying(std::optional<WeaponType> primary, bool pistol) {
    WeaponInventory inv;
    if (primary) inv.primary = Weapon(*primary);
    if (pistol) inv.pistol = Weapon(WeaponType::Pistol);
    return inv;
}

// Each row runs once with a test player and once without. The first run must print the row's
// events in order and no more; the second must print none, since the events belong to scripted
// runs.
TEST(NetSessionTestEvents, HandlersReportToAScriptedRun) {
    struct Case {
        const char* name;
        std::function<void(client::Game&)> act;
        // Beginnings of the expected lines, in order. An empty list states that the action must
        // print no event.
        std::vector<std::string> events;
    };
    messages::MatchState next_round;
    next_round.round_state = messages::RoundState::BuyPhase;
    next_round.round_number = 4;
    const Case cases[] = {
        {"a new round number", [&](client::Game& g) { g.handle_match_state(next_round); }, {"Round 4 started"}},
        {"the same round number",
         [&](client::Game& g) {
             // Makes round 4 the current one, so the same state no longer announces a new round.
             g.round_number = 4;
             g.handle_match_state(next_round);
         },
         {}},
        {"round start", [](client::Game& g) { g.handle_round_started(M::RoundStarted{game::Tick{1}, 2, {}}); },
         {"Round 2 started"}},
        {"round end",
         [](client::Game& g) {
             g.handle_round_ended(M::RoundEnded{game::Tick{2}, Team::Blue, RoundEndReason::Timeout, 0, 1});
         },
         {"Round ended - Blue wins via Timeout"}},
        {"half time", [](client::Game& g) { g.handle_half_time(true); }, {"Sides swapped: sides_swapped=true"}},
        {"match end", [](client::Game& g) { g.handle_match_ended(M::MatchEnded{Team::Red, 13, 5, std::nullopt}); },
         {"MATCH ENDED - Red wins!"}},
        {"own money", [](client::Game& g) { g.handle_money_update(kMe, 900, 100, MoneyReason::KillReward); },
         {"Money increased: $800 -> $900"}},
        {"a peer's money", [](client::Game& g) { g.handle_money_update(PlayerId{2}, 900, 100, MoneyReason::Admin); },
         {}},
        {"a rifle arrives",
         [](client::Game& g) { g.handle_inventory_update(kMe, game::Tick{3}, carrying(WeaponType::Rifle, true), {}); },
         {"PRIMARY slot changed to: "}},
        {"the rifle is gone and the pistol is back",
         [](client::Game& g) {
             // Sets the last confirmed weapons to a rifle and no pistol. The update brings the
             // reverse, so both slots report a change; a new session expects no primary and a
             // pistol, as the unchanged row shows.
             g.test_confirmed_primary = WeaponType::Rifle;
             g.test_confirmed_has_pistol = false;
             g.handle_inventory_update(kMe, game::Tick{3}, carrying(std::nullopt, true), {});
         },
         {"PRIMARY slot changed to: ", "PISTOL slot refilled"}},
        {"an off-hand weapon arrives",
         [](client::Game& g) {
             WeaponInventory inv = carrying(std::nullopt, true);
             inv.offhand = Weapon(WeaponType::Pistol);
             g.handle_inventory_update(kMe, game::Tick{3}, inv, {});
         },
         {"OFFHAND changed to: Pistol"}},
        {"an unchanged inventory",
         [](client::Game& g) { g.handle_inventory_update(kMe, game::Tick{3}, carrying(std::nullopt, true), {}); },
         {}},
        {"a stale inventory",
         [](client::Game& g) {
             // Tick 9 is already recorded, so the update at tick 3 is dropped before it can report
             // the rifle.
             g.last_inventory_ticks[kMe] = 9;
             g.handle_inventory_update(kMe, game::Tick{3}, carrying(WeaponType::Rifle, true), {});
         },
         {}},
        {"a peer's inventory",
         [](client::Game& g) {
             g.handle_inventory_update(PlayerId{2}, game::Tick{3}, carrying(WeaponType::Rifle, false), {});
         },
         {}},
        {"a firearm on the ground",
         [](client::Game& g) { g.handle_weapon_dropped(M::WeaponDropped{1, 11, {}, {}, PlayerId{2}}); },
         {"GROUND GUN appeared: "}},
        {"no weapon type",
         [](client::Game& g) { g.handle_weapon_dropped(M::WeaponDropped{1, 12, {}, {}, PlayerId{2}}); }, {}},
        {"bomb planted and defused",
         [](client::Game& g) {
             g.handle_bomb_planted(M::BombPlanted{game::Tick{5}, glm::vec3(1, 2, 3), kMe, Team::Red});
             g.handle_bomb_defused(M::BombDefused{game::Tick{6}, PlayerId{2}});
         },
         {"BOMB PLANTED at (1.0, 2.0, 3.0)", "BOMB DEFUSED!"}},
        {"kick tally and its end",
         [](client::Game& g) {
             g.handle_kick_vote_tally(PlayerId{2}, 3, 4);
             // A tally of zero votes ends the vote, and it is reported as well, so the row expects
             // two lines.
             g.handle_kick_vote_tally(PlayerId{2}, 0, 4);
         },
         {"Kick tally: target=#2", "Kick tally: target=#2"}},
        {"ban announcement",
         [](client::Game& g) {
             g.handle_ban_announce(M::BanAnnounce{"Eve", messages::BanAnnounceReason::Admin, true, false});
         },
         {"Ban announce received: Eve (Admin)"}},
        {"a player leaves",
         [](client::Game& g) { g.handle_player_left(PlayerId{2}, messages::LeaveReason::Disconnected); },
         {"Remote player left: "}},
    };
    for (const auto& c : cases) {
        for (const bool scripted : {true, false}) {
            Local s;
            if (scripted) s.game.test_player.emplace();
            // GoogleTest allows one stdout capture at a time, so it is opened right before the
            // action and closed right after it by GetCapturedStdout.
            testing::internal::CaptureStdout();
            c.act(s.game);
            const std::vector<std::string> lines = recorded(testing::internal::GetCapturedStdout());
            const std::vector<std::string> want = scripted ? c.events : std::vector<std::string>{};
            // Stops the test on a different count, because the loop below indexes lines by the
            // positions of want.
            ASSERT_EQ(lines.size(), want.size()) << c.name << " " << scripted;
            for (std::size_t i = 0; i < want.size(); ++i)
                EXPECT_TRUE(lines[i].starts_with(want[i])) << c.name << ": " << lines[i] << " vs " << want[i];
        }
    }
}

// Two rounds end in each row, so the count is 2 or 0. The spectator row with a Spectator winner is
// the trap: winner and local team are equal, yet that is a draw watched by an observer and not a
// win.
TEST(NetSessionTestEvents, OnlyTheLocalTeamsWinsCount) {
    struct Case {
        Team local_team;
        Team winner;
        std::uint32_t rounds_won;
    };
    const Case cases[] = {
        {Team::Red, Team::Red, 1}, {Team::Red, Team::Blue, 0}, {Team::Spectator, Team::Spectator, 0},
        {Team::Spectator, Team::Red, 0}};
    for (const auto& c : cases) {
        Local s;
        s.game.local_team = c.local_team;
        // The tick 77 appears in the printed prefix, which shows that events are stamped with the
        // test player's own tick and not with the message's 2 or 3.
        s.game.test_player.emplace().current_tick = 77;
        testing::internal::CaptureStdout();
        s.game.handle_round_ended(M::RoundEnded{game::Tick{2}, c.winner, RoundEndReason::Elimination, 1, 0});
        s.game.handle_round_ended(M::RoundEnded{game::Tick{3}, c.winner, RoundEndReason::Elimination, 2, 0});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(s.game.test_player->rounds_won, 2 * c.rounds_won);
        // "Total: 2" can appear just after the second win, so finding it checks that the count was
        // raised before it was printed. Rows without a win must not print the line.
        EXPECT_EQ(out.find("[TICK:77] Round won! (Total: 2)\n") != std::string::npos, c.rounds_won != 0)
            << out;
    }
}

}  // namespace session_handlers_test
