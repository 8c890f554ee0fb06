#pragma once
// The injected clock of a scripted run: a controller that owns the time
// hands the client a socket (its descriptor in TARVEX_SIM_CLOCK_FD) and
// writes "advance <ns>\n" lines, each an absolute simulated time. The client
// runs as fast as it can until a sleep would pass that time, answers
// "done <ns>\n" and waits for the next advance; nothing moves without one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/audio/audio_device.hpp"
#include "engine/core/clock.hpp"
#include "stats/wall_clock.hpp"

namespace client::test_input {

class SimClock final : public quarn::Clock {
public:
    // Takes the descriptor; simulated time starts at 0 with no advance yet.
    explicit SimClock(int fd);
    ~SimClock() override;
    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

    quarn::Instant now() override;
    void sleep_for(std::chrono::nanoseconds duration) override;

    // Simulated time since the start.
    std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(time_ns_.load()); }

    // The event loop never sleeps by itself (its frame cap skips early
    // frames): each of its passes waits out one frame at the cap here.
    void set_frame_interval(std::chrono::nanoseconds interval) { frame_interval_ = interval; }
    // Runs before every sleep: background work the program hands out is
    // finished here, so that its results land at the same simulated time
    // whatever the machine's speed.
    void set_settle(std::function<void()> settle) { settle_ = std::move(settle); }
    void wait_one_frame() { sleep_for(frame_interval_); }

private:
    // Reports reaching the target and blocks for a later one.
    void await_advance();

    int fd_;
    std::atomic<std::int64_t> time_ns_{0};
    std::mutex sleep_mutex_;
    std::int64_t target_ns_ = 0;
    std::string pending_;
    std::chrono::nanoseconds frame_interval_{std::chrono::seconds(1) / 240};
    std::function<void()> settle_;
};

// The wall clock of the same run: a fixed instant at the start plus the
// simulated time since, so that what is drawn from it (a bot's personality)
// is the same on every play.
class SimWallClock final : public stats::WallClock {
public:
    // 2026-01-01 00:00:00 UTC.
    static constexpr std::chrono::seconds START{1'767'225'600};
    explicit SimWallClock(const SimClock& clock)
        : clock_(clock), start_(std::chrono::system_clock::time_point(START)) {}
    std::chrono::system_clock::time_point now() override {
        return start_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(clock_.elapsed());
    }

private:
    const SimClock& clock_;
    std::chrono::system_clock::time_point start_;
};

// The audio output of the same run: no device thread; the blocks due by the
// simulated time are mixed on the caller's thread (before each sleep), so
// what the mix reports lands at the same step on every play. No capture.
class SimAudioHost final : public client::audio::AudioHost {
public:
    SimAudioHost();
    std::expected<std::vector<client::audio::DevicePtr>, std::string> devices() override;
    client::audio::DevicePtr default_output_device() override;
    client::audio::DevicePtr default_input_device() override { return nullptr; }
    // Mixes every whole block due by `now` into the playing stream, if any.
    void pump(std::chrono::nanoseconds now);

    struct Output;

private:
    std::shared_ptr<Output> output_;
    client::audio::DevicePtr device_;
};

struct SimClocks {
    std::unique_ptr<SimClock> clock;
    std::unique_ptr<SimWallClock> wall_clock;
    std::unique_ptr<SimAudioHost> audio;
};

// The clocks of an inherited TARVEX_SIM_CLOCK_FD, none without it; a value
// that is not an open descriptor stops the program. Frame-time checks then
// fail as simulated.
std::optional<SimClocks> sim_clocks_from_environment();

// One frame's wait on the injected clock of this process; nothing without one.
void pace_simulated_frame();
// Whether this process takes its time from an injected clock.
bool on_injected_clock();
// Simulated time since the start of this process's injected clock.
std::optional<std::chrono::nanoseconds> simulated_elapsed();

}  // namespace client::test_input
