/*
 * Checks what is left of a match once it ends: the text of its weapon counters, its database rows
 * and the scoreboard sent to the players. Numbers gather in accumulators while the record is open;
 * stats_on_match_end() closes it and hands the rows to the store, which works on its own thread.
 * The store's answer is applied later, by poll_store_waits() or a server pass, and only then does
 * the scoreboard go out. Tests therefore let the store finish before they read rows or expect a
 * scoreboard.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/log/log.hpp"
#include "server/tests/support/stats_fixture.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace match_record_test {

using game::Team;
using game::protocol::messages::MatchStatLine;
using game::protocol::messages::ServerMessage;
using server::GameServer;
using server::PlayerId;
using server_test_support::StatsTest;

// An id found in a single map already gets an entry, with 0 for the counters it lacks, as id 0
// shows with damage only. Ids sort as numbers, so 10 follows 2. Damage is rounded, 110.6 to 111
// and 2.5 to 3, and kept within 32 unsigned bits: -3 gives 0 and 1e12 gives 4294967295. A NaN
// gives 0.
TEST(MatchRecordText, WeaponCountersAreWrittenByAscendingIdWithWholeDamage) {
    struct Case {
        std::string what;
        game::stats::PlayerMatchStats stats;
        std::string want;
    };
    const auto with = [](auto fill) {
        game::stats::PlayerMatchStats s;
        fill(s);
        return s;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"nothing", {}, "{}"},
        {"one rifle", with([](auto& s) {
             s.weapon_shots = {{5, 10}};
             s.weapon_hits = {{5, 4}};
             s.weapon_damage = {{5, 110.6f}};
             s.weapon_kills = {{5, 1}};
         }),
         R"({"5":{"f":10,"h":4,"k":1,"d":111,"hs":0}})"},
        {"ids in numeric order, each once", with([](auto& s) {
             s.weapon_shots = {{10, 1}, {2, 3}};
             s.weapon_headshots = {{2, 1}};
             s.weapon_damage = {{0, 2.5f}};
         }),
         R"({"0":{"f":0,"h":0,"k":0,"d":3,"hs":0},"2":{"f":3,"h":0,"k":0,"d":0,"hs":1},"10":{"f":1,"h":0,"k":0,"d":0,"hs":0}})"},
        {"damage out of range or not a number", with([&](auto& s) {
             s.weapon_damage = {{1, -3.0f}, {3, 1e12f}, {4, nan}};
         }),
         R"({"1":{"f":0,"h":0,"k":0,"d":0,"hs":0},"3":{"f":0,"h":0,"k":0,"d":4294967295,"hs":0},"4":{"f":0,"h":0,"k":0,"d":0,"hs":0}})"},
    };
    for (const Case& c : cases) EXPECT_EQ(server::stats_recorder::weapon_stats_text(c.stats), c.want) << c.what;
}

class NetMatchRecord : public StatsTest {
protected:
    // won and abandoned of every row of the newest match, by client id.
    std::map<std::string, std::pair<std::string, std::string>> results() {
        // The store writes on its own thread; without this wait the newest match found could be an
        // earlier one.
        stats_test_support::barrier(gs().stats);
        stats_test_support::Inspector db(server().db_path());
        // Keyed by the first letter of client_id, so players in one match need different first
        // letters. A missing result reads as the text NULL.
        std::map<std::string, std::pair<std::string, std::string>> out;
        for (auto& row : db.rows("SELECT u.client_id, mp.won, mp.abandoned FROM match_players mp "
                                 "JOIN users u ON u.id = mp.user_id WHERE mp.match_id = (SELECT max(id) FROM matches)"))
            out[row[0].substr(0, 1)] = {row[1], row[2]};
        return out;
    }
    std::string newest_match(const std::string& column) {
        stats_test_support::barrier(gs().stats);
        return stats_test_support::Inspector(server().db_path())
            .text("SELECT " + column + " FROM matches ORDER BY id DESC LIMIT 1");
    }
};

// Whoever abandons loses even if the team won: with c away for 200 s and Red winning, c gets 0 and
// 1 while a and b get no result. After 30 s c has no result and no mark, and the others count as
// usual. In an unranked match even 200 s leave no mark.
TEST_F(NetMatchRecord, EachRowsResultFollowsVoidsAndAbandons) {
    using Rows = std::map<std::string, std::pair<std::string, std::string>>;
    struct Case {
        std::string what;
        std::function<void(GameServer&, PlayerId c)> before_end;
        Team winner;
        Rows want;
    };
    const auto none = [](GameServer&, PlayerId) {};
    const Case cases[] = {
        {"nobody left", none, Team::Red, {{"a", {"1", "0"}}, {"b", {"0", "0"}}, {"c", {"1", "0"}}}},
        {"voided", [](GameServer& s, PlayerId) { s.stats_recorder.match_voided = true; }, Team::Spectator,
         {{"a", {"NULL", "0"}}, {"b", {"NULL", "0"}}, {"c", {"NULL", "0"}}}},
        {"short-handed and c left long ago",
         [&](GameServer& s, PlayerId c) {
             s.match.unranked_match = true;
             s.stats_note_left(c);
             // Moves the fixture's clock, so no real time passes. The limit for an abandon lies
             // between these 200 s and the 30 s used further down.
             server().clock.advance(std::chrono::seconds(200));
         },
         Team::Red, {{"a", {"NULL", "0"}}, {"b", {"NULL", "0"}}, {"c", {"NULL", "0"}}}},
        {"c left 200 s before the end",
         [&](GameServer& s, PlayerId c) {
             s.stats_note_left(c);
             server().clock.advance(std::chrono::seconds(200));
         },
         Team::Red, {{"a", {"NULL", "0"}}, {"b", {"NULL", "0"}}, {"c", {"0", "1"}}}},
        {"c left 30 s before the end",
         [&](GameServer& s, PlayerId c) {
             s.stats_note_left(c);
             server().clock.advance(std::chrono::seconds(30));
         },
         Team::Blue, {{"a", {"0", "0"}}, {"b", {"1", "0"}}, {"c", {"NULL", "0"}}}},
        {"c came back after being away too long", [this](GameServer&, PlayerId) { accum("c").abandoned = true; },
         Team::Red, {{"a", {"NULL", "0"}}, {"b", {"NULL", "0"}}, {"c", {"0", "1"}}}},
    };
    for (const Case& k : cases) {
        // gtest has already run SetUp() once; it runs again here so that each case can add a, b
        // and c anew.
        SetUp();
        add(Team::Red, "a");
        add(Team::Blue, "b");
        const auto c = add(Team::Red, "c");
        gs().team_size = 1;
        go_live();
        k.before_end(gs(), c);
        gs().stats_on_match_end(k.winner);
        EXPECT_EQ(results(), k.want) << k.what;
        EXPECT_EQ(newest_match("winner"), k.winner == Team::Spectator ? "spectator" : k.winner == Team::Red ? "red" : "blue");
        server().forget_participants();
    }
}

TEST_F(NetMatchRecord, TheScoreboardGoesOutWithTheLastCareerAnswerAndTheRecordCloses) {
    const auto a = add(Team::Red, "a");
    const auto b = add(Team::Blue, "b");
    go_live();
    // Three headshots in nine kills give the hs_pct of 0.33333334 below, and the one multi_5k
    // turns had_ace on.
    accum("a").stats.kills = 9;
    accum("a").stats.headshots = 3;
    accum("a").stats.multi_5k = 1;
    // Must not reach the row as it is: it is logged once and stored as 0.0.
    accum("a").aim.peak_speed = std::numeric_limits<float>::infinity();
    // Set on the player in the game state and not in the accumulator, so the scoreboard line has
    // to draw on both.
    gs().game_state.get_player(a)->enemies_flashed = 4;
    gs().note_chat_link_strike(b);
    forget_received();

    quarn::log::Capture capture;
    gs().stats_on_match_end(Team::Red);
    EXPECT_FALSE(gs().stats_recorder.match_open);
    EXPECT_TRUE(gs().stats_recorder.accums.empty());
    EXPECT_TRUE(gs().moderation.link_strikes.empty());

    // The order matters: polling before the store is done might find no answer yet and send no
    // scoreboard.
    stats_test_support::barrier(gs().stats);
    gs().poll_store_waits();
    const auto boards = got_of<ServerMessage::MatchStats>(b);
    ASSERT_EQ(boards.size(), 1u);
    ASSERT_EQ(boards[0].lines.size(), 2u);
    // The order of the two lines is not taken for granted, so a's line is found by its name.
    const MatchStatLine& line = boards[0].lines[0].name == "P" + std::to_string(a.value) ? boards[0].lines[0]
                                                                                        : boards[0].lines[1];
    EXPECT_EQ(line.hs_pct, 0.33333334f);
    EXPECT_EQ(line.adr, 0.0f);
    EXPECT_EQ(line.kast, 0.0f);
    EXPECT_EQ(line.career_rating, 0.0f);
    EXPECT_TRUE(line.had_ace);
    EXPECT_EQ(line.enemies_flashed, 4u);
    EXPECT_TRUE(gs().store_waits.empty());

    EXPECT_EQ(capture.count("stats: non-finite peak_speed of player P"), 1u);
    EXPECT_EQ(newest_match("map_name"), "example_map");
    stats_test_support::Inspector db(server().db_path());
    EXPECT_EQ(db.text("SELECT peak_speed FROM match_players WHERE match_id = (SELECT max(id) FROM matches) "
                      "AND name = 'P" + std::to_string(a.value) + "'"),
              "0.0");
}

TEST_F(NetMatchRecord, AMatchThatNeverWentLiveSendsNothing) {
    const auto a = add(Team::Red, "a");
    // Compared before and after, which works whether or not the database already holds a match.
    const std::string before = newest_match("id");
    gs().stats_on_match_end(Team::Red);
    stats_test_support::barrier(gs().stats);
    gs().poll_store_waits();
    EXPECT_TRUE(got_of<ServerMessage::MatchStats>(a).empty());
    EXPECT_EQ(newest_match("id"), before);
}

// A server whose store thread is held inside an earlier write.
class NetMatchRecordHeldStore : public ::testing::Test {
protected:
    // The gate closes before the event is sent, so the store thread stops where it reads the
    // clock. Waiting for that reader makes sure it is held before a test begins.
    NetMatchRecordHeldStore() : server(server_test_support::test_config(), held_store()) {
        clock->close_gate();
        server->stats.event(stats::stats_event::PlayerSeen{"1111111111111111", "x", ""});
        EXPECT_TRUE(clock->wait_for_reader());
    }
    // Runs before the members are destroyed, so a store thread still held is released before the
    // server goes, even when a test failed early.
    ~NetMatchRecordHeldStore() override { clock->open_gate(); }

    stats::StoreOptions held_store() {
        stats::StoreOptions options;
        options.clock = clock;
        return options;
    }

    // Must stay declared before server: members are built in this order, and held_store() reads
    // clock while server is being built.
    std::shared_ptr<stats_test_support::TestClock> clock = std::make_shared<stats_test_support::TestClock>();
    server_test_support::TestServer server;
};

TEST_F(NetMatchRecordHeldStore, MatchEndAndAChatBanDoNotWaitAndRepliesApplyOnRelease) {
    server_test_support::FakeClient watcher(server.addr());
    server_test_support::FakeClient offender(server.addr());
    const auto a = server.admit(offender.addr(), server::ClientStage::Playing, Team::Red);
    const auto b = server.admit(watcher.addr(), server::ClientStage::Playing, Team::Blue);
    server->clients.at(a).client_id = "aaaaaaaaaaaaaaaa";
    server->clients.at(b).client_id = "bbbbbbbbbbbbbbbb";
    server->match.phase = game::protocol::messages::RoundState::Playing;
    server->stats_maybe_open_match();

    // The gate opens further down on this same thread, so a call that waited for the store here
    // would hang.
    server->stats_on_match_end(Team::Red);
    for (int i = 0; i < 25; ++i) server->note_chat_message_flood(a);
    EXPECT_FALSE(server->clients.contains(a));
    server.pass();
    // This wait belongs to the match end. Its answer cannot come while the gate is closed, so the
    // pass above leaves it open.
    ASSERT_EQ(server->store_waits.size(), 1u);
    const auto no_board = [](const std::vector<ServerMessage>& got) {
        return std::none_of(got.begin(), got.end(),
                            [](const auto& m) { return std::holds_alternative<ServerMessage::MatchStats>(m); });
    };
    EXPECT_TRUE(no_board(watcher.receive()));

    clock->open_gate();
    ASSERT_TRUE(server->stats.watch().wait_drained(std::chrono::seconds(60)));
    server.pass();
    EXPECT_TRUE(server->store_waits.empty());
    EXPECT_FALSE(no_board(watcher.receive()));
}

}  // namespace match_record_test
