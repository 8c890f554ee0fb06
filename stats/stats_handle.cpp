/*
 * Starts the detached store thread and carries requests to it through a channel, while a shared
 * block of counters tells other threads how far it has got. A request is counted, then queued,
 * then taken by the thread, passed to StatsDb::handle and counted off. Waits for draining or
 * closing sleep on the shared condition variable until the count reaches zero or the thread marks
 * itself ended. The queue closes when the handle gives up its sender, and a hold must be released
 * before that. A process exit hook gives stores that are still alive a short, common time limit to
 * finish.
 */
#include "stats/stats_handle.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"
#include "foundation/platform/exit_hooks.hpp"
#include "foundation/sync/named_thread.hpp"

namespace stats {

namespace detail {

// What the handle, the store thread and the exit drain share: how many
// requests are queued or in hand, and whether the thread has ended.
struct StoreShared {
    // Requests counted by sent() and not yet by handled(). A request refused by a closed queue
    // stays counted, so waiters also need the ended flag to get free.
    std::atomic<std::uint64_t> outstanding{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool held = false;
    // Number of wait_drained calls in progress; a counter, not a flag, so that overlapping waits
    // don't cut each other short.
    int draining = 0;

    void sent() { outstanding.fetch_add(1, std::memory_order_relaxed); }
    void handled() {
        // fetch_sub returns the old value, so going 2, 1, 0 notifies once, on the step from 1.
        // Taking the mutex before notifying keeps the wake-up from falling between a waiter's
        // check of the count and its going to sleep.
        if (outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex);
            changed.notify_all();
        }
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        changed.notify_all();
    }
    template <class Pred>
    bool wait_until(std::chrono::steady_clock::time_point deadline, Pred pred) {
        std::unique_lock lock(mutex);
        return changed.wait_until(lock, deadline, pred);
    }
    // Call with the mutex held, because ended is a plain bool; wait_until evaluates its predicate
    // that way.
    bool drained_or_ended() const { return ended || outstanding.load(std::memory_order_acquire) == 0; }
    void set_held(bool on) {
        {
            std::lock_guard lock(mutex);
            held = on;
        }
        changed.notify_all();
    }
    void wait_released() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !held || draining > 0; });
    }
};

StoreError died_mid_query_error() { return StoreError{"stats: stats-db thread died mid-query"}; }

namespace {

constexpr auto kExitDrainBound = std::chrono::seconds(3);

// Stores alive in this process. Never destroyed, so the exit drain can run
// after static destructors have started.
struct LiveStores {
    std::mutex mutex;
    std::vector<std::weak_ptr<StoreShared>> stores;
};

LiveStores& live_stores() {
    static auto* stores = new LiveStores;
    return *stores;
}

// A normal process end lets each store write what is already queued, for at
// most a few seconds in all.
void drain_at_exit() {
    std::vector<std::shared_ptr<StoreShared>> alive;
    {
        // Strong references are taken under the lock and the waiting happens after it, so the
        // registry isn't blocked during the drain.
        std::lock_guard lock(live_stores().mutex);
        for (auto& weak : live_stores().stores) {
            if (auto store = weak.lock()) alive.push_back(std::move(store));
        }
    }
    // One deadline covers all stores: if the first takes 2 of the 3 seconds, the next has 1 left.
    // Holds are lifted on all of them before the first wait, so they drain in parallel.
    const auto deadline = std::chrono::steady_clock::now() + kExitDrainBound;
    for (auto& store : alive) store->set_held(false);
    for (auto& store : alive) {
        if (!store->wait_until(deadline, [&] { return store->drained_or_ended(); })) {
            quarn::log::warn("stats", "stats: process ending with {} requests not yet written",
                             store->outstanding.load());
        }
    }
}

void register_for_exit_drain(const std::shared_ptr<StoreShared>& shared) {
    static std::once_flag registered;
    std::call_once(registered, [] { quarn::add_exit_hook(drain_at_exit); });
    std::lock_guard lock(live_stores().mutex);
    // Entries are weak so that the registry doesn't keep ended stores alive; expired ones are
    // cleared at each registration.
    std::erase_if(live_stores().stores, [](const auto& weak) { return weak.expired(); });
    live_stores().stores.push_back(shared);
}

void run_store(StatsDb& db, quarn::Receiver<Request>& queue, StoreShared& shared) {
    try {
        for (;;) {
            auto request = queue.recv();
            if (!request) break;
            // The hold is checked after a request is taken and before it is handled, so a held
            // store can have one request in hand, still counted as outstanding.
            shared.wait_released();
            db.handle(std::move(*request));
            shared.handled();
        }
    } catch (const StoreThreadEnds& e) {
        // The request that threw is not counted as handled, so the count stays above zero and
        // waiters are released by end() instead.
        quarn::log::error("stats", "{}", e.what());
    }
}

}  // namespace
}  // namespace detail

