#pragma once
// A clock for the statistics store that can be held shut, keeping the store
// thread inside its current request so that queries stay unanswered.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "stats/stats_db.hpp"

namespace server_test_support {

// The store's clock, held shut to keep the store thread from answering.
class GateClock final : public stats::WallClock {
public:
    std::chrono::system_clock::time_point now() override {
        std::unique_lock lock(mutex_);
        if (shut_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !shut_; });
        }
        return std::chrono::system_clock::now();
    }
    void shut() {
        std::lock_guard lock(mutex_);
        shut_ = true;
    }
    void wait_held() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        shut_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool shut_ = false;
    bool held_ = false;
};

inline stats::StoreOptions store_on(std::shared_ptr<GateClock> gate) {
    stats::StoreOptions options;
    options.clock = std::move(gate);
    return options;
}

}  // namespace server_test_support
