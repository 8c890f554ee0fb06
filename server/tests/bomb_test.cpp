/*
 * Drives planting, defusing, the blast and the ways a round or match can end around a live bomb.
 * Most tests put the match, the bomb and the players directly into the wanted state, call the
 * initiate functions as a client's request would, and advance with step(), which runs the bomb
 * update alone. Results are read both from gs() and from the messages the players received. One
 * server state is shared by the cases of a table, so those loops reset the match and call
 * live_round() again. Time runs at 192 ticks per second, which makes the 35 second timer 6720
 * ticks.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "foundation/log/log.hpp"
#include "game/time_units.hpp"
#include "server/tests/support/ordnance_fixture.hpp"

namespace bomb_test {

using game::Team;
using game::WorldPos;
using game::protocol::messages::BombState;
using game::protocol::messages::MoneyReason;
using game::protocol::messages::RoundEndReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;

// Inside the zone Blue plants in during the first half, on the ground
// beside the raised deck.
constexpr WorldPos SITE{-20.0f, 0.0f, -20.0f};
// A plant lapses on the 39th step after its last request, so repeating after 38 steps is the
// longest interval that keeps it alive. The defuse test repeats at the same interval.
constexpr int PLANT_REPEAT_TICKS = 38;

class Bomb : public server_test_support::OrdnanceTest {
protected:
    // The base fixture goes first, because live_round() then overwrites the match fields with
    // those of a running round.
    void SetUp() override {
        OrdnanceTest::SetUp();
        live_round();
    }
    // Sets the round's fields by hand instead of playing through the buy phase. The large
    // phase_timer keeps the round clock out of the way of the bomb's. Tests that call reset_match
    // need this again afterwards.
    static void live_round() {
        gs().match.phase = RoundState::Playing;
        gs().match.phase_timer = 1000.0f;
        gs().match.round_number = 1;
        gs().match.round_attacker = Team::Blue;
        gs().ordnance.bomb_carrier_team = Team::Blue;
    }
    // A crouching Blue carrier in the zone.
    PlayerId carrier() {
        // Who carries the bomb is held in two places, bomb_carrier and the player's inventory, and
        // both are filled here. A completed plant has to clear both.
        const PlayerId id = join(Team::Blue);
        place(id, SITE, 0.0f, 0.0f, true);
        gs().ordnance.bomb_carrier = id;
        gs().server_players.at(id).inventory.give_bomb();
        return id;
    }
    // One bomb step, stamped with its own server tick.
    void step() {
        // The tick moves before the update, so messages sent in this step carry the new tick.
        // Messages are drained straight away because several loops query got_of after a single
        // step to find when something happened.
        gs().game_state.tick += 1;
        gs().update_bomb();
        drain_all();
    }
    // A bomb Blue planted at the site, ticking.
    static void planted(float timer = 35.0f) {
        // Skips the plant itself, so it pays no money, sends no message and leaves planter_id
        // unset. Tests pass a single tick's time as the timer to get the explosion on the next
        // step.
        auto& b = gs().ordnance.bomb;
        b.planted = true;
        b.position = SITE;
        b.planted_by_team = Team::Blue;
        b.timer = timer;
    }
};

TEST_F(Bomb, AHeldPlantPlantsOnTick384AndTheBombGoesOff6720TicksLater) {
    const PlayerId p = carrier();
    join(Team::Red);
    int steps = 0;
    while (!gs().ordnance.bomb.planted && steps < 1000) {
        // The first request goes out at step 0, before any update, and then at 38, 76 and so on.
        // The limit of 1000 ends the loop if the plant never completes.
        if (steps % PLANT_REPEAT_TICKS == 0) gs().initiate_bomb_planting(p);
        step();
        ++steps;
    }
    // The counter rises after the step, so 384 means the plant completed within the 384th update,
    // after 2 seconds.
    EXPECT_EQ(steps, 384);
    const auto planted_msg = got_of<ServerMessage::BombPlanted>(p);
    ASSERT_EQ(planted_msg.size(), 1u);
    EXPECT_EQ(planted_msg[0].planter, p);
    EXPECT_EQ(planted_msg[0].team, Team::Blue);
    EXPECT_EQ(planted_msg[0].position, SITE);
    EXPECT_FALSE(gs().ordnance.bomb_carrier.has_value());
    EXPECT_EQ(gs().server_players.at(p).inventory.count_of_type(game::weapon::WeaponType::Bomb), 0u);
    const auto money = got_of<ServerMessage::MoneyUpdate>(p);
    ASSERT_EQ(money.size(), 1u);
    EXPECT_EQ(money[0].delta, 300);
    EXPECT_EQ(money[0].reason, MoneyReason::BombPlant);
    // Progress went out on every tick of the plant.
    EXPECT_EQ(got_of<ServerMessage::BombStateUpdate>(p).size(), 384u);

    // Drops the messages of the plant, so that the updates counted below belong to the ticking
    // bomb alone.
    forget_received();
    const std::uint64_t planted_at = gs().game_state.tick;
    steps = 0;
    while (got_of<ServerMessage::BombExploded>(p).empty() && steps < 8000) {
        step();
        ++steps;
    }
    EXPECT_EQ(steps, 6720);
    // The planted state every 96 ticks.
    const auto updates = got_of<ServerMessage::BombStateUpdate>(p);
    // 6720 / 96 is 70 intervals; 69 leaves room for one falling on the plant or on the explosion
    // itself. The checks after it hold the spacing to exactly 96 ticks and the first update to
    // within 96 ticks of the plant.
    ASSERT_GE(updates.size(), 69u);
    for (std::size_t i = 1; i < updates.size(); ++i) EXPECT_EQ(updates[i].tick.value - updates[i - 1].tick.value, 96u);
    EXPECT_LE(updates[0].tick.value - planted_at, 96u);
}

TEST_F(Bomb, TheBlastFrontKillsWhatItReachesAndDecidesTheRoundOnStep116) {
    const PlayerId planter = carrier();
    const struct {
        float distance;
        int dies_on_step;  // 0: survives
    } cases[] = {{9.9f, 1}, {24.0f, 79}, {25.0f, 0}};
    std::vector<PlayerId> victims;
    for (const auto& k : cases) {
        // The Red players stand in a line along x, so their distance from the bomb is the one
        // thing that differs between them.
        victims.push_back(join(Team::Red));
        place(victims.back(), WorldPos(glm::vec3(SITE) + glm::vec3(k.distance, 0.0f, 0.0f)));
    }
    place(planter, WorldPos(glm::vec3(SITE) + glm::vec3(0.0f, 0.0f, 3.0f)));
    // With one tick left on the timer the bomb goes off on the first step, so the step numbers
    // below count from the explosion.
    planted(game::time_units::TICK_DT);
    const std::uint32_t blue_before = gs().match.blue_score;

    // Zero stands for still alive, matching dies_on_step, where zero means the player survives.
    std::vector<int> died_on(victims.size(), 0);
    int ended_on = 0;
    for (int s = 1; s <= 200 && !ended_on; ++s) {
        step();
        for (std::size_t i = 0; i < victims.size(); ++i)
            if (!died_on[i] && !gs().game_state.get_player(victims[i])->is_alive) died_on[i] = s;
        if (!got_of<ServerMessage::RoundEnded>(planter).empty()) ended_on = s;
        if (s == 1) { EXPECT_FALSE(gs().game_state.get_player(planter)->is_alive); }  // planters die too
    }
    for (std::size_t i = 0; i < victims.size(); ++i) {
        SCOPED_TRACE(cases[i].distance);
        if (cases[i].dies_on_step == 0) {
            EXPECT_EQ(died_on[i], 0);
        } else {
            // One step of tolerance is allowed for when the front arrives; the step that ends the
            // round is checked exactly.
            EXPECT_NEAR(died_on[i], cases[i].dies_on_step, 1);
        }
    }
    EXPECT_EQ(ended_on, 116);
    const auto ended = got_of<ServerMessage::RoundEnded>(planter);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].winner, Team::Blue);
    EXPECT_EQ(ended[0].reason, RoundEndReason::BombExploded);
    EXPECT_EQ(gs().match.blue_score, blue_before + 1);
    const auto died = got_of<ServerMessage::PlayerDied>(planter);
    // The planter and the Red players at 9.9 and 24 die; the one at 25 does not. The planter's own
    // death does not stop its client from receiving these messages.
    ASSERT_EQ(died.size(), 3u);
    for (const auto& d : died) {
        EXPECT_FALSE(d.killer.has_value());
        EXPECT_TRUE(std::holds_alternative<game::protocol::messages::KillType::Bomb>(d.kill_type));
    }
}

TEST_F(Bomb, AttemptsToPlantByAnyoneButACrouchingCarrierInALiveRoundAreIgnored) {
    const struct {
        const char* name;
        bool crouch;
        bool is_carrier;
        RoundState phase;
        WorldPos at;
        const char* warning;
    } cases[] = {
        {"standing", false, true, RoundState::Playing, SITE, ""},
        {"not the carrier", true, false, RoundState::Playing, SITE, ""},
        {"buy phase", true, true, RoundState::BuyPhase, SITE, ""},
        {"round over", true, true, RoundState::RoundEnd, SITE, ""},
        {"outside the zone", true, true, RoundState::Playing, WorldPos(-40.0f, 0.0f, 0.0f),
         "tried to plant outside their bomb zone"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gs().match.phase = k.phase;
        const PlayerId p = carrier();
        place(p, k.at, 0.0f, 0.0f, k.crouch);
        // The player p keeps the bomb in its inventory from carrier(), and only bomb_carrier moves
        // to a newcomer. The refusal therefore has to come from bomb_carrier, not from what p
        // holds.
        if (!k.is_carrier) gs().ordnance.bomb_carrier = join(Team::Blue);
        quarn::log::Capture capture;
        gs().initiate_bomb_planting(p);
        // A wrongly accepted plant would gain progress over these steps, so the zero below covers
        // the updates as well as the request.
        for (int i = 0; i < 10; ++i) step();
        EXPECT_FALSE(gs().ordnance.plant_lock.has_value());
        EXPECT_EQ(gs().ordnance.bomb.plant_progress, 0.0f);
        if (*k.warning) { EXPECT_TRUE(capture.contains(k.warning)); }
        // The next case needs fresh players and a fresh match. live_round() comes last so that the
        // phase this case changed is back to Playing.
        server().forget_participants();
        reset_match(game::GameMode::Comp);
        live_round();
    }
}

TEST_F(Bomb, APlantLapsesWithoutRepeatsAndASidewaysDriftCancelsIt) {
    const struct {
        const char* name;
        glm::vec3 move;
        bool cancelled_by_move;
    } cases[] = {
        {"sideways 0.6 m", {0.6f, 0.0f, 0.0f}, true},
        {"up 0.6 m", {0.0f, 0.6f, 0.0f}, false},
        {"sideways 0.4 m", {0.0f, 0.0f, 0.4f}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const PlayerId p = carrier();
        gs().initiate_bomb_planting(p);
        // Twenty steps are fewer than the 38 a plant survives without a repeat, so it is still
        // running when the player is moved.
        for (int i = 0; i < 20; ++i) step();
        place(p, WorldPos(glm::vec3(SITE) + k.move), 0.0f, 0.0f, true);
        forget_received();
        quarn::log::Capture capture;
        // No step runs between the move and this request, so it is the repeated request that
        // measures the drift. Height is ignored: 0.6 upwards passes while 0.6 sideways cancels,
        // and 0.4 sideways is still within the limit.
        gs().initiate_bomb_planting(p);
        EXPECT_EQ(gs().ordnance.plant_lock.has_value(), !k.cancelled_by_move);
        EXPECT_EQ(capture.contains("drifted past plant lock"), k.cancelled_by_move);
        if (k.cancelled_by_move) {
            // Since earlier messages were forgotten, the single update is the one announcing the
            // cancellation, and it carries an empty bomb state.
            const auto updates = got_of<ServerMessage::BombStateUpdate>(p);
            ASSERT_EQ(updates.size(), 1u);
            EXPECT_EQ(updates[0].bomb, BombState{});
        } else {
            // Without another repeat the plant lapses on the 39th step.
            int steps = 0;
            while (gs().ordnance.plant_lock && steps < 100) {
                step();
                ++steps;
            }
            EXPECT_EQ(steps, 39);
            EXPECT_FALSE(gs().ordnance.bomb.planter_id.has_value());
        }
        server().forget_participants();
        reset_match(game::GameMode::Comp);
        live_round();
    }
}

TEST_F(Bomb, OnlyOneDefuserInReachAndFacingTheBombFromTheOtherTeamStartsADefuse) {
    // A yaw of 0 looks along +z, so a player at z offset -1 faces the bomb with yaw 0 and has its
    // back to it with pi. The other defuser stands at +x and needs -pi / 2.
    const float away = std::numbers::pi_v<float>;
    const struct {
        const char* name;
        Team team;
        glm::vec3 offset;  // from the bomb
        float yaw;
        bool someone_else_first;
        bool accepted;
    } cases[] = {
        {"in front, facing it", Team::Red, {0.0f, 0.0f, -1.0f}, 0.0f, false, true},
        {"1.4 m behind, facing away", Team::Red, {0.0f, 0.0f, -1.4f}, away, false, false},
        {"1.6 m in front", Team::Red, {0.0f, 0.0f, -1.6f}, 0.0f, false, false},
        {"the planters' team", Team::Blue, {0.0f, 0.0f, -1.0f}, 0.0f, false, false},
        {"a second defuser", Team::Red, {0.0f, 0.0f, -1.0f}, 0.0f, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        planted();
        std::optional<PlayerId> first;
        if (k.someone_else_first) {
            // This player must really hold the lock before the second one tries, or the case would
            // pass without testing the conflict. The second attempt then has to leave the lock
            // with its first owner.
            first = join(Team::Red);
            place(*first, WorldPos(glm::vec3(SITE) + glm::vec3(1.0f, 0.0f, 0.0f)), -std::numbers::pi_v<float> / 2.0f,
                  0.0f, true);
            gs().initiate_bomb_defusal(*first);
            ASSERT_TRUE(gs().ordnance.defuse_lock.has_value());
        }
        const PlayerId p = join(k.team);
        place(p, WorldPos(glm::vec3(SITE) + k.offset), k.yaw, 0.0f, true);
        // The request takes or refuses the lock at once, so no step is needed before checking.
        gs().initiate_bomb_defusal(p);
        if (k.accepted) {
            ASSERT_TRUE(gs().ordnance.defuse_lock.has_value());
            EXPECT_EQ(gs().ordnance.bomb.defuser_id, p);
        } else if (first) {
            EXPECT_EQ(gs().ordnance.defuse_lock->player, *first);
        } else {
            EXPECT_FALSE(gs().ordnance.defuse_lock.has_value());
        }
        server().forget_participants();
        reset_match(game::GameMode::Comp);
        live_round();
    }
}

TEST_F(Bomb, ADefuseEndingOnTheExpiryTickWinsTheRound) {
    join(Team::Blue);
    const PlayerId defuser = join(Team::Red);
    place(defuser, WorldPos(glm::vec3(SITE) + glm::vec3(0.0f, 0.0f, -1.0f)), 0.0f, 0.0f, true);
    planted();
    // A defuse takes 960 steps, or 5 seconds. Stopping after 959 leaves exactly one to go, which
    // the check below the loop confirms.
    for (int i = 0; i < 959; ++i) {
        if (i % PLANT_REPEAT_TICKS == 0) gs().initiate_bomb_defusal(defuser);
        step();
    }
    EXPECT_TRUE(got_of<ServerMessage::BombDefused>(defuser).empty());
    gs().initiate_bomb_defusal(defuser);
    // By now about 30 of the 35 seconds would remain. Cutting the timer to one tick makes the
    // defuse and the explosion due in the same step, and the defuse has to win: no explosion
    // message, no blast and a cleared bomb.
    gs().ordnance.bomb.timer = game::time_units::TICK_DT;  // would run out on this very step
    step();

    ASSERT_EQ(got_of<ServerMessage::BombDefused>(defuser).size(), 1u);
    EXPECT_TRUE(got_of<ServerMessage::BombExploded>(defuser).empty());
    EXPECT_FALSE(gs().ordnance.active_blast.has_value());
    EXPECT_EQ(gs().ordnance.bomb, BombState{});
    const auto ended = got_of<ServerMessage::RoundEnded>(defuser);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].winner, Team::Red);
    EXPECT_EQ(ended[0].reason, RoundEndReason::BombDefused);
    // The end of the round may bring other money updates, so the defuse reward is searched for
    // rather than expected at a fixed place.
    bool paid = false;
    for (const auto& m : got_of<ServerMessage::MoneyUpdate>(defuser))
        paid |= m.player_id == defuser && m.reason == MoneyReason::BombDefuse && m.delta == 300;
    EXPECT_TRUE(paid);
}

// A team emptied while the blast front still spreads sends the match back
// to warmup: the blast ends there and decides no round of the warmup.
TEST_F(Bomb, AReturnToWarmupEndsABlastStillSpreading) {
    const PlayerId planter = carrier();
    planted(game::time_units::TICK_DT);
    step();
    // The return to warmup has to happen while the front is spreading; without an active blast
    // here the rest would prove nothing.
    ASSERT_TRUE(gs().ordnance.active_blast.has_value());
    gs().return_to_warmup_due_to_missing_team(1, 0);
    // A blast left running would decide the round on step 116, so 200 steps go well past that
    // point.
    for (int i = 0; i < 200; ++i) step();
    EXPECT_TRUE(got_of<ServerMessage::RoundEnded>(planter).empty());
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);
}

// However the match ends (by vote mid-round, decided, voided by a ban), a
// bomb about to go off, a grenade on its fuse and a fire still burning end
// with it: no round result, money, damage or statistics record after the
// final result, and the phase waits for the map vote in MatchEnd.
TEST_F(Bomb, TheMatchsEndEndsTheBombAndEveryTimedEffectWithIt) {
    enum class End { Vote, Decided, Voided };
    const struct {
        const char* name;
        End end;
    } cases[] = {{"/endmatch vote", End::Vote}, {"decided", End::Decided}, {"voided by a ban", End::Voided}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset comes at the start of a case, because the previous one ended in MatchEnd with
        // its players and effects still around.
        reset_match(game::GameMode::Comp);
        clear_world();
        live_round();
        const PlayerId planter = carrier();
        const PlayerId victim = join(Team::Red);
        const WorldPos near(glm::vec3(SITE) + glm::vec3(0.0f, 0.0f, 3.0f));
        // Three metres from the bomb and right at the grenade and the fire, this player would be
        // hurt by whichever effect outlived the match.
        place(victim, near);
        gs().stats_maybe_open_match();
        // The statistics match has to be open first, or finding it closed after the end would show
        // nothing.
        ASSERT_TRUE(gs().stats_recorder.match_open);
        // Half a second is 96 ticks, and the grenade's 0.3 is shorter still, so both would run out
        // early in the 400 ticks that follow.
        planted(0.5f);
        launch(planter, game::weapon::WeaponType::HE, glm::vec3(near) + glm::vec3(0.0f, 0.3f, 0.0f), glm::vec3(0.0f),
               0.3f);
        gs().ordnance.fire_zones.push_back(server::ServerFireZone{{near}, planter, 0.0f, 0.0f});

        switch (c.end) {
            case End::Vote:
                // The command opens the vote and the other player's /yes carries it, so both
                // players have agreed.
                gs().handle_admin_command(planter, "/endmatch");
                gs().handle_admin_command(victim, "/yes");
                break;
            case End::Decided:
                // A finished round with no time left and a Blue score one above mr_rounds makes a
                // single flow update close the match.
                gs().match.phase = RoundState::RoundEnd;
                gs().match.phase_timer = 0.0f;
                gs().match.blue_score = gs().match.rules.mr_rounds + 1;
                gs().update_match_flow();
                break;
            case End::Voided:
                // The zero wait lets the single update below carry out the void at once.
                gs().pending_match_void = server::PendingMatchVoid{"P", {}, 0.0f};
                gs().update_pending_match_void();
                break;
        }
        // Checked before any further tick, so ending the match itself has to change the phase and
        // announce it, exactly once.
        ASSERT_EQ(gs().match.phase, RoundState::MatchEnd);
        ASSERT_EQ(got_of<ServerMessage::MatchEnded>(victim).size(), 1u);
        EXPECT_FALSE(gs().stats_recorder.match_open);
        forget_received();

        // Long past the bomb's timer, the fuse and the fire's pulses, short of the map vote.
        ticks(400);
        // Messages from before and during the ending were forgotten, so whatever turns up in these
        // checks was sent after the final result.
        EXPECT_TRUE(got_of<ServerMessage::BombExploded>(victim).empty());
        EXPECT_TRUE(got_of<ServerMessage::GrenadeDetonated>(victim).empty());
        EXPECT_TRUE(got_of<ServerMessage::RoundEnded>(victim).empty());
        EXPECT_TRUE(got_of<ServerMessage::MoneyUpdate>(victim).empty());
        EXPECT_TRUE(got_of<ServerMessage::PlayerDamaged>(victim).empty());
        EXPECT_TRUE(got_of<ServerMessage::PlayerDied>(victim).empty());
        EXPECT_TRUE(gs().game_state.get_player(victim)->is_alive);
        EXPECT_FALSE(gs().stats_recorder.match_open);
        EXPECT_EQ(gs().match.phase, RoundState::MatchEnd);
        EXPECT_EQ(gs().ordnance.bomb, BombState{});
        gs().store_waits.clear();
    }
}

}  // namespace bomb_test
