#pragma once
// A fixed set of named worker threads. Tasks either run fire-and-forget,
// answer through a one-shot reply, or deliver their result as a
// FinishedTask on the pool's result channel, which the owner polls.
//
// A task may wait for another task's reply through wait(): while the reply
// is missing the waiter runs queued tasks itself, so chains of waits finish
// even on a pool of one worker.
#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "foundation/sync/channel.hpp"
#include "foundation/sync/oneshot.hpp"
#include "foundation/sync/timed_mutex.hpp"
#include "foundation/util/uuid.hpp"

namespace quarn {

// A boxed value of any type, moved across threads by the pool.
class TaskPayload {
public:
    TaskPayload() = default;

    template <class T>
    static TaskPayload of(T value) {
        TaskPayload p;
        p.ptr_ = Box(new T(std::move(value)), [](void* v) { delete static_cast<T*>(v); });
        p.type_ = &typeid(T);
        return p;
    }

    bool has_value() const { return ptr_ != nullptr; }

    template <class T>
    bool holds() const {
        return type_ != nullptr && *type_ == typeid(T);
    }

    // nullptr when the payload holds another type or nothing.
    template <class T>
    T* get() {
        return holds<T>() ? static_cast<T*>(ptr_.get()) : nullptr;
    }

private:
    using Box = std::unique_ptr<void, void (*)(void*)>;
    Box ptr_{nullptr, [](void*) {}};
    const std::type_info* type_ = nullptr;
};

struct FinishedTask {
    Uuid id;
    TaskPayload payload;  // empty for a task returning nothing
};

class AsyncTaskPool {
public:
    using Task = std::move_only_function<void()>;

    // Starts `threads` workers named "<name>-0", "<name>-1", ... Fails with
    // the system's text when a thread cannot be started, or when asked for
    // no threads at all.
    static std::expected<std::shared_ptr<AsyncTaskPool>, std::string> create(std::size_t threads,
                                                                              std::string_view name = "task-pool");
    // One worker per hardware thread, at least one.
    static std::size_t default_thread_count();

    // Queued tasks that have not started are dropped (their replies report
    // Disconnected); running ones finish and their threads are joined.
    ~AsyncTaskPool();
    AsyncTaskPool(const AsyncTaskPool&) = delete;
    AsyncTaskPool& operator=(const AsyncTaskPool&) = delete;

    std::size_t thread_count() const { return threads_.size(); }

    // Fire and forget.
    void spawn(Task task);

    // The result arrives as a FinishedTask with the returned id.
    template <class F>
    Uuid spawn_task(F f) {
        using R = std::invoke_result_t<F&>;
        const Uuid id = Uuid::new_v4();
        spawn([id, f = std::move(f), results = results_sender_]() mutable {
            if constexpr (std::is_void_v<R>) {
                f();
                (void)results.send(FinishedTask{id, {}});
            } else {
                (void)results.send(FinishedTask{id, TaskPayload::of<R>(f())});
            }
        });
        return id;
    }

    // The result arrives on the returned reply; a task that fails or is
    // dropped at shutdown leaves the reply Disconnected.
    template <class F>
    OneshotReceiver<std::invoke_result_t<F&>> spawn_with_reply(F f) {
        using R = std::invoke_result_t<F&>;
        static_assert(!std::is_void_v<R>, "a reply needs a value");
        auto [tx, rx] = oneshot<R>();
        spawn([f = std::move(f), tx = std::move(tx)]() mutable { (void)tx.send(f()); });
        return std::move(rx);
    }

    // Takes one finished task without waiting; nullopt when none is there.
    std::optional<FinishedTask> next_finished();

    // Runs one queued task on the calling thread, held or not. False when
    // nothing was queued (or the pool is shutting down).
    bool try_run_one_pending();

    // While held, the workers start no task: queued work waits for settle()
    // or for a thread that runs it itself (try_run_one_pending, wait). A run
    // on an injected clock holds its pool, so that work finishes at the same
    // step of simulated time on every machine.
    void hold(bool held);
    // Lets the workers run until nothing is queued or running, tasks queued
    // meanwhile included, then holds again if the pool was held. Gives up
    // after `bound` of real time and says so, so that a task that waits for
    // the caller cannot hang it.
    void settle(std::chrono::milliseconds bound = std::chrono::seconds(30));

    // Waits for a reply, running queued tasks meanwhile. Blocks only once the
    // queue is empty, i.e. when whatever the reply depends on is running.
    template <class R>
    std::expected<R, RecvError> wait(OneshotReceiver<R> reply) {
        for (;;) {
            auto got = reply.try_recv();
            if (got || got.error() == RecvError::Disconnected) return got;
            if (!try_run_one_pending()) return reply.recv();
        }
    }

    struct State;

private:
    AsyncTaskPool();

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
    Sender<FinishedTask> results_sender_;
    TimedMutex<Receiver<FinishedTask>> results_;
};

}  // namespace quarn
