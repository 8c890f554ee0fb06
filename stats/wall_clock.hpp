#pragma once
// The store's "now": read by the store thread where a handler needs it.
// Tests put a clock of their own in its place.
#include <chrono>
#include <memory>

namespace stats {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::chrono::system_clock::time_point now() = 0;
};

std::shared_ptr<WallClock> system_wall_clock();

}  // namespace stats
