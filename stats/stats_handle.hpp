#pragma once
// The statistics store's handle. One thread, "stats-db", owns the database
// and handles requests one at a time in queue order; every other thread
// talks to it through the handle: writes are fire-and-forget, queries hand
// back a reply slot.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/sync/channel.hpp"
#include "foundation/sync/oneshot.hpp"
#include "stats/request.hpp"
#include "stats/stats_db.hpp"

namespace stats {

namespace detail {
struct StoreShared;
// Stops the calling thread: the store ended before it answered.
[[noreturn]] void store_died_mid_query();
StoreError died_mid_query_error();
}  // namespace detail

// The answer to one query, taken once.
template <class T>
class Pending {
public:
    explicit Pending(quarn::OneshotReceiver<Reply<T>> slot) : slot_(std::move(slot)) {}

    // Nothing while the store has not answered yet; never blocks.
    std::optional<Reply<T>> try_take() { return take(slot_.try_recv()); }

    // Nothing when the bound passes first.
    template <class Rep, class Period>
    std::optional<Reply<T>> wait_for(std::chrono::duration<Rep, Period> bound) {
        return take(slot_.recv_timeout(bound));
    }

    // Waits without a time limit. Stops the calling thread when the store
    // thread ended before answering.
    Reply<T> wait() {
        auto answer = slot_.recv();
        if (!answer) detail::store_died_mid_query();
        return std::move(*answer);
    }

private:
    std::optional<Reply<T>> take(std::expected<Reply<T>, quarn::RecvError> got) {
        if (got) return std::move(*got);
        if (got.error() == quarn::RecvError::Disconnected) return Reply<T>(std::unexpected(detail::died_mid_query_error()));
        return std::nullopt;
    }

    quarn::OneshotReceiver<Reply<T>> slot_;
};

// Observes the store thread's progress without holding the queue open.
class StoreWatch {
public:
    explicit StoreWatch(std::shared_ptr<detail::StoreShared> shared) : shared_(std::move(shared)) {}

    // True once every request sent so far has been handled, or the thread
    // has ended; false when the bound passes first.
    bool wait_drained(std::chrono::milliseconds bound) const;
    // True once the thread has ended and closed the database.
    bool wait_closed(std::chrono::milliseconds bound) const;
    bool closed() const;

private:
    std::shared_ptr<detail::StoreShared> shared_;
};

class StatsHandle {
public:
    // Opens and prepares the database on the calling thread, then starts the
    // store thread. Stops the calling thread with the opening step's message
    // when a step fails.
    static StatsHandle spawn(const std::filesystem::path& path, StoreOptions options = {});

    StatsHandle(StatsHandle&&) noexcept = default;
    StatsHandle& operator=(StatsHandle&&) noexcept = default;
    StatsHandle(const StatsHandle&) = delete;
    StatsHandle& operator=(const StatsHandle&) = delete;
    // Closes the queue: the store handles what is queued, then ends.
    ~StatsHandle() = default;

    // Queues a write. Stops the calling thread when the store thread is gone.
    void event(StatsEvent event);

    // Queues a query, filling in its reply slot. Stops the calling thread
    // when the store thread is gone.
    template <class R>
    Pending<typename R::Answer> ask(R request) {
        auto [slot, answer] = quarn::oneshot<Reply<typename R::Answer>>();
        request.reply = std::move(slot);
        push_query(Request(std::move(request)));
        return Pending<typename R::Answer>(std::move(answer));
    }

    Pending<RankSummary> rank(std::string_view client_id, std::string_view mode);
    Pending<CareerSummary> career(std::string_view client_id, std::string_view mode);
    Pending<ReportVerdict> record_report(std::string_view reporter, std::string_view target, ReportReason reason,
                                         bool active);
    Pending<KickVoteVerdict> record_kick_vote(std::string_view voter, std::string_view target);

    StoreWatch watch() const { return StoreWatch(shared_); }

private:
    StatsHandle(quarn::Sender<Request> sender, std::shared_ptr<detail::StoreShared> shared)
        : sender_(std::move(sender)), shared_(std::move(shared)) {}

    void push_query(Request request);

    quarn::Sender<Request> sender_;
    std::shared_ptr<detail::StoreShared> shared_;
};

}  // namespace stats
