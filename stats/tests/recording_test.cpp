/*
 * Sends events to a store and checks what ends up in its SQLite tables and in the log. Events are
 * queued, so the tables are read through a second connection after a barrier has let the store
 * catch up. Log captures are created before the events whose messages they should hold. The tests
 * cover sessions, matches and map votes, including input that arrives out of order, breaks a key
 * or holds numbers that cannot be stored as they are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/log/log.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_recording_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;
using Rows = std::vector<std::vector<std::string>>;

// The store depends on the folder and the clock, so it is declared last and destroyed first.
class StatsRecording : public ::testing::Test {
protected:
    TempFolder folder;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1'700'000'000);
    stats::StatsHandle store = stats_test_support::open_store(folder, clock);

    // Without the barrier the SELECT could run before queued events are written. Values come back
    // as text, with "NULL" for a missing one, which is why expected rows are strings.
    Rows rows(const std::string& sql) {
        stats_test_support::barrier(store);
        return Inspector(folder / "stats.sqlite").rows(sql);
    }
    std::int64_t count(const std::string& table) {
        return std::stoll(rows("SELECT count(*) FROM " + table)[0][0]);
    }
};

TEST_F(StatsRecording, SessionsOpenAndCloseByClientId) {
    store.event(ev::SessionStart{"a", "harbor"});
    store.event(ev::SessionStart{"b", "harbor"});
    // An end for a client without a session is ignored: no row for it appears below.
    store.event(ev::SessionEnd{"nobody", stats::SessionEndReason::Quit});
    // The first starts must be stored before the clock advances, or they would not get joined_at
    // 0.
    stats_test_support::barrier(store);
    clock->advance(30);
    // A second start without an end closes the first as a quit.
    store.event(ev::SessionStart{"a", "harbor"});
    stats_test_support::barrier(store);
    clock->advance(30);
    // A map change: every connected player ends and starts again.
    for (const char* c : {"a", "b"}) {
        store.event(ev::SessionEnd{c, stats::SessionEndReason::MapChange});
        store.event(ev::SessionStart{c, "dock"});
    }
    store.event(ev::SessionEnd{"b", stats::SessionEndReason::Quit});
    // Times are shown relative to the starting clock. The first session of a ends at 30, when its
    // second start arrives, and its last one is still open, hence the two NULLs. The last session
    // of b opens and closes within the same second.
    EXPECT_EQ(rows("SELECT client_id, map_name, joined_at - 1700000000, left_at - 1700000000, close_reason "
                   "FROM map_sessions JOIN users ON users.id = user_id ORDER BY map_sessions.id"),
              (Rows{{"a", "harbor", "0", "30", "quit"},
                    {"b", "harbor", "0", "60", "map_change"},
                    {"a", "harbor", "30", "60", "map_change"},
                    {"a", "dock", "60", "NULL", "NULL"},
                    {"b", "dock", "60", "60", "quit"}}));
}

// Compares every stored column of a row with the record's field of that name.
struct RowCheck {
    // Both lists are held by reference and must outlive the check. They run in parallel: the value
    // at a position belongs to the name at that position.
    const std::vector<std::string>& names;
    const std::vector<std::string>& values;
    // Counts the columns found, so the test can tell that no stored column was left uncompared.
    std::size_t checked = 0;

    std::string stored(std::string_view name) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) {
                ++checked;
                return values[i];
            }
        }
        ADD_FAILURE() << "no column " << name;
        return {};
    }
    void field(std::string_view name, std::string& v) {
        // The table stores user_id instead of client_id. The row was selected by client_id, so
        // there is nothing left to compare, and the field is not counted.
        if (name != "client_id") {
            EXPECT_EQ(stored(name), v) << name;
        }
    }
    // Three states must stay apart: an unset value is NULL, false is 0 and true is 1.
    void field(std::string_view name, std::optional<bool>& v) {
        EXPECT_EQ(stored(name), v ? std::to_string(int(*v)) : "NULL") << name;
    }
    void field(std::string_view name, bool& v) { EXPECT_EQ(stored(name), std::to_string(int(v))) << name; }
    void field(std::string_view name, std::uint32_t& v) { EXPECT_EQ(stored(name), std::to_string(v)) << name; }
    // The float is widened to double before comparing, so the stored number must match it exactly.
    void field(std::string_view name, float& v) { EXPECT_EQ(std::stod(stored(name)), double(v)) << name; }
    void field(std::string_view name, double& v) { EXPECT_EQ(std::stod(stored(name)), v) << name; }
};

TEST_F(StatsRecording, MatchStoresEveryFieldInOneTransaction) {
    auto players = stats_test_support::rows_for("p", 10);
    players[3].won.reset();
    players[4].abandoned = true;
    // Makes p0 known before the match, so its row's name must not replace "KnownName", while p1 is
    // first met in the match and takes its name from there.
    store.event(ev::PlayerSeen{"p0", "KnownName", ""});
    quarn::log::Capture log;
    store.event(stats_test_support::match_of("harbor", players, 13, 9, 95.7f));
    // The match ends at the clock's time, and the start lies the duration before it, cut to whole
    // seconds: 95.7 becomes 95.
    EXPECT_EQ(rows("SELECT map_name, mode, ended_at - started_at, ended_at, red_score, blue_score, winner "
                   "FROM matches"),
              (Rows{{"harbor", "comp", "95", "1700000000", "13", "9", "red"}}));
    EXPECT_TRUE(log.contains("stats: recorded match on harbor (10 player lines, 13-9)"));

    // No barrier is needed here, as the query above has already waited for the match.
    Inspector db(folder / "stats.sqlite");
    const auto names = db.columns("match_players");
    for (auto& player : players) {
        const auto stored = db.rows("SELECT match_players.* FROM match_players JOIN users ON users.id = user_id "
                                    "WHERE client_id = '" + player.client_id + "'");
        ASSERT_EQ(stored.size(), 1u) << player.client_id;
        RowCheck check{names, stored[0]};
        player.describe(check);
        EXPECT_EQ(check.checked, names.size() - 2);  // all but match_id and user_id
    }
    // A known user keeps its name; a new one gets the row's.
    EXPECT_EQ(db.rows("SELECT name FROM users WHERE client_id IN ('p0', 'p1') ORDER BY client_id"),
              (Rows{{"KnownName"}, {"name-p1"}}));
}

TEST_F(StatsRecording, DurationsAndEmptyMatches) {
    struct Case {
        float duration;
        const char* started_before_end;
    };
    // Negative and NaN durations count as 0, and a huge one is capped at the largest 64-bit value.
    // The start then is 1700000000 - 9223372036854775807, which still fits.
    const Case cases[] = {{95.7f, "95"},
                          {-4.0f, "0"},
                          {std::numeric_limits<float>::quiet_NaN(), "0"},
                          {3e30f, "9223372036854775807"}};
    for (const auto& c : cases) {
        quarn::log::Capture log;
        store.event(stats_test_support::match_of("empty", {}, 0, 0, c.duration));
        // Matches pile up over the loop, so the newest id picks the one just sent.
        EXPECT_EQ(rows("SELECT ended_at - started_at FROM matches ORDER BY id DESC LIMIT 1")[0][0],
                  c.started_before_end)
            << c.duration;
        EXPECT_TRUE(log.contains("stats: recorded match on empty (0 player lines, 0-0)"));
    }
    EXPECT_EQ(count("match_players"), 0);
}

TEST_F(StatsRecording, FailedRowLeavesNoTraceOfTheMatch) {
    auto players = stats_test_support::rows_for("p", 10);
    players[4].client_id = players[0].client_id;  // the fifth insert breaks the key
    quarn::log::Capture log;
    store.event(stats_test_support::match_of("harbor", players));
    // The match row and the four player rows before the duplicate were part of the same
    // transaction, so they disappear with it.
    EXPECT_EQ(count("matches"), 0);
    EXPECT_EQ(count("match_players"), 0);
    EXPECT_TRUE(log.contains("stats: match_players insert failed: UNIQUE constraint failed"));

    // The store goes on with the next request.
    store.event(stats_test_support::match_of("dock", stats_test_support::rows_for("q", 2)));
    EXPECT_EQ(count("match_players"), 2);
}

// SQLite turns a NaN into NULL, so the value is replaced by 0 before it is stored. Each replaced
// field is logged once, with the player and the column.
TEST_F(StatsRecording, NonFiniteFloatsAreStoredAsZero) {
    auto players = stats_test_support::rows_for("p", 1);
    players[0].score = std::numeric_limits<float>::quiet_NaN();
    players[0].ttd_ms_sum = std::numeric_limits<double>::infinity();
    quarn::log::Capture log;
    store.event(stats_test_support::match_of("harbor", players));
    EXPECT_EQ(rows("SELECT score, ttd_ms_sum FROM match_players"), (Rows{{"0.0", "0.0"}}));
    EXPECT_EQ(log.count("stats: match row of p0: score is nan, stored as 0"), 1u);
    EXPECT_EQ(log.count("stats: match row of p0: ttd_ms_sum is inf, stored as 0"), 1u);
}

TEST_F(StatsRecording, MapVoteKeepsTheApprovalBallot) {
    quarn::log::Capture log;
    // Out of order: logged and dropped, the store goes on.
    store.event(ev::VoteCast{"a", "harbor", true});
    store.event(ev::VoteFinalized{"harbor", 1});
    // A vote without options still gets a row. It takes id 1 and is not finalized, so its winner
    // and total stay NULL.
    store.event(ev::VoteOpened{{}});
    store.event(ev::VoteOpened{{"harbor", "dock", "yard"}});
    // Approving harbor twice leaves one row, since a ballot holds each map at most once.
    for (const char* map : {"harbor", "dock", "yard", "harbor"}) store.event(ev::VoteCast{"a", map, true});
    // Withdrawing an approval deletes its row, so yard is missing from a's ballot.
    store.event(ev::VoteCast{"a", "yard", false});
    store.event(ev::VoteCast{"b", "dock", false});  // never approved
    store.event(ev::VoteCast{"b", "dock", true});
    store.event(ev::VoteFinalized{"dock", 3});
    store.event(ev::VoteCast{"b", "yard", true});  // after the vote ended
    EXPECT_EQ(rows("SELECT vote_id, client_id, picked FROM map_vote_casts JOIN users ON users.id = user_id "
                   "ORDER BY client_id, picked"),
              (Rows{{"2", "a", "dock"}, {"2", "a", "harbor"}, {"2", "b", "dock"}}));
    EXPECT_EQ(rows("SELECT id, ts, winner, total_votes FROM map_votes ORDER BY id"),
              (Rows{{"1", "1700000000", "NULL", "NULL"}, {"2", "1700000000", "dock", "3"}}));
    EXPECT_EQ(rows("SELECT vote_id, map_name FROM map_vote_options ORDER BY map_name"),
              (Rows{{"2", "dock"}, {"2", "harbor"}, {"2", "yard"}}));
    // The two casts are the one before the first vote and the one after the last vote ended.
    EXPECT_EQ(log.count("stats: VoteCast with no open vote — server sent events out of order"), 2u);
    EXPECT_EQ(log.count("stats: VoteFinalized with no open vote — server sent events out of order"), 1u);
}

}  // namespace stats_recording_test
