/*
 * Checks when a match record opens, whom it covers and what ends it. Nothing is recorded in warmup
 * or in the practice lobby; go_live opens the record, and from then on totals are kept by client
 * id, so they outlast a change of PlayerId. A player that leaves and comes back goes through
 * stats_note_left and then stats_seed_accum. A map change drops the open record. The last test
 * covers how a map gets its name.
 */
#include <gtest/gtest.h>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "server/tests/support/stats_fixture.hpp"

namespace stats_recorder_test {

using game::Team;
using game::protocol::messages::RoundState;
using server::GameServer;
using server::PlayerId;
using server_test_support::StatsTest;

class NetStatsRecorder : public StatsTest {};

TEST_F(NetStatsRecorder, NothingIsRecordedInWarmupAndLivePlayOpensTheRecord) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    const auto spectator = add(Team::Spectator, "s");
    const auto no_client = add(Team::Blue, "n");
    gs().clients.erase(no_client);

    // In warmup none of these three calls may leave a trace: the attempt to open, a death, or a
    // round end.
    gs().stats_maybe_open_match();
    die(b, a, 1000);
    gs().stats_on_round_end(Team::Red);
    EXPECT_FALSE(gs().stats_recorder.match_open);
    EXPECT_EQ(gs().stats_round_accum_of(a), nullptr);

    quarn::log::Capture capture;
    // The buy phase is enough to open the record. Of the four players two count: the spectator and
    // the one without a client get no accumulator.
    go_live(RoundState::BuyPhase);
    EXPECT_TRUE(gs().stats_recorder.match_open);
    EXPECT_EQ(capture.count("stats: match record opened (2 players)"), 1u);
    EXPECT_NE(gs().stats_round_accum_of(a), nullptr);
    EXPECT_EQ(gs().stats_round_accum_of(spectator), nullptr);
    EXPECT_EQ(gs().stats_round_accum_of(no_client), nullptr);
    EXPECT_EQ(gs().stats_client_id_of(a), client_id("a"));
    EXPECT_EQ(gs().stats_client_id_of(no_client), std::nullopt);
}

TEST_F(NetStatsRecorder, TheLobbyNeverOpensARecord) {
    add(Team::Red, "a");
    gs().match.rules.practice_lobby = true;
    go_live();
    EXPECT_FALSE(gs().stats_recorder.match_open);
}

TEST_F(NetStatsRecorder, ACompMatchShortOfATeamIsUnranked) {
    struct Case {
        game::GameMode mode;
        int red;
        int blue;
        bool unranked;
    };
    const Case cases[] = {
        {game::GameMode::Comp, 4, 5, true},
        {game::GameMode::Comp, 5, 5, false},
        {game::GameMode::Casual, 1, 1, false},
    };
    for (const Case& c : cases) {
        SetUp();
        gs().match.rules.mode = c.mode;
        // Set to the opposite of what is expected, so opening the record has to write the flag
        // both ways.
        gs().match.unranked_match = !c.unranked;
        for (int i = 0; i < c.red; ++i) add(Team::Red, "r" + std::to_string(i));
        for (int i = 0; i < c.blue; ++i) add(Team::Blue, "b" + std::to_string(i));
        // Makes ten people in the 4v5 case, which must still be unranked: a spectator doesn't fill
        // a team.
        add(Team::Spectator, "s");
        go_live();
        EXPECT_EQ(gs().match.unranked_match, c.unranked) << c.red << "v" << c.blue;
        server().forget_participants();
    }
}

TEST_F(NetStatsRecorder, AReturningPlayerKeepsItsCountersAndIsAbandonedAfter120Seconds) {
    struct Case {
        int away_secs;
        bool abandoned;
    };
    // The limit is inclusive: 119 s away leaves no mark, while 120 s marks the player as abandoned
    // even though it came back.
    for (const Case c : {Case{119, false}, Case{120, true}}) {
        SetUp();
        const auto a = add(Team::Red, "a");
        add(Team::Blue, "b");
        go_live();
        round(a).bait_kills = 3;
        aim(a).hes_thrown = 2;
        gs().game_state.get_player(a)->kills = 4;

        gs().stats_note_left(a);
        EXPECT_FALSE(accum("a").connected);
        ASSERT_TRUE(accum("a").left_at);
        server().clock.advance(std::chrono::seconds(c.away_secs));

        // Back under a new PlayerId, its scoreboard restored.
        const auto back = add(Team::Red, "a");
        // The scoreboard has to be restored before stats_seed_accum, which takes it as the
        // baseline (4 kills, 2 deaths). Otherwise the old kills would count as new growth at the
        // next round end.
        gs().game_state.get_player(back)->kills = 4;
        gs().game_state.get_player(back)->deaths = 2;
        gs().stats_seed_accum(back);
        EXPECT_TRUE(accum("a").connected);
        EXPECT_FALSE(accum("a").left_at);
        EXPECT_EQ(accum("a").abandoned, c.abandoned) << c.away_secs;
        EXPECT_EQ(round(back).bait_kills, 3u);
        EXPECT_EQ(aim(back).hes_thrown, 2u);
        EXPECT_EQ(accum("a").stats.seen_kills, 4u);
        EXPECT_EQ(accum("a").stats.seen_deaths, 2u);
        server().forget_participants();
    }
}

TEST_F(NetStatsRecorder, ScoreboardValuesAreCopiedIntoTheAccumulator) {
    const auto a = add(Team::Red, "a");
    go_live();
    auto* p = gs().game_state.get_player(a);
    p->score = 12.5f;
    p->team_flashes = 2;
    p->enemies_flashed = 7;
    p->name = "Renamed";
    // Copies the current values, not their growth since the last time. The new name lands in the
    // same accumulator, because that is found by client id.
    gs().stats_refresh_extras(a);
    EXPECT_EQ(accum("a").score, 12.5f);
    EXPECT_EQ(accum("a").team_flashes, 2u);
    EXPECT_EQ(accum("a").enemies_flashed, 7u);
    EXPECT_EQ(accum("a").name, "Renamed");
}

TEST_F(NetStatsRecorder, AMapChangeAbandonsTheOpenRecordAndTheChatStrikes) {
    const auto a = add(Team::Red, "a");
    go_live();
    // Gives the map change a strike to clear, so the empty check below means something.
    gs().note_chat_slur_strike(a);
    quarn::log::Capture capture;
    gs().stats_abandon_open_match();
    EXPECT_EQ(capture.count("stats: abandoning open match record (map changed mid-match)"), 1u);
    EXPECT_FALSE(gs().stats_recorder.match_open);
    EXPECT_TRUE(gs().stats_recorder.accums.empty());
    EXPECT_TRUE(gs().moderation.slur_strikes.empty());
}

TEST(StatsRecorderMapName, TheMapIsNamedByItsFolder) {
    EXPECT_EQ(server::stats_recorder::map_display_name("data/maps/_tests/example_map/map_baked.glb"), "example_map");
    quarn::ScopedFatalThrow throws;
    try {
        // Without a folder there is no name to give, so this is a fatal stop and not an empty
        // result.
        server::stats_recorder::map_display_name("map_baked.glb");
        ADD_FAILURE();
    } catch (const quarn::FatalError& e) {
        EXPECT_NE(std::string(e.what()).find(
                      "map path 'map_baked.glb' has no parent folder \u2014 map identity is the folder name"),
                  std::string::npos);
    }
}

}  // namespace stats_recorder_test
