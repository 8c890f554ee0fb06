/*
 * Drives a match server tick by tick and checks its phase, the messages sent to clients and the
 * log. Tests set match fields by hand through gs(), let tick() act on them, then read messages
 * with got() or got_of() and log lines through a Capture. Tests that loop over cases reuse one
 * fixture object: reset_match() opens a case, and forget_participants() followed by TearDown()
 * closes it. The last test has its own fixture and compares the phase changes of one match with
 * the match state sent for them.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/log/log.hpp"
#include "game/time_units.hpp"
#include "game/weapon/weapon.hpp"
#include "server/tests/support/match_fixture.hpp"

namespace match_flow_test {

using game::Team;
using game::protocol::messages::BombState;
using game::protocol::messages::RoundEndReason;
using game::protocol::messages::RoundState;
using game::protocol::messages::ServerMessage;
using server::PlayerId;

class NetMatchFlow : public server_test_support::MatchTest {
protected:
    // The events of a match in one line: S<round> started, R/B/D round won
    // or drawn, H half time, O overtime, M<winner> match over.
    std::string outline(PlayerId watcher) {
        // A variant holds one alternative at a time, so a message adds at most one mark, and the
        // marks keep the order in which got() lists them.
        std::string out;
        for (const auto& m : got(watcher)) {
            if (const auto* s = std::get_if<ServerMessage::RoundStarted>(&m)) out += fmt::format("S{} ", s->round_number);
            if (const auto* e = std::get_if<ServerMessage::RoundEnded>(&m))
                out += e->winner == Team::Red ? "R " : e->winner == Team::Blue ? "B " : "D ";
            if (std::holds_alternative<ServerMessage::HalfTime>(m)) out += "H ";
            if (std::holds_alternative<ServerMessage::OvertimeStarted>(m)) out += "O ";
            // Unlike the other marks this one has no trailing space. A match that stopped early
            // would leave a string ending in a space, and anything sent after the end would be
            // glued to the score, so both differ from the expected text.
            if (const auto* e = std::get_if<ServerMessage::MatchEnded>(&m))
                out += fmt::format("M{}:{}-{}", game::player::name(e->winner), e->red_score, e->blue_score);
        }
        return out;
    }
};

// The scripts show the rules at work: three wins take regulation, sides flip after round 2, and
// 2-2 after round 4 opens overtime, where two more wins decide. RBRBBRB goes to 2-2, then B, R, B
// in overtime: 1-2 there and 3-4 in all.
TEST_F(NetMatchFlow, ScriptedRoundsRunThroughHalfTimeOvertimeAndMatchEnd) {
    const struct {
        const char* winners;
        const char* outline;
        std::vector<std::string> lines;
    } cases[] = {
        {"RRR", "S1 R S2 R H S3 R MRed:3-0",
         {"=== HALF TIME === Score: Red 2 - Blue 0. Flipping sides (team colours unchanged).",
          "=== MATCH OVER === RED wins! Final: 3 - 0"}},
        {"RBRBRR", "S1 R S2 B H S3 R S4 B O S5 R S6 R MRed:4-2",
         {"=== HALF TIME === Score: Red 1 - Blue 1.",
          "=== OVERTIME === Regulation ended 2 - 2. First to 2 OT wins takes the match.",
          "RED wins round 5! Score: 3 - 2 [OT 1-0]", "=== MATCH OVER === RED wins! Final: 4 - 2"}},
        {"RBRBBRB", "S1 R S2 B H S3 R S4 B O S5 B S6 R S7 B MBlue:3-4",
         {"=== OVERTIME === Regulation ended 2 - 2.", "=== MATCH OVER === BLUE wins! Final: 3 - 4"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.winners);
        reset_match(game::GameMode::Comp);
        // With one player a side, two ready marks make a full start and a single kill wipes a
        // team.
        gs().team_size = 1;
        const PlayerId red = join(Team::Red);
        const PlayerId blue = join(Team::Blue);
        gs().match.ready_set = {red, blue};
        // Made anew in each case, so a line logged for an earlier match cannot satisfy this one.
        quarn::log::Capture capture;

        for (const char w : std::string(k.winners)) {
            // The first pass waits out warmup and the buy phase, later ones the break after the
            // previous round. A failed ASSERT leaves the test body, since the rest of the script
            // would mean nothing in the wrong phase.
            ASSERT_TRUE(tick_until_phase(RoundState::Playing));
            // The side that is to win is the one left alive, and a single tick must be enough to
            // notice the wipe.
            kill(w == 'R' ? blue : red);
            tick();
            ASSERT_EQ(gs().match.phase, RoundState::RoundEnd);
        }
        ASSERT_TRUE(tick_until_phase(RoundState::MatchEnd));
        EXPECT_EQ(outline(red), k.outline);
        EXPECT_EQ(outline(blue), k.outline);
        for (const auto& line : k.lines) EXPECT_TRUE(capture.contains(line)) << line;
        // The vote's delay took its first step in the tick that ended the match.
        EXPECT_EQ(gs().pending_map_vote_start, 20.0f - game::time_units::TICK_DT);
        // A decided match stands still until the map vote.
        ticks(200);
        EXPECT_EQ(gs().match.phase, RoundState::MatchEnd);
        server().forget_participants();
        // gtest calls TearDown() once more when the body returns, so it has to bear being run
        // again on the same fixture.
        TearDown();
    }
}

TEST_F(NetMatchFlow, CasualWarmupCountsDownOnlyWhileBothTeamsHaveAPlayer) {
    reset_match(game::GameMode::Casual);
    join(Team::Red);
    const PlayerId b = join(Team::Blue);
    // At 192 ticks a second this is about 0.2 s. The check below therefore holds only if the reset
    // left a clock far shorter than the 30 s a restarted countdown gets.
    ticks(40);
    EXPECT_LT(gs().match.phase_timer, 0.5f);

    // A leaver sends the countdown back to 30 s; a same-team pair never starts.
    gs().process_player_disconnection_and_cleanup(gs().clients.at(b).addr);
    // Two players again, but both Red. The exact 30.0 below shows that 200 ticks took not even one
    // step off the clock.
    const PlayerId c = join(Team::Red);
    ticks(200);
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);
    EXPECT_EQ(gs().match.phase_timer, 30.0f);

    ASSERT_TRUE(gs().apply_team_change(c, Team::Blue));
    // Three ticks take about 0.016 s, so a value between 29 and 30 means the countdown has begun
    // from its full length.
    ticks(3);
    EXPECT_LT(gs().match.phase_timer, 30.0f);
    EXPECT_GT(gs().match.phase_timer, 29.0f);
}

// Kind 0 starts a full match, 1 a short one logged as unranked, and 2 leaves the match in warmup.
// Two full teams need only their ready marks; 1v1 with team_size 2 needs the consents as well, and
// 1v2 stays in warmup even with both.
TEST_F(NetMatchFlow, CompStartsOnFullReadyOrOnAnEvenShortStartWithEveryConsent) {
    const struct {
        const char* name;
        std::uint32_t red, blue;
        bool all_ready, all_consent;
        std::uint8_t kind;
    } cases[] = {
        {"full teams ready", 2, 2, true, false, 0},
        {"full teams, one not ready", 2, 2, false, false, 2},
        {"1v1 ready without consents", 1, 1, true, false, 2},
        {"1v1 ready and consenting", 1, 1, true, true, 1},
        {"1v2 ready and consenting", 1, 2, true, true, 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_match(game::GameMode::Comp);
        gs().team_size = 2;
        std::vector<PlayerId> all;
        for (std::uint32_t i = 0; i < k.red; ++i) all.push_back(join(Team::Red));
        for (std::uint32_t i = 0; i < k.blue; ++i) all.push_back(join(Team::Blue));
        for (std::size_t i = 0; i < all.size(); ++i) {
            // A case that is not all ready leaves out just the first player, so one missing mark
            // out of four must hold the start back.
            if (k.all_ready || i > 0) gs().match.ready_set.insert(all[i]);
            if (k.all_consent) gs().match.short_start_consents.insert(all[i]);
        }
        // Read before the tick, because the tick may start the match and leave warmup.
        EXPECT_EQ(gs().comp_start_kind(), k.kind);
        quarn::log::Capture capture;
        tick();
        EXPECT_EQ(gs().match.phase, k.kind == 2 ? RoundState::Warmup : RoundState::BuyPhase);
        // Compared with a bool, so the line must also be absent from a full start and from a start
        // that did not happen.
        EXPECT_EQ(capture.contains("Comp short-start: 1v1 (team_size 2) \u2014 all 2 players consented; match will be "
                                   "UNRANKED"),
                  k.kind == 1);
        if (k.kind != 2) { EXPECT_EQ(got_of<ServerMessage::RoundStarted>(all[0]).at(0).round_number, 1u); }
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, AnyRosterChangeInACompWarmupWithdrawsEveryReadyAndConsent) {
    const struct {
        const char* name;
        // Runs on a roster of two Reds. The join case calls the roster hook by itself and adds
        // nobody, so it expects the same messages as a switch.
        std::function<void(NetMatchFlow&, PlayerId)> change;
        bool mover_stays;
    } cases[] = {
        {"join", [](NetMatchFlow& t, PlayerId) { t.gs().on_roster_changed(); }, true},
        {"switch", [](NetMatchFlow& t, PlayerId p) { t.gs().apply_team_change(p, Team::Blue); }, true},
        // A leaver's own ready and consent go with it, unannounced.
        {"leave", [](NetMatchFlow& t, PlayerId p) {
             t.gs().process_player_disconnection_and_cleanup(t.gs().clients.at(p).addr);
         }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_match(game::GameMode::Comp);
        const PlayerId watcher = join(Team::Red);
        const PlayerId mover = join(Team::Red);
        // Written directly after both joins, so the marks are in place without being announced,
        // and the lists compared below hold just the withdrawals.
        gs().match.ready_set = {watcher, mover};
        gs().match.short_start_consents = {watcher, mover};
        k.change(*this, mover);
        EXPECT_TRUE(gs().match.ready_set.empty());
        EXPECT_TRUE(gs().match.short_start_consents.empty());
        // One withdrawal for each player who remains, the watcher ahead of the mover. The vectors
        // are compared whole, so a doubled, missing or reordered message fails.
        std::vector<ServerMessage::PlayerReady> readies = {{watcher, false}};
        std::vector<ServerMessage::ShortStartConsent> consents = {{watcher, false}};
        if (k.mover_stays) {
            readies.push_back({mover, false});
            consents.push_back({mover, false});
        }
        EXPECT_EQ(got_of<ServerMessage::PlayerReady>(watcher), readies);
        EXPECT_EQ(got_of<ServerMessage::ShortStartConsent>(watcher), consents);
        const auto states = got_of<game::protocol::messages::MatchState>(watcher);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back().ready_players, 0u);
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, WarmupHoldsInAPracticeLobbyAndWithoutWarmupStartsAtTheMinimum) {
    reset_match(game::GameMode::Casual);
    gs().match.rules.practice_lobby = true;
    join(Team::Red);
    join(Team::Blue);
    // About 1.6 s with a player on both teams, which is when a casual warmup otherwise counts
    // down.
    ticks(300);
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);

    // There is no TearDown() in between, so the Red and Blue players from above stay and count
    // towards the minimum. Two of three keep the match in warmup; the third join starts it without
    // anyone being marked ready.
    reset_match(game::GameMode::Comp);
    gs().match.rules.warmup_secs = 0.0f;
    gs().match.rules.min_players_to_start = 3;
    tick();
    EXPECT_EQ(gs().match.phase, RoundState::Warmup);
    join(Team::Red);
    tick();
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
    EXPECT_EQ(gs().match.round_number, 1u);

    // Nobody on a team: the buy timer stands still.
    server().forget_participants();
    TearDown();
    // Compared for equality after 50 ticks, so even a single step of the clock would show.
    const float left = gs().match.phase_timer;
    ticks(50);
    EXPECT_EQ(gs().match.phase_timer, left);
    EXPECT_EQ(gs().match.phase, RoundState::BuyPhase);
}

TEST_F(NetMatchFlow, TheBuyTimerStandsStillWhileNobodyPlaysWithoutWarmupOrAMapVoteIsNear) {
    const struct {
        const char* name;
        // The two rows with nobody on a team differ only in this value, 0 against 0.5, and that
        // alone decides whether the timer runs.
        float warmup_secs;
        bool on_teams, vote_running, vote_pending, runs;
    } cases[] = {
        {"players, no vote", 0.0f, true, false, false, true},
        {"nobody on a team without warmup", 0.0f, false, false, false, false},
        {"nobody on a team with a warmup", 0.5f, false, false, false, true},
        {"a map vote running", 0.5f, true, true, false, false},
        {"a map vote pending", 0.5f, true, false, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_match(game::GameMode::Comp);
        gs().match.rules.warmup_secs = k.warmup_secs;
        gs().match.phase = RoundState::BuyPhase;
        // Phase and clock are set by hand, so no match start is needed. Three ticks take about
        // 0.016 s, far from using up the 10 s.
        gs().match.phase_timer = 10.0f;
        if (k.on_teams) join(Team::Red);
        if (k.vote_running) gs().map_vote.emplace();
        // Far beyond three ticks, so the vote stays pending for the whole case.
        if (k.vote_pending) gs().pending_map_vote_start = 100.0f;
        ticks(3);
        EXPECT_EQ(gs().match.phase_timer < 10.0f, k.runs);
        gs().map_vote.reset();
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, ALiveRoundEndsByItsOwnRules) {
    // Says whose bomb is down. The attackers are Blue in each case, so the ByRed row shows that
    // the planting team decides and not the attacking side: with Blue wiped, Red's bomb lets the
    // round end, while Blue's own keeps it going.
    enum Planted { None, ByRed, ByBlue };
    const struct {
        const char* name;
        bool red_alive, blue_alive;
        Planted planted;
        bool time_up;
        bool blast;
        RoundState phase;
        // Empty when the round must go on, in which case no RoundEnded may have been sent.
        std::optional<std::pair<Team, RoundEndReason>> ended;
        const char* line;
    } cases[] = {
        {"both wiped, no bomb: draw", false, false, None, false, false, RoundState::RoundEnd,
         std::pair{Team::Spectator, RoundEndReason::Draw}, "Round 1 - Both teams eliminated!"},
        {"both wiped, bomb planted: planters win", false, false, ByBlue, false, false, RoundState::RoundEnd,
         std::pair{Team::Blue, RoundEndReason::Elimination}, "Round 1 - Mutual wipe with bomb planted by Blue, planters win"},
        {"blue wiped with its bomb ticking", true, false, ByBlue, false, false, RoundState::Playing, std::nullopt,
         "Elimination check: red_alive=1, blue_alive=0, red_count=1, blue_count=1"},
        {"blue wiped, red bomb planted", true, false, ByRed, false, false, RoundState::RoundEnd,
         std::pair{Team::Red, RoundEndReason::Elimination}, "RED wins round 1!"},
        {"red wiped", false, true, None, false, false, RoundState::RoundEnd,
         std::pair{Team::Blue, RoundEndReason::Elimination}, "BLUE wins round 1!"},
        {"time up: the defenders win", true, true, None, true, false, RoundState::RoundEnd,
         std::pair{Team::Red, RoundEndReason::Timeout}, "RED wins round 1!"},
        {"time up with the bomb planted", true, true, ByBlue, true, false, RoundState::Playing, std::nullopt, ""},
        {"a blast front waits for its own result", false, false, None, true, true, RoundState::Playing, std::nullopt,
         ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        reset_match(game::GameMode::Comp);
        const PlayerId red = join(Team::Red);
        const PlayerId blue = join(Team::Blue);
        gs().match.phase = RoundState::Playing;
        gs().match.round_number = 1;
        // Makes Red the defenders, which is why the time-up case expects Red to win by Timeout.
        gs().match.round_attacker = Team::Blue;
        // Zero has run out by the first tick, while 10 s and the bomb's 35 s outlast both ticks,
        // so no case ends by a clock it did not ask for.
        gs().match.phase_timer = k.time_up ? 0.0f : 10.0f;
        if (k.planted != None) {
            gs().ordnance.bomb.planted = true;
            gs().ordnance.bomb.planted_by_team = k.planted == ByRed ? Team::Red : Team::Blue;
            gs().ordnance.bomb.timer = 35.0f;
        }
        // Both players are dead and the time is up in this case, so the blast has to hold back two
        // rules that would each end the round.
        if (k.blast) gs().ordnance.active_blast.emplace();
        // The kills come before the Capture opens, so it holds only what the two ticks log.
        if (!k.red_alive) kill(red);
        if (!k.blue_alive) kill(blue);
        quarn::log::Capture capture;
        // The second tick shows that a round ends once, as exactly one RoundEnded is expected
        // after both. A round that goes on is examined twice, hence the count of 2 further down.
        tick();
        tick();
        EXPECT_EQ(gs().match.phase, k.phase);
        const auto ended = got_of<ServerMessage::RoundEnded>(red);
        if (k.ended) {
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended[0].winner, k.ended->first);
            EXPECT_EQ(ended[0].reason, k.ended->second);
        } else {
            EXPECT_TRUE(ended.empty());
        }
        if (*k.line) { EXPECT_TRUE(capture.contains(k.line)); }
        if (k.phase == RoundState::Playing && k.planted != None && !k.blue_alive) {
            // Logged again on every tick while the wiped team's bomb ticks.
            EXPECT_EQ(capture.count("Elimination check:"), 2u);
        }
        // A planted bomb that an elimination decided is reset for everyone.
        const auto bomb_updates = got_of<ServerMessage::BombStateUpdate>(red);
        // The test of k.ended comes first because the last one reads through it. A double wipe
        // with Blue's bomb ends by Elimination and gives one update; a plain draw has no bomb, and
        // a bomb in a round that goes on is left alone.
        const bool reset = k.ended && k.planted != None && k.ended->second == RoundEndReason::Elimination;
        ASSERT_EQ(bomb_updates.size(), reset ? 1u : 0u);
        if (reset) { EXPECT_EQ(bomb_updates[0].bomb, BombState{}); }
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, AnEmptyTeamEndsTheRoundOnlyByTheClockOrSendsTheMatchToWarmup) {
    for (const bool allow : {false, true}) {
        SCOPED_TRACE(allow);
        reset_match(game::GameMode::Comp);
        gs().match.rules.allow_empty_team_rounds = allow;
        const PlayerId red = join(Team::Red);
        gs().match.phase = RoundState::Playing;
        gs().match.round_number = 7;
        gs().match.red_score = 4;
        gs().match.blue_score = 2;
        // A tick is about 0.0052 s, so some 0.0148 s remain after the first one and the round is
        // still live if empty teams are allowed. Four more ticks bring the total to 0.026 s and
        // run the clock out.
        gs().match.phase_timer = 0.02f;
        quarn::log::Capture capture;
        tick();
        EXPECT_EQ(gs().match.phase, allow ? RoundState::Playing : RoundState::Warmup);
        if (!allow) {
            EXPECT_TRUE(capture.contains(
                "Returning to Warmup: red=1 blue=0 (need both teams; round 7 preserved, score 4-2)"));
            // Equal to the full warmup time, so the clock has taken no step in the tick that
            // changed the phase.
            EXPECT_EQ(gs().match.phase_timer, gs().match.rules.warmup_secs);
        } else {
            ticks(4);
            EXPECT_EQ(gs().match.phase, RoundState::RoundEnd);
            EXPECT_TRUE(capture.contains("Round 7 - Time ran out (waiting for players)"));
            EXPECT_TRUE(got_of<ServerMessage::RoundEnded>(red).empty());
        }
        // Holds on both paths: neither the return to warmup nor a round closed without a result
        // touches the round number or Red's score.
        EXPECT_EQ(gs().match.round_number, 7u);
        EXPECT_EQ(gs().match.red_score, 4u);
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, ACasualMatchDownToOnePlayerResetsToWarmupWithANilScore) {
    reset_match(game::GameMode::Casual);
    const PlayerId stays = join(Team::Red);
    const PlayerId leaves = join(Team::Blue);
    // The values differ from those of a fresh match, so a field the reset leaves alone can be told
    // from one it clears. Of those checked below, sides_swapped is the one that must survive.
    gs().match.phase = RoundState::RoundEnd;
    gs().match.round_number = 5;
    gs().match.red_score = 3;
    gs().match.blue_score = 1;
    gs().match.red_loss_streak = 2;
    gs().match.overtime = true;
    gs().match.last_round_loser = Team::Blue;
    gs().match.sides_swapped = true;
    quarn::log::Capture capture;
    // No tick follows, so the reset has to happen within the disconnection itself, even from
    // RoundEnd.
    gs().process_player_disconnection_and_cleanup(gs().clients.at(leaves).addr);

    const auto& m = gs().match;
    EXPECT_EQ(m.phase, RoundState::Warmup);
    EXPECT_EQ(m.phase_timer, 30.0f);
    EXPECT_EQ(m.round_number, 0u);
    // Unsigned counters this small cannot cancel out, so the sum is 0 only if each of them is.
    EXPECT_EQ(m.red_score + m.blue_score + m.red_loss_streak, 0u);
    EXPECT_FALSE(m.overtime);
    EXPECT_FALSE(m.last_round_loser);
    EXPECT_TRUE(m.sides_swapped);
    bool logged = false;
    for (const auto& r : capture.records())
        logged |= r.target == "server::modes" &&
                  r.message == "Casual: player count dropped below 2 (now 1); resetting to Warmup with 0-0 scoreline";
    EXPECT_TRUE(logged);
    const auto states = got_of<game::protocol::messages::MatchState>(stays);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().round_state, RoundState::Warmup);
}

// Warmup is play before the match: its kills, deaths, assists and score are
// gone from the scoreboard when round 1 starts, a warmup leaver's kept ones
// too, so that the scoreboard counts the match as its record does.
TEST_F(NetMatchFlow, TheMatchStartClearsWhatWarmupCounted) {
    namespace msg = game::protocol::messages;
    for (const game::GameMode mode : {game::GameMode::Comp, game::GameMode::Casual}) {
        SCOPED_TRACE(mode == game::GameMode::Comp ? "ready-up" : "casual countdown");
        reset_match(mode);
        gs().team_size = 1;
        // Emptied before each case, so that the record checks at the end see only what this match
        // put there.
        gs().stats_recorder.match_open = false;
        gs().stats_recorder.accums.clear();
        const PlayerId red = join(Team::Red);
        const PlayerId blue = join(Team::Blue);
        // The record is keyed by client_id and not by PlayerId, so the lookups at the end need
        // known, distinct ids.
        gs().clients.at(red).client_id = "red-id";
        gs().clients.at(blue).client_id = "blue-id";
        // Looks the player up at each call instead of keeping a reference, which the ticks in
        // between could leave stale.
        const auto row = [&](PlayerId id) -> msg::NetworkPlayer& { return *gs().game_state.get_player(id); };
        // Goes through the damage path with a named killer, so that the kill, the death and the
        // score are credited.
        const auto frag = [&](PlayerId killer, PlayerId victim) {
            gs().apply_player_damage_and_check_kill(
                killer, victim, 500.0f, msg::Hitbox::Chest,
                msg::KillType::Weapon{static_cast<std::uint8_t>(game::weapon::WeaponType::Rifle), false},
                {1.0f, 0.0f, 0.0f}, 10.0f, false);
        };
        // Warmup: a kill, and the assists and flashes a warmup also counts.
        frag(red, blue);
        // Without these asserts the test could pass on counters that had been 0 all along.
        ASSERT_EQ(row(red).kills, 1u);
        ASSERT_EQ(row(blue).deaths, 1u);
        ASSERT_GT(row(red).score, 0.0f);
        row(red).assists = 2;
        row(red).flash_assists = 1;
        row(red).team_flashes = 1;
        row(red).enemies_flashed = 3;
        // This player has no row in the game state, so clearing the rows alone would leave these
        // counters untouched.
        server::StashedPlayer leaver;
        leaver.team = Team::Blue;
        leaver.kills = 4;
        leaver.deaths = 1;
        leaver.assists = 1;
        leaver.flash_assists = 1;
        leaver.team_flashes = 2;
        leaver.enemies_flashed = 2;
        leaver.score = 6.0f;
        gs().stash["left-id"] = leaver;
        gs().match.ready_set = {red, blue};

        // Comp starts on the two ready marks, but Casual has to wait out its countdown. The limit
        // of 192 * 31 = 5952 ticks is one second more than 30 s.
        ASSERT_TRUE(tick_until_phase(RoundState::BuyPhase, 192 * 31));
        ASSERT_EQ(gs().match.round_number, 1u);
        tick();
        // The scoreboard as the players get it at round 1's start.
        const auto& snapshot = last_snapshot(red);
        ASSERT_TRUE(snapshot.has_value());
        // Just the two present players: the stashed one is kept but not sent.
        ASSERT_EQ(snapshot->players.size(), 2u);
        for (const msg::NetworkPlayer& p : snapshot->players) {
            SCOPED_TRACE(p.id.value);
            EXPECT_EQ(std::tuple(p.kills, p.deaths, p.assists, p.flash_assists, p.team_flashes, p.enemies_flashed),
                      std::tuple(0, 0, 0, 0, 0u, 0u));
            EXPECT_EQ(p.score, 0.0f);
        }
        const server::StashedPlayer& kept = gs().stash.at("left-id");
        EXPECT_EQ(std::tuple(kept.kills, kept.deaths, kept.assists, kept.flash_assists, kept.team_flashes,
                             kept.enemies_flashed),
                  std::tuple(0, 0, 0, 0, 0u, 0u));
        EXPECT_EQ(kept.score, 0.0f);
        EXPECT_EQ(kept.team, Team::Blue) << "the seat stays held";

        // Round 1's kill: the scoreboard and the record count it alike.
        ASSERT_TRUE(tick_until_phase(RoundState::Playing));
        // A warmup kill left standing would give Red 2 on the scoreboard against 1 in the record.
        frag(red, blue);
        tick();
        ASSERT_EQ(gs().match.phase, RoundState::RoundEnd);
        const auto& record = gs().stats_recorder.accums;
        ASSERT_TRUE(record.contains("red-id") && record.contains("blue-id"));
        EXPECT_EQ(row(red).kills, 1u);
        EXPECT_EQ(record.at("red-id").stats.kills, 1u);
        EXPECT_EQ(row(blue).deaths, 1u);
        EXPECT_EQ(record.at("blue-id").stats.deaths, 1u);
        EXPECT_EQ(row(red).assists, 0u);

        // The case stops in the middle of a match, so its record is closed by hand before the
        // players go.
        gs().stats_recorder.match_open = false;
        gs().stats_recorder.accums.clear();
        server().forget_participants();
        TearDown();
    }
}

TEST_F(NetMatchFlow, ABanVoidsACompMatchFiveSecondsLaterWhileItsRecordIsOpen) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        reset_match(game::GameMode::Comp);
        const PlayerId red = join(Team::Red);
        join(Team::Blue);
        gs().match.phase = RoundState::Playing;
        // Far longer than the 970 ticks the case can run, about 5 s, so the round cannot time out
        // before the void is due.
        gs().match.phase_timer = 100.0f;
        gs().match.round_attacker = Team::Blue;
        gs().match.red_score = 2;
        gs().stats_recorder.match_open = open;
        gs().pending_match_void =
            server::PendingMatchVoid{"Cheater", game::protocol::messages::BanAnnounceReason::CheatAimbot, 5.0f};
        quarn::log::Capture capture;
        // Five seconds are 960 ticks. After 950 the void is still pending, and the 20 more allowed
        // leave room for rounding in the countdown.
        ticks(950);
        EXPECT_TRUE(gs().pending_match_void.has_value());
        EXPECT_TRUE(tick_until([&] { return !gs().pending_match_void; }, 20));
        // With the record closed the pending void is still used up, but the round goes on and no
        // MatchEnded is sent.
        EXPECT_EQ(gs().match.phase, open ? RoundState::MatchEnd : RoundState::Playing);
        const auto ended = got_of<ServerMessage::MatchEnded>(red);
        if (open) {
            ASSERT_EQ(ended.size(), 1u);
            EXPECT_EQ(ended[0].winner, Team::Spectator);
            EXPECT_EQ(ended[0].red_score, 2u);
            ASSERT_TRUE(ended[0].voided_by.has_value());
            EXPECT_EQ(ended[0].voided_by->first, "Cheater");
            EXPECT_TRUE(capture.contains("=== MATCH VOIDED === Cheater removed mid-match ("));
            // Still the whole 20 s, whereas a match decided by rounds has already taken one step
            // off it in the tick it ended.
            EXPECT_EQ(gs().pending_map_vote_start, 20.0f);
        } else {
            EXPECT_TRUE(ended.empty());
        }
        gs().stats_recorder.match_open = false;
        server().forget_participants();
        TearDown();
    }
}

}  // namespace match_flow_test

namespace match_flow_phase_send_test {

using game::Team;
using game::protocol::messages::MatchState;
using game::protocol::messages::RoundState;
using server::PlayerId;

class NetMatchFlowSend : public server_test_support::MatchTest {};

// Each phase change reaches the clients in the tick it happens, with the new
// phase's clock (a round end shows its own seconds, a live round unfreezes
// at once); the once-a-second send goes on besides.
TEST_F(NetMatchFlowSend, EveryPhaseChangeSendsTheMatchStateInItsOwnTick) {
    gs().team_size = 1;
    const PlayerId red = join(Team::Red);
    const PlayerId blue = join(Team::Blue);
    gs().match.ready_set = {red, blue};
    std::vector<RoundState> changes;
    std::size_t before_count = 0;
    // Bounded, so a match stuck in one phase still ends the loop; the list of changes is then too
    // short and the final comparison fails.
    for (int i = 0; i < 2000 && changes.size() < 4; ++i) {
        const RoundState before = gs().match.phase;
        // Ends the live round on its first tick instead of waiting for the round clock.
        if (before == RoundState::Playing) kill(blue);
        tick();
        const auto states = got_of<MatchState>(red);
        if (gs().match.phase != before) {
            SCOPED_TRACE(fmt::format("change {} at tick {}", changes.size(), i));
            // The last message alone could be an old one. Once a tick has gone by, a count above
            // the previous one shows that a new state came in this very tick.
            ASSERT_GT(states.size(), before_count);
            EXPECT_EQ(states.back().round_state, gs().match.phase);
            // Exact equality, so the message has to be built after the new phase's clock is set.
            EXPECT_EQ(states.back().phase_time_left, gs().match.phase_timer);
            EXPECT_EQ(states.back().round_number, gs().match.round_number);
            changes.push_back(gs().match.phase);
        }
        before_count = states.size();
    }
    EXPECT_EQ(changes,
              (std::vector<RoundState>{RoundState::BuyPhase, RoundState::Playing, RoundState::RoundEnd, RoundState::BuyPhase}));
    EXPECT_EQ(got_of<MatchState>(blue).size(), got_of<MatchState>(red).size());
}

}  // namespace match_flow_phase_send_test
