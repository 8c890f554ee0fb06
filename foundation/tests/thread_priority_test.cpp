// A thread that lowers its own priority: what it makes afterwards inherits
// it, what was made before keeps its own (the host client relies on both).
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "foundation/platform/thread_priority.hpp"

namespace quarn::thread_priority_test {

struct Seen {
    int before = 0;
    int lowered = 0;
    int made_before = 0;
    int made_after = 0;
};

// Runs on a thread of its own, so the test process keeps its priority.
Seen lower_by(int steps) {
    Seen seen;
    std::promise<void> lowered;
    std::promise<int> earlier_nice;
    std::thread earlier([&, done = lowered.get_future()]() mutable {
        done.wait();
        earlier_nice.set_value(current_thread_nice());
    });
    seen.before = current_thread_nice();
    EXPECT_TRUE(lower_current_thread_priority(steps).has_value());
    seen.lowered = current_thread_nice();
    lowered.set_value();
    seen.made_before = earlier_nice.get_future().get();
    earlier.join();
    std::thread later([&] { seen.made_after = current_thread_nice(); });
    later.join();
    return seen;
}

TEST(ThreadPriority, LoweringReachesLaterThreadsOnlyAndStopsAtTheLowest) {
    const int own = current_thread_nice();
    struct Case {
        int steps;
        int want_from_zero;
    };
    for (const Case c : {Case{5, 5}, Case{0, 0}, Case{40, 19}, Case{-3, 0}}) {
        SCOPED_TRACE(c.steps);
        Seen seen;
        std::thread([&] { seen = lower_by(c.steps); }).join();
        const int want = std::min(seen.before + c.want_from_zero, 19);
        EXPECT_EQ(seen.lowered, want);
        EXPECT_EQ(seen.made_after, want);
        EXPECT_EQ(seen.made_before, seen.before);
    }
    EXPECT_EQ(current_thread_nice(), own);
}

}  // namespace quarn::thread_priority_test
