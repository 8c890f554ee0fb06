/*
 * Drives a stats store through its events and questions to check how bans, client ids and machine
 * addresses are tied together, then reads the resulting SQLite file through a separate connection.
 * The fixture opens a new store on a fresh folder for each test, with a clock that moves when a
 * test advances it. Events are sent without waiting, so a test waits on a question or a barrier
 * before it trusts the file, the log or a later clock time. The last test works on the database
 * class directly, without the handle.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_identity_test {

using stats_test_support::Inspector;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;
namespace rq = stats::request;

class StatsIdentity : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the store needs the folder and
    // clock to open, and is gone before the folder is.
    TempFolder folder;
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1'700'000'000);
    stats::StatsHandle store = stats_test_support::open_store(folder, clock);

    // A failed request is recorded as a test failure and then read as "not banned", so the
    // remaining cases of a table still run.
    bool banned(const std::string& client_id, const std::string& mac) {
        auto answer = store.ask(rq::IsBanned{.client_id = client_id, .mac = mac}).wait();
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
    // The fallback "<error>" equals none of the expected ids, so a failed request shows up as a
    // mismatch.
    std::string resolve(const std::string& client_id, const std::string& mac) {
        return store.ask(rq::ResolveMac{.client_id = client_id, .mac = mac}).wait().value_or("<error>");
    }
    // The expected counts are 0 or 1, so 999 cannot pass for a real answer.
    std::uint32_t unban(const std::string& target) {
        return store.ask(rq::Unban{.target = target}).wait().value_or(999);
    }
    Inspector db() { return Inspector(folder / "stats.sqlite"); }
};

TEST_F(StatsIdentity, BansMatchTheUserOrTheMachine) {
    store.event(ev::PlayerSeen{"cheater", "Eve", "aa:bb:cc:dd:ee:ff"});
    store.event(ev::Ban{"cheater", "aa:bb:cc:dd:ee:ff", "Eve", "aimbot"});
    store.event(ev::Ban{"nomac", "", "Mo", "toxic"});
    struct Case {
        const char* client_id;
        const char* mac;
        bool expected;
    };
    // "fresh-install" is never seen or banned itself, so its two rows differ in the address alone:
    // a match can come from nothing else.
    const Case cases[] = {
        {"cheater", "", true},                    // by user
        {"fresh-install", "aa:bb:cc:dd:ee:ff", true},  // same machine, new identity
        {"fresh-install", "11:22:33:44:55:66", false},
        {"nomac", "", true},
        {"someone", "", false},                   // a ban with mac '' covers no machine
    };
    for (const auto& c : cases) EXPECT_EQ(banned(c.client_id, c.mac), c.expected) << c.client_id << " " << c.mac;
    // A ban of a never-seen client id creates its user with an empty name.
    EXPECT_EQ(db().text("SELECT name FROM users WHERE client_id = 'nomac'"), "");
}

TEST_F(StatsIdentity, BanLogHidesTheMachineAddress) {
    quarn::log::Capture log;
    store.event(ev::Ban{"a", "aa:bb:cc:dd:ee:ff", "Eve", "aimbot"});
    store.event(ev::Ban{"b", "", "Mo", "toxic"});
    stats_test_support::barrier(store);
    // The bans create their users in a new file, hence ids 1 and 2. An empty address is logged as
    // empty, which keeps "no address" distinct from a hidden one.
    EXPECT_TRUE(log.contains("stats: banned user 1 (Eve, mac '<hidden>')"));
    EXPECT_TRUE(log.contains("stats: banned user 2 (Mo, mac '')"));
    EXPECT_FALSE(log.contains("aa:bb"));
}

TEST_F(StatsIdentity, ResolveMacAnswersTheIdentityLastSeenOnTheMachine) {
    store.event(ev::PlayerSeen{"old-install", "Ann", "aa:aa:aa:aa:aa:aa"});
    // The first sighting must be handled before the clock moves; otherwise both installs could get
    // the same last_seen and neither would be the latest.
    stats_test_support::barrier(store);
    clock->advance(60);
    store.event(ev::PlayerSeen{"new-install", "Ann", "aa:aa:aa:aa:aa:aa"});
    // Gives the '' case a row it could wrongly match: the answer would then be "no-mac" instead of
    // the asking id.
    store.event(ev::PlayerSeen{"no-mac", "Bo", ""});
    struct Case {
        const char* client_id;
        const char* mac;
        const char* expected;
    };
    const Case cases[] = {
        {"third-install", "aa:aa:aa:aa:aa:aa", "new-install"},
        {"third-install", "bb:bb:bb:bb:bb:bb", "third-install"},
        {"third-install", "", "third-install"},  // '' never matches a machine
    };
    for (const auto& c : cases) EXPECT_EQ(resolve(c.client_id, c.mac), c.expected) << c.mac;
    // Asking creates no users.
    EXPECT_EQ(db().integer("SELECT count(*) FROM users WHERE client_id = 'third-install'"), 0);
}

TEST_F(StatsIdentity, PlayerSeenKeepsFirstSeenAndRefreshesTheRest) {
    store.event(ev::PlayerSeen{"c", "Old", "11:11:11:11:11:11"});
    stats_test_support::barrier(store);
    clock->advance(500);
    store.event(ev::PlayerSeen{"c", "New", "22:22:22:22:22:22"});
    stats_test_support::barrier(store);
    const auto row = db().rows("SELECT name, last_mac, first_seen, last_seen FROM users WHERE client_id = 'c'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::vector<std::string>{"New", "22:22:22:22:22:22", "1700000000", "1700000500"}));
}

TEST_F(StatsIdentity, UnbanTakesAUserIdOrAName) {
    // Users 1 to 3; user 2 is named "1", user 3 "Alice".
    store.event(ev::PlayerSeen{"u1", "Zed", "11:11:11:11:11:11"});
    store.event(ev::PlayerSeen{"u2", "1", ""});
    store.event(ev::PlayerSeen{"u3", "Alice", "33:33:33:33:33:33"});
    auto ban_everyone = [&] {
        // One ban per user and no address, so a target that matches removes exactly one row.
        for (const char* c : {"u1", "u2", "u3"}) store.event(ev::Ban{c, "", "x", "r"});
    };
    struct Case {
        const char* target;
        std::uint32_t removed;
        const char* log;  // empty: nothing logged
        const char* left; // users still banned
    };
    const Case cases[] = {
        {"1", 1, "stats: unbanned user 1 (1 ban rows removed)", "2,3"},  // digits are an id, not the name "1"
        {"+3", 1, "stats: unbanned user 3 (1 ban rows removed)", "1,2"},
        {"-3", 0, "stats: unbanned user -3 (0 ban rows removed)", "1,2,3"},
        {"aLiCe", 1, "stats: unbanned user 3 (1 ban rows removed)", "1,2"},
        {"nobody", 0, "", "1,2,3"},
        {"+-3", 0, "", "1,2,3"},  // not a number, and no such name
    };
    for (const auto& c : cases) {
        // Each case starts again from the same three bans, whatever the case before it removed.
        db().exec("DELETE FROM bans");
        ban_everyone();
        // The bans were not waited for, so their log lines may still land in this capture. The
        // texts searched for start with "stats: unbanned", which no "stats: banned" line contains.
        quarn::log::Capture log;
        EXPECT_EQ(unban(c.target), c.removed) << c.target;
        if (*c.log) {
            EXPECT_TRUE(log.contains(c.log)) << c.target;
        } else {
            EXPECT_EQ(log.count("stats: unbanned"), 0u) << c.target;
        }
        // The inner query sorts the ids and drops repeats, so unbanning user 1 reads as "2,3".
        EXPECT_EQ(db().text("SELECT group_concat(user_id) FROM (SELECT DISTINCT user_id FROM bans ORDER BY user_id)"),
                  c.left)
            << c.target;
    }
}

TEST(StatsIdentityHelpers, AutoBanUsesTheStoredNameAndMachine) {
    TempFolder folder;
    auto clock = std::make_shared<TestClock>(1'700'000'000);
    auto db = stats::StatsDb::open(folder / "stats.sqlite", {.clock = clock, .match_row_written = {}});
    ASSERT_TRUE(db.has_value());
    db->handle(stats::Request(rq::Event{ev::PlayerSeen{"c", "Rage", "aa:bb:cc:dd:ee:ff"}}));
    const auto uid = db->user_id("c");
    ASSERT_TRUE(uid.has_value());
    EXPECT_EQ(db->user_has_ban(*uid), false);

    quarn::log::Capture log;
    // The call passes an id and a reason; the name and address checked below can come only from
    // the user row that PlayerSeen wrote.
    ASSERT_TRUE(db->ban_user(*uid, "anticheat: too good").has_value());
    EXPECT_EQ(db->user_has_ban(*uid), true);
    EXPECT_TRUE(log.contains("stats: AUTO-BANNED user 1 (Rage): anticheat: too good"));
    EXPECT_EQ(Inspector(folder / "stats.sqlite").rows("SELECT mac, name, reason, ts FROM bans")[0],
              (std::vector<std::string>{"aa:bb:cc:dd:ee:ff", "Rage", "anticheat: too good", "1700000000"}));
    // User 1 is the only one in this file. An unknown id comes back as an error value, not as a
    // fatal stop.
    const auto missing = db->ban_user(99, "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().message.starts_with("stats: ban target lookup failed"));
}

}  // namespace stats_identity_test
