#include "client/test_input/sim_clock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "client/util/exit_process.hpp"
#include "client/test_input/assertions.hpp"
#include "client/test_input/test_verdict.hpp"
#include "foundation/log/fatal.hpp"
#include "foundation/log/log.hpp"

namespace client::test_input {
namespace {

constexpr std::string_view LOG_SIM_CLOCK = "client::test_input::sim_clock";
// Simulated instants sit well after the clock's epoch, so that no reading is
// mistaken for an unset one.
constexpr std::chrono::hours BASE(1);

std::atomic<SimClock*> g_running{nullptr};

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            quarn::log::error(LOG_SIM_CLOCK, "the clock controller is gone ({}); ending the run", std::strerror(errno));
            client::exit_process(EXIT_UNJUDGED);
        }
        done += std::size_t(n);
    }
}

}  // namespace

SimClock::SimClock(int fd) : fd_(fd) {}

SimClock::~SimClock() {
    SimClock* self = this;
    g_running.compare_exchange_strong(self, nullptr);
    ::close(fd_);
}

quarn::Instant SimClock::now() { return quarn::Instant{} + BASE + std::chrono::nanoseconds(time_ns_.load()); }

void SimClock::sleep_for(std::chrono::nanoseconds duration) {
    std::lock_guard lock(sleep_mutex_);
    if (settle_) settle_();
    const std::int64_t want = time_ns_.load() + std::max<std::int64_t>(duration.count(), 0);
    while (want > target_ns_) {
        time_ns_.store(target_ns_);
        await_advance();
    }
    time_ns_.store(want);
}

void SimClock::await_advance() {
    write_all(fd_, fmt::format("done {}\n", target_ns_));
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            std::int64_t t = 0;
            constexpr std::string_view kAdvance = "advance ";
            const bool parsed = line.starts_with(kAdvance) &&
                                std::from_chars(line.data() + kAdvance.size(), line.data() + line.size(), t).ec ==
                                    std::errc{} &&
                                t > target_ns_;
            if (!parsed) {
                quarn::log::warn(LOG_SIM_CLOCK, "ignored clock line '{}': expected 'advance <ns>' past {}", line, target_ns_);
                continue;
            }
            target_ns_ = t;
            return;
        }
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            quarn::log::error(LOG_SIM_CLOCK, "the clock controller closed its socket; ending the run");
            client::exit_process(EXIT_UNJUDGED);
        }
        pending_.append(buf, std::size_t(n));
    }
}

std::optional<SimClocks> sim_clocks_from_environment() {
    const char* text = std::getenv("TARVEX_SIM_CLOCK_FD");
    if (text == nullptr || *text == '\0') return std::nullopt;
    int fd = -1;
    const std::string_view s(text);
    if (std::from_chars(s.data(), s.data() + s.size(), fd).ec != std::errc{} || fd < 0 || ::fcntl(fd, F_GETFD) < 0)
        quarn::stop(fmt::format("TARVEX_SIM_CLOCK_FD is not an open descriptor: '{}'", s));
    set_frame_times_simulated(true);
    quarn::log::info(LOG_SIM_CLOCK, "running on the injected clock of descriptor {}", fd);
    SimClocks clocks;
    clocks.clock = std::make_unique<SimClock>(fd);
    clocks.wall_clock = std::make_unique<SimWallClock>(*clocks.clock);
    g_running.store(clocks.clock.get());
    return clocks;
}

void pace_simulated_frame() {
    if (SimClock* clock = g_running.load()) clock->wait_one_frame();
}

bool on_injected_clock() { return g_running.load() != nullptr; }

std::optional<std::chrono::nanoseconds> simulated_elapsed() {
    if (SimClock* clock = g_running.load()) return clock->elapsed();
    return std::nullopt;
}

}  // namespace client::test_input
