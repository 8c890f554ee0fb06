/*
 * Tests the handle's promises to its callers: queued work is written before closing, answers can
 * be polled or awaited, and a failed statement or a dead store thread yields an error instead of a
 * hang or crash. A closed clock gate or a hold stops the store thread at a known point, so the
 * tests need not rely on timing. The watch outlives the handle and tells when the store has
 * closed. Only then is the file inspected, except where a test first drops a table.
 */
#include <gtest/gtest.h>

#include "foundation/log/log.hpp"
#include "stats/tests/stats_test_support.hpp"

namespace stats_handle_test {

using stats_test_support::Inspector;
using stats_test_support::kBound;
using stats_test_support::TempFolder;
using stats_test_support::TestClock;
namespace ev = stats::stats_event;
namespace rq = stats::request;

// Dropping the handle straight after queueing 41 events must still write them all: 40 sessions and
// one match of ten rows.
TEST(StatsHandle, DroppedHandleDrainsTheQueueAndCloses) {
    TempFolder folder;
    auto clock = std::make_shared<TestClock>();
    auto store = stats_test_support::open_store(folder, clock);
    for (int i = 0; i < 40; ++i) store.event(ev::SessionStart{"c" + std::to_string(i), "harbor"});
    store.event(stats_test_support::match_of("harbor", stats_test_support::rows_for("p", 10)));
    // Taken before the move, because afterwards there is no handle left to ask.
    auto watch = store.watch();
    { auto gone = std::move(store); }
    ASSERT_TRUE(watch.wait_closed(kBound));

    // A clean close folds the journal back into the file.
    EXPECT_FALSE(std::filesystem::exists(folder / "stats.sqlite-wal"));
    // Opened only after the check for the journal, since a new connection could create that file
    // again.
    Inspector db(folder / "stats.sqlite");
    EXPECT_EQ(db.integer("SELECT count(*) FROM map_sessions"), 40);
    EXPECT_EQ(db.integer("SELECT count(*) FROM match_players"), 10);
}

// Uses a stalled store to see an answer that is not ready, then lets it run and checks that
// requests were handled in the order they were queued.
TEST(StatsHandle, AnswersCanBePolledOrAwaitedWithABound) {
    TempFolder folder;
    auto clock = std::make_shared<TestClock>();
    auto store = stats_test_support::open_store(folder, clock);
    // Hold the store inside a handler that reads the clock.
    clock->close_gate();
    store.event(ev::PlayerSeen{"c", "Ann", "aa:aa:aa:aa:aa:aa"});
    // Confirms that the store thread is blocked at the gate; without this, the polls below could
    // run before or after it by chance.
    ASSERT_TRUE(clock->wait_for_reader());

    auto pending = store.ask(rq::ResolveMac{.client_id = "other", .mac = "aa:aa:aa:aa:aa:aa"});
    EXPECT_FALSE(pending.try_take().has_value());
    EXPECT_FALSE(pending.wait_for(std::chrono::milliseconds(1)).has_value());
    // A caller that stops waiting loses the answer, not the writes.
    { auto abandoned = store.ask(rq::Unban{.target = "Ann"}); }
    // Queued after the abandoned unban, so that one finds no ban to lift and the next one lifts
    // exactly this ban, giving 1.
    store.event(ev::Ban{"c", "", "Ann", "r"});
    auto count = store.ask(rq::Unban{.target = "Ann"});
    // Must come before the wait() calls, which have no time limit and would block while the gate
    // is closed.
    clock->open_gate();

    EXPECT_EQ(pending.wait(), stats::Reply<std::string>("c"));
    EXPECT_EQ(count.wait(), stats::Reply<std::uint32_t>(1u));
}

// A hold keeps requests in the queue until a drain or the closing of the handle. The two halves
// show one way out each.
TEST(StatsHandle, AHeldStoreAnswersOnlyWhileDrainedAndStillWritesWhenClosed) {
    TempFolder folder;
    auto clock = std::make_shared<TestClock>();
    auto store = stats_test_support::open_store(folder, clock);
    auto watch = store.watch();
    // Set before the first event, so nothing can slip through early.
    watch.hold(true);
    store.event(ev::PlayerSeen{"c", "Ann", "aa:aa:aa:aa:aa:aa"});
    store.event(ev::Ban{"c", "", "Ann", "r"});
    auto count = store.ask(rq::Unban{.target = "Ann"});
    // Held, nothing is handled, however long the caller looks.
    EXPECT_FALSE(count.wait_for(std::chrono::milliseconds(50)).has_value());
    // Handles what is queued so far; the answer is then ready without waiting, so the next line
    // can poll for it.
    ASSERT_TRUE(watch.wait_drained(kBound));
    EXPECT_EQ(count.try_take(), stats::Reply<std::uint32_t>(1u));

    // Still held after the drain; closing the handle lets the queue through.
    for (int i = 0; i < 5; ++i) store.event(ev::SessionStart{"c" + std::to_string(i), "harbor"});
    auto rank = store.rank("c0", "casual");
    EXPECT_FALSE(rank.try_take().has_value());
    { auto gone = std::move(store); }
    ASSERT_TRUE(watch.wait_closed(kBound));
    // All five session starts were written, though the store was still held when its handle was
    // dropped.
    EXPECT_EQ(Inspector(folder / "stats.sqlite").integer("SELECT count(*) FROM map_sessions"), 5);
}

// Removes one table behind the store's back, so that ban statements fail while those on other
// tables still work.
TEST(StatsHandle, FailingStatementEndsOnlyItsRequest) {
    TempFolder folder;
    auto store = stats_test_support::open_store(folder, std::make_shared<TestClock>());
    // The table must exist before it can be dropped, so the store is made to answer once first.
    stats_test_support::barrier(store);
    Inspector(folder / "stats.sqlite").exec("DROP TABLE bans");

    quarn::log::Capture log;
    // An event has no reply, so its failure can be seen only in the log; the failed question is
    // both logged and returned to the caller.
    store.event(ev::Ban{"c", "", "Ann", "r"});
    const auto answer = store.ask(rq::IsBanned{.client_id = "c", .mac = ""}).wait();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message, "stats: ban query failed: no such table: bans");
    EXPECT_TRUE(log.contains("stats: bans insert failed: no such table: bans"));
    EXPECT_TRUE(log.contains("stats: ban query failed: no such table: bans"));

