/*
 * Supplies the real monotonic clock behind the Clock interface, and helpers that measure and
 * convert durations.
 */
#include "engine/core/clock.hpp"

#include <time.h>

#include <thread>

namespace quarn {

namespace {

class SystemClock final : public Clock {
public:
    Instant now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
    bool is_real_time() const override { return true; }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

float as_secs_f32(std::chrono::nanoseconds duration) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanos = duration - secs;
    // For 2.5 s this adds 2 and 500000000 / 1e9 = 0.5.
    return float(secs.count()) + float(nanos.count()) / 1e9f;
}

std::chrono::nanoseconds elapsed_since(Instant earlier, Instant now) {
    // Also covers equal instants, so the result is never negative.
    if (now <= earlier) return std::chrono::nanoseconds::zero();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - earlier);
}

std::chrono::nanoseconds spent_since(Instant start) { return elapsed_since(start, std::chrono::steady_clock::now()); }

std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    // Counts the calling thread alone, so both readings of a pair must come from the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace quarn
