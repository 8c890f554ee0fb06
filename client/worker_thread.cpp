/*
 * Moves the body into a new thread and detaches it, keeping no handle through which it could be
 * awaited.
 */
#include "client/worker_thread.hpp"

#include <system_error>
#include <thread>

#include "foundation/log/fatal.hpp"

namespace client {

void spawn_worker(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        quarn::stop(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

}  // namespace client
