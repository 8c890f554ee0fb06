/*
 * Keeps the process-wide lock limit as an atomic count of nanoseconds, and stops the program when
 * a lock wait runs out.
 */
#include "foundation/sync/timed_mutex.hpp"

#include <atomic>

#include "foundation/log/fatal.hpp"

namespace quarn {
namespace {
constexpr std::chrono::nanoseconds default_limit = std::chrono::seconds(10);
std::atomic<std::chrono::nanoseconds::rep> g_limit{default_limit.count()};
}  // namespace

std::chrono::nanoseconds lock_timeout() { return std::chrono::nanoseconds(g_limit.load(std::memory_order_relaxed)); }

std::chrono::nanoseconds set_lock_timeout(std::chrono::nanoseconds limit) {
    // Relaxed order is enough because the number guards no other data.
    return std::chrono::nanoseconds(g_limit.exchange(limit.count(), std::memory_order_relaxed));
}

namespace detail {
void lock_timed_out() { stop("lock timeout"); }
}  // namespace detail

}  // namespace quarn
