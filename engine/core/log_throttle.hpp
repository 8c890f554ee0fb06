#pragma once
// Lets a repeated message through at most once a period per key, so a fault
// that recurs every frame (a shader that keeps failing, a property of the
// wrong type) is reported without flooding the log.
#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "engine/core/clock.hpp"

namespace quarn {

class LogThrottle {
public:
    explicit LogThrottle(Clock& clock = system_clock(), std::chrono::nanoseconds period = std::chrono::seconds(1))
        : clock_(&clock), period_(period) {}

    // True when nothing under this key was let through within the period.
    bool allow(std::uint64_t key) {
        const Instant now = clock_->now();
        auto [it, fresh] = last_.try_emplace(key, now);
        if (fresh) return true;
        if (now - it->second < period_) return false;
        it->second = now;
        return true;
    }

private:
    Clock* clock_;
    std::chrono::nanoseconds period_;
    std::unordered_map<std::uint64_t, Instant> last_;
};

}  // namespace quarn
