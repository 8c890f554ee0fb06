#pragma once
// The loops' time source. Tests substitute a fake clock whose sleeps only
// advance its own time.
#include <chrono>

namespace quarn {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Instant now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
    // Whether now() reads the monotonic clock, so that the window loop may
    // wait for one of its instants in real time.
    virtual bool is_real_time() const { return false; }
};

// The monotonic clock and a real sleep.
Clock& system_clock();

// Single precision seconds: whole seconds plus nanoseconds / 1e9, each
// converted on its own, so that results match across the loops.
float as_secs_f32(std::chrono::nanoseconds duration);

// now - earlier, or zero when the clock went backwards.
std::chrono::nanoseconds elapsed_since(Instant earlier, Instant now);

// Monotonic time spent since `start`, for performance statistics (which read
// the real clock even when a loop runs on a fake one).
std::chrono::nanoseconds spent_since(Instant start);

// CPU time the calling thread has used: on a shared machine wall time also
// counts the waits for a core.
std::chrono::nanoseconds thread_cpu_time();

}  // namespace quarn
