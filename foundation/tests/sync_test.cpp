/*
 * Pins down the behaviour of the threading primitives: channels, oneshot replies, the timed lock,
 * the task pool and named threads. Where timing could vary, tests use gates or joins to force an
 * order, or check a result that holds for either order. Waits that should succeed carry a generous
 * limit in many places, so that a hang shows up as a failure. Pool tests often use a single
 * worker, because tasks then run in the order they were queued and one reply proves that earlier
 * tasks are done.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/log/thread_name.hpp"
#include "foundation/sync/channel.hpp"
#include "foundation/sync/named_thread.hpp"
#include "foundation/sync/oneshot.hpp"
#include "foundation/sync/task_pool.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/tests/heap_meter.hpp"

namespace quarn {
namespace sync_test {

using namespace std::chrono_literals;

// Long enough never to fire on a working implementation; turns a hang into
// a failure.
constexpr auto kGenerous = 30s;

// ---------------------------------------------------------------- channels

TEST(SyncChannel, SendAfterReceiverDroppedFailsAndReturnsTheValue) {
    // A unique_ptr cannot be copied, so finding it in the error proves that a failed send hands
    // the value back. Moving a receiver into a block-local variable destroys it at the closing
    // brace, while the senders live on.
    auto [tx, rx] = channel<std::unique_ptr<int>>();
    auto [btx, brx] = bounded_channel<std::unique_ptr<int>>(4);
    { auto gone = std::move(rx); }
    { auto gone = std::move(brx); }

    auto sent = tx.send(std::make_unique<int>(7));
    ASSERT_FALSE(sent);
    ASSERT_NE(sent.error().value, nullptr);
    EXPECT_EQ(*sent.error().value, 7);

    auto bsent = btx.try_send(std::make_unique<int>(8));
    ASSERT_FALSE(bsent);
    EXPECT_EQ(bsent.error().kind, TrySendErrorKind::Disconnected);
    EXPECT_EQ(*bsent.error().value, 8);
    // Only values refused because the queue is full count as dropped; a send to a missing receiver
    // does not.
    EXPECT_EQ(btx.dropped_count(), 0u);
}

// Values sent together arrive in order after those sent before, and
// draining into a list appends to what it holds; with the receiver gone
// nothing is taken.
TEST(SyncChannel, SendAllAndDrainIntoKeepTheOrder) {
    auto [tx, rx] = channel<int>();
    ASSERT_TRUE(tx.send(1).has_value());
    std::vector<int> batch{2, 3, 4};
    EXPECT_TRUE(tx.send_all(batch));
    // A successful send_all empties the caller's list. Sending the now empty list again also
    // succeeds and adds nothing.
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(tx.send_all(batch));
    std::vector<int> got{0};
    rx.drain_into(got);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), got);
    rx.drain_into(got);
    EXPECT_EQ(5u, got.size());

    Sender<int> other = tx.clone();
    EXPECT_TRUE(tx.same_channel(other));
    EXPECT_FALSE(tx.same_channel(channel<int>().first));

    { Receiver<int> dropped = std::move(rx); }
    batch = {5, 6};
    EXPECT_FALSE(tx.send_all(batch));
    EXPECT_EQ((std::vector<int>{5, 6}), batch);
}

TEST(SyncChannel, QueuedValuesOutliveSendersThenRecvReportsDisconnected) {
    auto [tx, rx] = channel<int>();
    auto clone = tx.clone();
    ASSERT_TRUE(tx.send(1));
    ASSERT_TRUE(clone.send(2));
    { auto gone = std::move(tx); }

    // One sender is still alive: an empty queue is not the end.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
    EXPECT_EQ(rx.recv_timeout(0ms), std::unexpected(RecvError::Timeout));
    EXPECT_FALSE(rx.senders_gone());

    ASSERT_TRUE(clone.send(3));
    { auto gone = std::move(clone); }
    // Reports the senders only: it is already true while the value 3 still waits in the queue.
    // That value is delivered first, and Disconnected follows.
    EXPECT_TRUE(rx.senders_gone());
    EXPECT_EQ(rx.recv(), 3);
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Disconnected));
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
    EXPECT_EQ(rx.recv_timeout(kGenerous), std::unexpected(RecvError::Disconnected));
}

TEST(SyncChannel, BlockedReceiverWakesWhenLastSenderGoes) {
    auto [tx, rx] = channel<int>();
    // Starts with a value, so the check after the join fails if the consumer never stored an
    // outcome. The sender may go before or after the consumer blocks, and both orders must end in
    // Disconnected.
    std::expected<int, RecvError> got = 0;
    std::thread consumer([&, &rx = rx] { got = rx.recv_timeout(kGenerous); });
    { auto gone = std::move(tx); }
    consumer.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got, std::unexpected(RecvError::Disconnected));
}

TEST(SyncChannel, ClonedSendersOnManyThreadsDeliverEverythingInPerSenderOrder) {
    constexpr int kSenders = 4;
    constexpr int kEach = 2000;
    auto [tx, rx] = channel<std::pair<int, int>>();
    std::vector<std::thread> producers;
    for (int s = 0; s < kSenders; ++s) {
        // Each thread owns its clone, which goes away with the thread's closure. Once the original
        // sender is dropped below, the last producer to finish closes the channel and so ends the
        // receiving loop.
        producers.emplace_back([s, mine = tx.clone()]() mutable {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(mine.send({s, i}));
        });
    }
    { auto gone = std::move(tx); }

    std::vector<int> next(kSenders, 0);
    int total = 0;
    // Mixes the blocking and the draining receive paths.
    for (;;) {
        auto batch = rx.drain();
        // An empty drain may only mean that the producers are slower, so the blocking recv
        // decides: it returns a value, or an error once the queue is empty and no sender is left.
        if (batch.empty()) {
            auto one = rx.recv();
            if (!one) break;
            batch.push_back(*one);
        }
        for (auto [s, i] : batch) {
            ASSERT_EQ(i, next[s]) << "sender " << s;
            ++next[s];
            ++total;
        }
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(total, kSenders * kEach);
}

TEST(SyncChannel, DroppingReceiverReleasesQueuedValuesAtOnce) {
    auto payload = std::make_shared<int>(1);
    auto [tx, rx] = channel<std::shared_ptr<int>>();
    ASSERT_TRUE(tx.send(payload));
    ASSERT_TRUE(tx.send(payload));
    // One reference held here and two in the queue.
    EXPECT_EQ(payload.use_count(), 3);
    { auto gone = std::move(rx); }
    // The sender is still alive; the queue must not wait for it to go.
    EXPECT_EQ(payload.use_count(), 1);
}

// The queue wraps around and grows while wrapped without losing the order;
// once grown, traffic of the same size allocates nothing.
TEST(SyncChannel, OrderSurvivesWrapAndGrowthAndSteadyTrafficDoesNotAllocate) {
    auto [tx, rx] = channel<int>();
    int next_sent = 0, next_received = 0;
    const auto send = [&](int n) {
        for (int i = 0; i < n; ++i) ASSERT_TRUE(tx.send(next_sent++));
    };
    const auto receive = [&](int n) {
        for (int i = 0; i < n; ++i) {
            auto v = rx.try_recv();
            ASSERT_TRUE(v);
            ASSERT_EQ(*v, next_received++);
        }
    };
    // Ten sent and seven taken leave 3; forty more make 43, and taking twenty leaves the 23 values
    // 27 to 49 for the drain.
    send(10);
    receive(7);
    send(40);  // grows while the oldest values sit mid-buffer
    receive(20);
    const auto rest = rx.drain();
    ASSERT_EQ(rest.size(), 23u);
    for (int v : rest) EXPECT_EQ(v, next_received++);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);

    // Thirty values at a time stay below the 43 the queue has already held, so no round needs to
    // grow it. The meter may have no reading to give, and the check is then skipped.
    const auto peak = heap_meter::peak_bytes([&] {
        for (int round = 0; round < 200; ++round) {
            send(30);
            receive(30);
        }
    });
    if (peak) { EXPECT_EQ(*peak, 0); }
}

TEST(SyncBoundedChannel, FullChannelDropsReportsAndCounts) {
    auto [tx, rx] = bounded_channel<int>(2);
    auto other = tx.clone();
    ASSERT_TRUE(tx.try_send(1));
    ASSERT_TRUE(other.try_send(2));

    auto full = tx.try_send(3);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TrySendErrorKind::Full);
    EXPECT_EQ(full.error().value, 3);
    EXPECT_FALSE(other.try_send(4));
    // Both ends and the clone share one count, here for the refused 3 and 4. It is a running
    // total: making room again does not lower it.
    EXPECT_EQ(rx.dropped_count(), 2u);
    EXPECT_EQ(tx.dropped_count(), 2u);

    // Room again after a receive.
    EXPECT_EQ(rx.recv(), 1);
    ASSERT_TRUE(tx.try_send(5));
    EXPECT_EQ(rx.drain(), (std::vector<int>{2, 5}));
    EXPECT_EQ(rx.dropped_count(), 2u);
}

TEST(SyncBoundedChannel, ZeroCapacityIsRefused) {
    // Turns a fatal stop into a FatalError exception while in scope, so that the test can catch it
    // and compare its text.
    ScopedFatalThrow fatal_throws;
    try {
        (void)bounded_channel<int>(0);
        FAIL() << "no stop";
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), "a bounded channel needs a capacity of at least 1, got 0");
    }
}

// ----------------------------------------------------------------- oneshot

TEST(SyncOneshot, ReceiveOutcomes) {
    // Both receives run on the same channel, so `second` shows what the first one left behind.
    // After the reply has been taken the channel reads as Disconnected, although the sender still
    // exists.
    enum class Act { Send, DropSender, Nothing };
    using Got = std::expected<std::string, RecvError>;
    struct Case {
        const char* name;
        Act act;
        Got first;   // try_recv
        Got second;  // recv_timeout(0) afterwards
    };
    const Case cases[] = {
        {"sent, then spent", Act::Send, "reply", std::unexpected(RecvError::Disconnected)},
        {"sender dropped unsent", Act::DropSender, std::unexpected(RecvError::Disconnected),
         std::unexpected(RecvError::Disconnected)},
        {"not yet sent", Act::Nothing, std::unexpected(RecvError::Empty), std::unexpected(RecvError::Timeout)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [tx, rx] = oneshot<std::string>();
        if (c.act == Act::Send) {
            ASSERT_TRUE(tx.send("reply"));
        }
        if (c.act == Act::DropSender) {
            auto gone = std::move(tx);
        }
        EXPECT_EQ(rx.try_recv(), c.first);
        EXPECT_EQ(rx.recv_timeout(0ms), c.second);
    }
}

TEST(SyncOneshot, SendIsRefusedWhenReceiverIsGoneOrSenderIsSpent) {
    {
        auto [tx, rx] = oneshot<int>();
        { auto gone = std::move(rx); }
        auto sent = tx.send(5);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().value, 5);
    }
    {
        auto [tx, rx] = oneshot<int>();
        ASSERT_TRUE(tx.send(1));
        // A second send is refused even before the first value is collected, and that first value
        // stays in place.
        EXPECT_FALSE(tx.send(2));
        EXPECT_EQ(rx.recv(), 1);
    }
}

TEST(SyncOneshot, BlockedReceiverWakesOnValueOrOnDroppedSender) {
    {
        auto [tx, rx] = oneshot<int>();
        std::thread replier([tx = std::move(tx)]() mutable { ASSERT_TRUE(tx.send(42)); });
        EXPECT_EQ(rx.recv(), 42);
        replier.join();
    }
    {
        auto [tx, rx] = oneshot<int>();
        // The closure owns the sender without using it, so the sender is destroyed unsent when the
        // thread is done with the closure.
        std::thread dies([tx = std::move(tx)] {});
        EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Disconnected));
        dies.join();
    }
}

// -------------------------------------------------------------- timed lock

TEST(SyncTimedMutex, GuardGivesAccessAndReleases) {
    TimedMutex<std::vector<int>> m;
    m.set_timeout(5ms);
    // The temporary guard lives until the end of this statement. If it lasted longer, the next
    // lock would run into the 5 ms limit.
    m.lock()->push_back(1);
    {
        auto g = m.lock();
        g->push_back(2);
        g.unlock();
        g.unlock();  // harmless on an empty guard
    }
    // Another thread gets it: every guard above let go.
    std::thread([&] {
        ScopedFatalThrow fatal_throws;
        EXPECT_EQ(*m.lock(), (std::vector<int>{1, 2}));
    }).join();
}

TEST(SyncTimedMutex, LockHeldPastTheLimitStops) {
    struct Case {
        const char* name;
        bool per_object;
    };
    for (const Case c : {Case{"own limit", true}, Case{"process-wide limit", false}}) {
        SCOPED_TRACE(c.name);
        ScopedFatalThrow fatal_throws;
        TimedMutex<int> m(0);
        // The process-wide limit outlives this test, so it is saved here and restored after each
        // round. The final check expects the 10 s default to be back.
        auto previous = lock_timeout();
        if (c.per_object) {
            m.set_timeout(5ms);
        } else {
            set_lock_timeout(5ms);
        }
        auto held = m.lock();
        std::string stopped;
        // The lock is held by this thread, so another one has to try it. The exception is caught
        // inside that thread because one that escapes a thread function ends the process.
        std::thread([&] {
            try {
                (void)m.lock();
            } catch (const FatalError& e) {
                stopped = e.what();
            }
        }).join();
        set_lock_timeout(previous);
        EXPECT_EQ(stopped, "lock timeout");
    }
    EXPECT_EQ(lock_timeout(), 10s);
}

// --------------------------------------------------------------- task pool

std::shared_ptr<AsyncTaskPool> make_pool(std::size_t threads, std::string_view name = "task-pool") {
    auto pool = AsyncTaskPool::create(threads, name);
    // Throws rather than returning null, so a failed creation ends the test before the pool is
    // used.
    if (!pool) throw std::runtime_error(pool.error());
    return *pool;
}

TEST(SyncTaskPool, ResultsArriveThroughTheFinishedChannel) {
    auto pool = make_pool(1);
    EXPECT_FALSE(pool->next_finished());

    std::map<Uuid, int> expected;
    for (int i = 0; i < 5; ++i) expected[pool->spawn_task([i] { return i * 10; })] = i * 10;
    const Uuid text_id = pool->spawn_task([] { return std::string("model"); });
    const Uuid void_id = pool->spawn_task([] {});
    // One worker runs tasks in order: once this reply is in, so is the rest.
    ASSERT_TRUE(pool->spawn_with_reply([] { return 0; }).recv_timeout(kGenerous));

    int seen = 0;
    while (auto done = pool->next_finished()) {
        ++seen;
        if (done->id == text_id) {
            ASSERT_NE(done->payload.get<std::string>(), nullptr);
            EXPECT_EQ(*done->payload.get<std::string>(), "model");
            EXPECT_EQ(done->payload.get<int>(), nullptr);
        } else if (done->id == void_id) {
            EXPECT_FALSE(done->payload.has_value());
        } else {
            auto it = expected.find(done->id);
            ASSERT_NE(it, expected.end());
            ASSERT_NE(done->payload.get<int>(), nullptr);
            EXPECT_EQ(*done->payload.get<int>(), it->second);
            // Removing the entry makes a second delivery of the same id fail the lookup.
            expected.erase(it);
        }
    }
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(expected.empty());
}

// Each level waits on the next one from inside a task.
int nested_sum(AsyncTaskPool& pool, int depth) {
    if (depth == 0) return 0;
    auto inner = pool.spawn_with_reply([&pool, depth] { return nested_sum(pool, depth - 1); });
    auto got = pool.wait(std::move(inner));
    return got ? *got + depth : -1000;
}

TEST(SyncTaskPool, TasksWaitingOnTasksFinishOnOneWorker) {
    auto pool = make_pool(1);
    // The caller does not help: the single worker must run the whole chain.
    auto outer = pool->spawn_with_reply([&pool = *pool] { return nested_sum(pool, 5); });
    auto got = outer.recv_timeout(kGenerous);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 15);
}

TEST(SyncTaskPool, ManyWaitersOnSeveralWorkers) {
    auto pool = make_pool(3);
    std::vector<OneshotReceiver<int>> replies;
    // Tasks capture a reference to the pool and not the shared pointer, so they do not keep it
    // alive; the local `pool` has to outlast them. Each reply involves four tasks, 80 in all.
    for (int i = 0; i < 20; ++i) replies.push_back(pool->spawn_with_reply([&pool = *pool] { return nested_sum(pool, 3); }));
    for (auto& r : replies) EXPECT_EQ(pool->wait(std::move(r)), 6);
}

TEST(SyncTaskPool, WorkersAreNamed) {
    auto pool = make_pool(2, "loader");
    EXPECT_EQ(pool->thread_count(), 2u);
    auto [tx, rx] = channel<std::string>();
    // Fire-and-forget tasks reporting where they ran.
    for (int i = 0; i < 8; ++i) pool->spawn([tx = tx.clone()]() mutable { (void)tx.send(current_thread_name()); });
    for (int i = 0; i < 8; ++i) {
        auto name = rx.recv_timeout(kGenerous);
        ASSERT_TRUE(name);
        // Which worker takes which task is left open; the names are the pool's name plus an index
        // from 0.
        EXPECT_TRUE(*name == "loader-0" || *name == "loader-1") << *name;
    }
}

TEST(SyncTaskPool, FailingTaskIsLoggedAndTheWorkerGoesOn) {
    log::Capture logs;
    auto pool = make_pool(1);
    auto failed = pool->spawn_with_reply([]() -> int { throw std::runtime_error("boom"); });
    auto next = pool->spawn_with_reply([] { return 2; });
    // The exception destroys the reply sender unsent, which the receiver sees as Disconnected.
    // Waiting for `next` before reading the log makes sure the only worker is past the failed
    // task.
    EXPECT_EQ(failed.recv_timeout(kGenerous), std::unexpected(RecvError::Disconnected));
    EXPECT_EQ(next.recv_timeout(kGenerous), 2);
    EXPECT_TRUE(logs.contains("task failed: boom"));
}

TEST(SyncTaskPool, ShutdownDropsQueuedTasksAndFinishesRunningOnes) {
    auto pool = make_pool(1);
    auto [started_tx, started_rx] = oneshot<bool>();
    auto [gate_tx, gate_rx] = oneshot<bool>();
    auto running = pool->spawn_with_reply(
        [started_tx = std::move(started_tx), gate_rx = std::move(gate_rx)]() mutable {
            (void)started_tx.send(true);
            return gate_rx.recv().has_value();
        });
    auto queued = pool->spawn_with_reply([] { return true; });
    // The worker must be inside the first task before the pool is closed, or that task could be
    // dropped from the queue too. It then blocks on the gate, so `queued` cannot start.
    ASSERT_TRUE(started_rx.recv_timeout(kGenerous));

    // Destroying the pool waits for the running task, so it happens on another thread while this
    // one stays free to open the gate.
    std::thread closer([pool = std::move(pool)]() mutable { pool.reset(); });
    // The queued task is dropped before the running one is waited for.
    EXPECT_EQ(queued.recv_timeout(kGenerous), std::unexpected(RecvError::Disconnected));
    ASSERT_TRUE(gate_tx.send(true));
    closer.join();
    EXPECT_EQ(running.recv_timeout(kGenerous), true);
}

TEST(SyncTaskPool, LastOwnerMayBeATaskOnThePool) {
    auto pool = make_pool(1);
    auto [gate_tx, gate_rx] = oneshot<bool>();
    auto [done_tx, done_rx] = oneshot<bool>();
    pool->spawn([self = pool, gate_rx = std::move(gate_rx), done_tx = std::move(done_tx)]() mutable {
        (void)gate_rx.recv();
        self.reset();  // the pool is torn down on its own worker
        (void)done_tx.send(true);
    });
    // The gate holds the task back until this reference is gone, which leaves `self` as the last
    // owner. The pool's teardown then runs on its own worker and must not wait for that same
    // thread, or `done_tx` would never send.
    pool.reset();
    ASSERT_TRUE(gate_tx.send(true));
    EXPECT_EQ(done_rx.recv_timeout(kGenerous), true);
}

TEST(SyncTaskPool, AHeldPoolRunsTasksOnlyWhenSettledOrRunByAWaiter) {
    auto pool = make_pool(3);
    pool->hold(true);
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i) pool->spawn([&ran] { ran += 1; });
    // Every task is still queued: this thread can take each one itself.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool->try_run_one_pending());
    // Exactly 10 shows that the three workers left the held queue alone.
    EXPECT_EQ(ran.load(), 10);

    // Settling runs the rest, and what they queue while it lasts.
    for (int i = 0; i < 5; ++i)
        pool->spawn([&pool = *pool, &ran] {
            pool.spawn([&ran] { ran += 100; });
        });
    pool->settle();
    // Fifty simple tasks add 1 each, ten of them already run above. The five outer tasks each
    // queue one that adds 100, and settling covers those as well.
    EXPECT_EQ(ran.load(), 50 + 500);
    EXPECT_FALSE(pool->try_run_one_pending());

    // Held again: a waiter on a reply runs the task itself.
    auto reply = pool->spawn_with_reply([] { return 7; });
    EXPECT_EQ(pool->wait(std::move(reply)), 7);
    pool->spawn([&ran] { ran += 1000; });
    ASSERT_TRUE(pool->try_run_one_pending());
    EXPECT_EQ(ran.load(), 1550);

    // Released, the workers take queued tasks on their own.
    auto late = pool->spawn_with_reply([] { return 3; });
    pool->hold(false);
    EXPECT_EQ(late.recv_timeout(kGenerous), 3);
}

TEST(SyncTaskPool, SettlingGivesUpOnATaskThatWaitsForTheCaller) {
    log::Capture logs;
    auto pool = make_pool(1);
    pool->hold(true);
    auto [gate_tx, gate_rx] = oneshot<bool>();
    pool->spawn([gate_rx = std::move(gate_rx)]() mutable { (void)gate_rx.recv(); });
    // The task waits for a gate that only this thread can open, so settling has to leave it to the
    // worker and return at the limit with a log message.
    pool->settle(std::chrono::milliseconds(1));
    // Whether the worker has taken the task yet is the machine's business.
    EXPECT_TRUE(logs.contains("tasks still busy after 1 ms of settling"));
    ASSERT_TRUE(gate_tx.send(true));
    // With the gate open the task can finish, and this call waits for it without the short limit.
    pool->settle();
}

TEST(SyncTaskPool, NeedsAtLeastOneThread) {
    auto pool = AsyncTaskPool::create(0);
    // Unlike a zero-capacity channel, this comes back as an ordinary error value and not as a
    // fatal stop.
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error(), "a task pool needs at least one thread");
}

// ------------------------------------------------------------ named thread

TEST(SyncNamedThread, BodyRunsUnderItsName) {
    std::string seen;
    auto t = spawn_named_thread("stats-db", [&] { seen = current_thread_name(); });
    ASSERT_TRUE(t);
    // The join comes before `seen` is read, since the thread writes to it by reference.
    t->join();
    EXPECT_EQ(seen, "stats-db");
}

}  // namespace
}  // namespace quarn
