#pragma once
// The statistics store's handle. One thread, "stats-db", owns the database
// and handles requests one at a time in queue order; every other thread
// talks to it through the handle: writes are fire-and-forget, queries hand
// back a reply slot.
#include <chrono>
#include <expected>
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
// The answer of a query the store thread never answered: it had ended.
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

    // Waits without a time limit; a store thread that ended before
    // answering gives the store-unavailable error.
    Reply<T> wait() {
        auto answer = slot_.recv();
        if (answer) return std::move(*answer);
        return Reply<T>(std::unexpected(detail::died_mid_query_error()));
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
    // A held store handles nothing but while a wait_drained runs, so that a
    // run on an injected clock gets its answers at the points it drains and
    // never in between, however fast the machine. Closing the handle or the
    // process ending releases it.
    void hold(bool on) const;
    bool closed() const;

private:
    std::shared_ptr<detail::StoreShared> shared_;
};

class StatsHandle {
public:
    // Opens and prepares the database on the calling thread, then starts the
    // store thread; a step that fails gives its message.
    static std::expected<StatsHandle, StoreError> open(const std::filesystem::path& path, StoreOptions options = {});
    // As open, but a failed step stops the calling thread with its message.
    static StatsHandle spawn(const std::filesystem::path& path, StoreOptions options = {});

    StatsHandle(StatsHandle&&) noexcept = default;
    StatsHandle& operator=(StatsHandle&& other) noexcept;
    StatsHandle(const StatsHandle&) = delete;
    StatsHandle& operator=(const StatsHandle&) = delete;
    // Closes the queue: the store handles what is queued, then ends.
    ~StatsHandle();

    // Queues a write. Once the store thread is gone, writes are dropped
    // (logged once): statistics never stop the server.
    void event(StatsEvent event);

    // Queues a query, filling in its reply slot. Once the store thread is
    // gone the query answers at once with the store-unavailable error.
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
    void report_gone();

    quarn::Sender<Request> sender_;
    std::shared_ptr<detail::StoreShared> shared_;
    bool gone_reported_ = false;
};

}  // namespace stats
