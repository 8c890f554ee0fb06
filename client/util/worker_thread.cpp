/*
 * Starts threads and keeps their handles in one mutex-guarded list, which a handler registered by
 * the first spawn joins at normal exit.
 */
#include "client/util/worker_thread.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/log/fatal.hpp"

namespace client {
namespace {

struct Workers {
    std::mutex mutex;
    std::vector<std::thread> threads;
};

// Made before the exit handler is registered, so destroyed after it ran.
Workers& workers() {
    static Workers w;
    return w;
}

void join_workers() {
    std::vector<std::thread> threads;
    {
        // The handles are moved out so that joining happens without the mutex; holding it would
        // deadlock with a worker that is itself inside spawn_worker.
        std::lock_guard lock(workers().mutex);
        threads = std::move(workers().threads);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace

void spawn_worker(std::function<void()> body) {
    // A local static is initialised once even when threads race here, so the handler is registered
    // a single time.
    static const bool registered = [] {
        (void)workers();
        return std::atexit(join_workers) == 0;
    }();
    (void)registered;
    try {
        std::thread t(std::move(body));
        std::lock_guard lock(workers().mutex);
        workers().threads.push_back(std::move(t));
    } catch (const std::system_error& e) {
        quarn::stop(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

}  // namespace client
