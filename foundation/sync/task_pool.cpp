/*
 * Workers and callers meet in one State: spawn() queues a task, a worker or try_run_one_pending()
 * takes it and runs it without the lock, and finish_one() counts it as done. The queue, the
 * running count and the three flags change only under the State's mutex. settle() waits on that
 * count, while the destructor raises the stop flag, empties the queue and then joins the workers.
 */
#include "foundation/sync/task_pool.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "foundation/log/log.hpp"
#include "foundation/sync/named_thread.hpp"

namespace quarn {

struct AsyncTaskPool::State {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable idle;
    std::deque<Task> queue;
    // Counts tasks taken from the queue and not yet finished, including those run by a caller
    // through try_run_one_pending().
    std::size_t running = 0;
    bool held = false;
    bool settling = false;
    bool stopping = false;

    // Call with the mutex held. With three tasks queued and held set, this is false until settle()
    // raises settling.
    bool may_start() const { return !queue.empty() && (!held || settling); }
};

namespace {

constexpr std::string_view LOG_TASK_POOL = "quarn::task_pool";

// A failing task must not take its worker down with it.
void run_task(AsyncTaskPool::Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        log::error(LOG_TASK_POOL, "task failed: {}", e.what());
    } catch (...) {
        log::error(LOG_TASK_POOL, "task failed with an unknown exception");
    }
}

void finish_one(AsyncTaskPool::State& state) {
    std::lock_guard lock(state.mutex);
    state.running -= 1;
    if (state.running == 0 && state.queue.empty()) state.idle.notify_all();
}

void worker_loop(const std::shared_ptr<AsyncTaskPool::State>& state) {
    for (;;) {
        AsyncTaskPool::Task task;
        {
            std::unique_lock lock(state->mutex);
            state->work.wait(lock, [&] { return state->stopping || state->may_start(); });
            // Stopping comes before any queued work, and it also lets the workers of a held pool
            // leave.
            if (state->stopping) return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
            // Counted in the same locked step as the pop; otherwise settle() could see an empty
            // queue and nothing running while this task is about to start.
            state->running += 1;
        }
        run_task(task);
        // Destroys the captures before the task counts as finished. A task that threw still owns
        // its reply sender, and this is what wakes the one waiting for it.
        task = nullptr;
        finish_one(*state);
    }
}

}  // namespace

AsyncTaskPool::AsyncTaskPool() : state_(std::make_shared<State>()) {
    auto [tx, rx] = channel<FinishedTask>();
    results_sender_ = std::move(tx);
    *results_.lock() = std::move(rx);
}

std::size_t AsyncTaskPool::default_thread_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

std::expected<std::shared_ptr<AsyncTaskPool>, std::string> AsyncTaskPool::create(std::size_t threads,
                                                                                  std::string_view name) {
    if (threads == 0) return std::unexpected(std::string("a task pool needs at least one thread"));
    std::shared_ptr<AsyncTaskPool> pool(new AsyncTaskPool());
    pool->threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        // The worker captures the state and not the pool, so running workers do not keep the pool
        // itself alive.
        auto thread = spawn_named_thread(fmt::format("{}-{}", name, i), [state = pool->state_] { worker_loop(state); });
        // The workers started so far are stopped by the pool's destructor.
        if (!thread) return std::unexpected(std::move(thread.error()));
        pool->threads_.push_back(std::move(*thread));
    }
    return pool;
}

AsyncTaskPool::~AsyncTaskPool() {
    // The queue is emptied before the joins, since a running task may be blocked on the reply of a
    // queued one. The swap moves the tasks out so that their destructors run without the lock.
    std::deque<Task> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        dropped.swap(state_->queue);
    }
    state_->work.notify_all();
    // Dropping the tasks releases their replies, which wakes anyone waiting.
    dropped.clear();
    const auto self = std::this_thread::get_id();
    for (auto& thread : threads_) {
        // The last owner may be a task on one of our own workers; that worker
        // keeps the shared state alive and leaves its loop on its own.
        if (thread.get_id() == self) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void AsyncTaskPool::spawn(Task task) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->stopping) {
            state_->queue.push_back(std::move(task));
            // A moved-from task is not guaranteed to be empty, so it is cleared by hand for the
            // test below.
            task = nullptr;
        }
    }
    if (task) {
        log::debug(LOG_TASK_POOL, "task dropped: the pool is shutting down");
        return;  // destroyed here, outside the lock
    }
    state_->work.notify_one();
}

std::optional<FinishedTask> AsyncTaskPool::next_finished() {
    auto receiver = results_.lock();
    auto finished = receiver->try_recv();
    if (!finished) return std::nullopt;
    return std::move(*finished);
}

bool AsyncTaskPool::try_run_one_pending() {
    Task task;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping || state_->queue.empty()) return false;
        task = std::move(state_->queue.front());
        state_->queue.pop_front();
        state_->running += 1;
    }
    run_task(task);
    task = nullptr;
    finish_one(*state_);
    return true;
}

void AsyncTaskPool::hold(bool held) {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = held;
    }
    state_->work.notify_all();
}

void AsyncTaskPool::settle(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    state_->settling = true;
    state_->work.notify_all();
    const bool settled = state_->idle.wait_for(lock, bound, [&] {
        // A call from inside one of the pool's own tasks counts that task as running, so the wait
        // lasts until the bound.
        return state_->stopping || (state_->queue.empty() && state_->running == 0);
    });
    // The lock is held again here, so no worker can start another task of a held pool once this is
    // cleared.
    state_->settling = false;
    if (!settled)
        log::warn(LOG_TASK_POOL, "tasks still busy after {} ms of settling ({} queued, {} running); going on",
                  bound.count(), state_->queue.size(), state_->running);
}

}  // namespace quarn