    // The same store thread goes on serving requests that do not need the lost table.
    store.event(ev::PlayerSeen{"c", "Ann", "aa:aa:aa:aa:aa:aa"});
    EXPECT_EQ(store.ask(rq::ResolveMac{.client_id = "x", .mac = "aa:aa:aa:aa:aa:aa"}).wait(),
              stats::Reply<std::string>("c"));
}

// Ends the store thread while a question is waiting, then uses the handle further: calls must
// return at once with an error, and the log must not fill up.
TEST(StatsHandle, AGoneStoreThreadAnswersUnavailableAndDropsWritesWithOneErrorLine) {
    TempFolder folder;
    auto clock = std::make_shared<TestClock>();
    auto store = stats_test_support::open_store(folder, clock);
    auto watch = store.watch();
    clock->close_gate();
    store.event(ev::PlayerSeen{"c", "Ann", ""});
    ASSERT_TRUE(clock->wait_for_reader());
    // Queued while the thread is blocked, so it is still unanswered when the thread ends and must
    // be given an error rather than left waiting.
    auto queued = store.ask(rq::IsBanned{.client_id = "c", .mac = ""});

    // Capturing starts before the gate opens, or the message about the clock could be missed.
    quarn::log::Capture log;
    clock->open_gate(-5);  // before 1970: the store thread ends
    ASSERT_TRUE(watch.wait_closed(kBound));
    EXPECT_TRUE(log.contains("system clock before 1970"));

    // Nothing here may stop the caller.
    const auto died = queued.wait();
    ASSERT_FALSE(died.has_value());
    EXPECT_EQ(died.error().message, "stats: stats-db thread died mid-query");
    for (int i = 0; i < 3; ++i) store.event(ev::PlayerSeen{"c", "Ann", ""});
    auto rank = store.rank("c", "comp");
    // Polled without waiting: with the thread gone, the error is there at once.
    const auto answer = rank.try_take();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());

    std::size_t gone_lines = 0;
    for (const auto& r : log.records()) {
        if (r.message.starts_with("stats: stats-db thread is gone")) {
            ++gone_lines;
            EXPECT_EQ(r.level, quarn::log::Level::Error);
        }
    }
    // Three events and a rank request came after the end of the thread, yet together they produce
    // a single line.
    EXPECT_EQ(gone_lines, 1u);
}

}  // namespace stats_handle_test
