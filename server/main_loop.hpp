#pragma once
// The server's own fixed-step loop at 192 ticks per second: each pass takes
// in every waiting datagram, runs the admin commands, runs the due ticks
// with one clock reading (catching up, resyncing when five periods behind)
// and reports once a second; between passes it sleeps in short slices.
#include <chrono>
#include <cstdint>
#include <functional>

#include "engine/core/clock.hpp"

namespace server {

class GameServer;

class MainLoop {
public:
    static constexpr std::uint32_t TICK_RATE = 192;
    // One second / 192 and five seconds / 192, in whole nanoseconds.
    static constexpr std::chrono::nanoseconds TICK_PERIOD{5'208'333};
    static constexpr std::chrono::nanoseconds RESYNC_THRESHOLD{26'041'666};
    static constexpr std::chrono::nanoseconds LONGEST_SLEEP{500'000};

    // The start of the loop: the start line, the spawn pools, the clocks.
    explicit MainLoop(GameServer& server);

    // One pass without its sleep. What it sent leaves when it ends (through
    // the outbox's thread, where one runs).
    void pass();

    // Runs in each pass between taking in the datagrams and polling what
    // they parked on the statistics store. A run on an injected clock drains
    // the store here, so that a reply lands in the same pass on every machine.
    std::function<void()> after_intake;
    // Sleeps until the next tick is due, at most LONGEST_SLEEP.
    void sleep();

private:
    void take_in_datagrams();
    void run_admin_commands();
    void run_due_ticks();
    void report_diagnostics();

    GameServer& server_;
    quarn::Clock& clock_;
    quarn::Instant tick_clock_;
    quarn::Instant report_started_;
    std::uint32_t ticks_this_second_ = 0;
    std::uint32_t resyncs_this_second_ = 0;
    std::chrono::nanoseconds worst_tick_{0};
};

}  // namespace server