bool StoreWatch::wait_drained(std::chrono::milliseconds bound) const {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->draining;
    }
    shared_->changed.notify_all();
    const bool drained =
        shared_->wait_until(std::chrono::steady_clock::now() + bound, [&] { return shared_->drained_or_ended(); });
    // wait_until has released its own lock by now, so locking again can't deadlock. Once the last
    // drain leaves, a held store pauses before its next request.
    std::lock_guard lock(shared_->mutex);
    --shared_->draining;
    return drained;
}

void StoreWatch::hold(bool on) const { shared_->set_held(on); }

bool StoreWatch::wait_closed(std::chrono::milliseconds bound) const {
    return shared_->wait_until(std::chrono::steady_clock::now() + bound, [&] { return shared_->ended; });
}

bool StoreWatch::closed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->ended;
}

StatsHandle StatsHandle::spawn(const std::filesystem::path& path, StoreOptions options) {
    auto handle = open(path, std::move(options));
    if (!handle) quarn::stop(handle.error().message);
    return std::move(*handle);
}

std::expected<StatsHandle, StoreError> StatsHandle::open(const std::filesystem::path& path, StoreOptions options) {
    auto db = StatsDb::open(path, std::move(options));
    if (!db) return std::unexpected(std::move(db.error()));
    quarn::log::info("stats", "stats: recording to {}", path.string());

    auto [sender, receiver] = quarn::channel<Request>();
    auto shared = std::make_shared<detail::StoreShared>();
    auto thread = quarn::spawn_named_thread(
        "stats-db", [db = std::move(*db), queue = std::move(receiver), shared]() mutable {
            {
                // The queue goes first, so senders learn at once that nobody
                // reads it; then the connection closes.
                StatsDb owned_db = std::move(db);
                quarn::Receiver<Request> owned_queue = std::move(queue);
                detail::run_store(owned_db, owned_queue, *shared);
            }
            // Runs after the inner scope has destroyed the queue and the database, which is what
            // lets wait_closed promise a closed file. Left in the lambda's captures, they would
            // outlive this call.
            shared->end();
        });
    if (!thread) quarn::stop("stats: failed to spawn stats-db thread");
    // Nobody joins the thread; its end is seen through shared, which the lambda's own copy keeps
    // alive after the handle is gone.
    thread->detach();
    detail::register_for_exit_drain(shared);
    return StatsHandle(std::move(sender), std::move(shared));
}

StatsHandle::~StatsHandle() {
    // What is queued is still written before the thread ends.
    if (shared_) shared_->set_held(false);
}

StatsHandle& StatsHandle::operator=(StatsHandle&& other) noexcept {
    if (this == &other) return *this;
    // The old store must be released before its sender is replaced, or its thread would stay in
    // wait_released and not reach the end of its queue. A moved-from handle has no shared state,
    // hence the null check.
    if (shared_) shared_->set_held(false);
    sender_ = std::move(other.sender_);
    shared_ = std::move(other.shared_);
    gone_reported_ = other.gone_reported_;
    return *this;
}

void StatsHandle::report_gone() {
    if (gone_reported_) return;
    gone_reported_ = true;
    quarn::log::error("stats", "stats: stats-db thread is gone (it panicked on an earlier write); "
                               "statistics are not recorded from now on");
}

void StatsHandle::event(StatsEvent event) {
    // Counting comes before sending: otherwise the store could finish the request first and take
    // the unsigned count below zero, or a drain could see zero with the request already queued.
    if (shared_) shared_->sent();
    if (!sender_.send(Request(request::Event{std::move(event)}))) report_gone();
}

void StatsHandle::push_query(Request request) {
    if (shared_) shared_->sent();
    // The refused request drops its reply slot, so its waiter gets the
    // store-unavailable answer.
    if (!sender_.send(std::move(request))) report_gone();
}

Pending<RankSummary> StatsHandle::rank(std::string_view client_id, std::string_view mode) {
    return ask(request::Rank{.client_id = std::string(client_id), .mode = std::string(mode)});
}

Pending<CareerSummary> StatsHandle::career(std::string_view client_id, std::string_view mode) {
    return ask(request::Career{.client_id = std::string(client_id), .mode = std::string(mode)});
}

Pending<ReportVerdict> StatsHandle::record_report(std::string_view reporter, std::string_view target,
                                                  ReportReason reason, bool active) {
    return ask(request::Report{
        .reporter = std::string(reporter), .target = std::string(target), .reason = reason, .active = active});
}

Pending<KickVoteVerdict> StatsHandle::record_kick_vote(std::string_view voter, std::string_view target) {
    return ask(request::KickVote{.voter = std::string(voter), .target = std::string(target)});
}

}  // namespace stats
