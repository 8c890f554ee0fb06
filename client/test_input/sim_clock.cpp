/*
 * Ties the program's time to a controller at the other end of a descriptor. A sleep moves
 * simulated time forward at once as far as the last granted target; beyond it the sleeping thread
 * reports, then blocks in a read until a later target comes. The audio output has no time of its
 * own: pump turns the time it is given into due frames and runs the stream's callback on the
 * calling thread. One atomic pointer publishes the running clock to the free functions at the end,
 * and the clock's destructor clears it.
 */
#include "client/test_input/sim_clock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// Does not own the clock, which belongs to SimClocks. Null means that no injected clock runs.
std::atomic<SimClock*> g_running{nullptr};

// Loops because write may take only part of the text. The error branch relies on exit_process not
// returning: with n at -1, the addition below would move done backwards.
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
    // compare_exchange_strong needs a variable it may overwrite. It clears the pointer only if it
    // still names this clock, so a clock published later stays published.
    SimClock* self = this;
    g_running.compare_exchange_strong(self, nullptr);
    ::close(fd_);
}

quarn::Instant SimClock::now() { return quarn::Instant{} + BASE + std::chrono::nanoseconds(time_ns_.load()); }

// Keeps time_ns_ at or below target_ns_. With time and target at 0, a 5 ms sleep reports "done 0";
// after "advance 4000000" it moves to 4 ms and reports again; after "advance 8000000" it ends at 5
// ms without a report, leaving 3 ms for later sleeps.
void SimClock::sleep_for(std::chrono::nanoseconds duration) {
    std::lock_guard lock(sleep_mutex_);
    // Runs with sleep_mutex_ held, so the callback must not sleep on this clock, or it would
    // deadlock. Reading the time is fine, as that takes no lock.
    if (settle_) settle_();
    // A negative duration counts as zero, so that time never runs backwards.
    const std::int64_t want = time_ns_.load() + std::max<std::int64_t>(duration.count(), 0);
    while (want > target_ns_) {
        // Stored before the report, so that other threads read the reached target while this one
        // is blocked.
        time_ns_.store(target_ns_);
        await_advance();
    }
    time_ns_.store(want);
}

// The caller holds sleep_mutex_, which guards target_ns_ and pending_.
void SimClock::await_advance() {
    write_all(fd_, fmt::format("done {}\n", target_ns_));
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            // One read may bring several lines or part of one. What follows the newline stays in
            // pending_ and is used before the next read.
            pending_.erase(0, end + 1);
            std::int64_t t = 0;
            constexpr std::string_view kAdvance = "advance ";
            // The number ends at the first character that is no digit, so a trailing carriage
            // return does no harm. A time equal to the current target is refused too, which keeps
            // targets strictly rising.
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

// Shared by the host, its device and the streams, so a stream may outlive the host. The mutex
// guards the fields that change.
struct SimAudioHost::Output {
    static constexpr std::uint32_t RATE = 48'000;
    static constexpr std::uint16_t CHANNELS = 2;
    static constexpr std::size_t BLOCK_FRAMES = 512;
    std::mutex mutex;
    client::audio::DataCallback callback;
    bool playing = false;
    // Id of the newest stream; the first one gets 1, so 0 means none was built yet.
    std::uint64_t stream_id = 0;
    std::int64_t frames_done = 0;
};

namespace {

class SimStream final : public client::audio::AudioStream {
public:
    SimStream(std::shared_ptr<SimAudioHost::Output> output, std::uint64_t id) : output_(std::move(output)), id_(id) {}
    ~SimStream() override {
        std::lock_guard lock(output_->mutex);
        // Building a stream replaces the one before. When stream 1 is destroyed after stream 2 was
        // built, it must not silence stream 2.
        if (output_->stream_id != id_) return;
        output_->callback = nullptr;
        output_->playing = false;
    }
    std::expected<void, std::string> play() override { return set_playing(true); }
    std::expected<void, std::string> pause() override { return set_playing(false); }

private:
    std::expected<void, std::string> set_playing(bool playing) {
        std::lock_guard lock(output_->mutex);
        if (output_->stream_id == id_) output_->playing = playing;
        return {};
    }
    std::shared_ptr<SimAudioHost::Output> output_;
    std::uint64_t id_;
};

class SimOutputDevice final : public client::audio::AudioDevice {
public:
    explicit SimOutputDevice(std::shared_ptr<SimAudioHost::Output> output) : output_(std::move(output)) {}
    std::expected<std::string, std::string> name() const override { return std::string("simulated output"); }
    bool can_play() const override { return true; }
    bool can_capture() const override { return false; }
    std::expected<client::audio::StreamConfig, std::string> default_output_config() const override {
        return client::audio::StreamConfig{SimAudioHost::Output::RATE, SimAudioHost::Output::CHANNELS,
                                           client::audio::SampleFormat::F32};
    }
    std::expected<client::audio::StreamConfig, std::string> default_input_config() const override {
        return std::unexpected(std::string("the simulated output captures nothing"));
    }
    std::expected<std::unique_ptr<client::audio::AudioStream>, std::string> build_output_stream(
        const client::audio::StreamConfig& config, client::audio::BufferSize, client::audio::DataCallback data,
        client::audio::ErrorCallback) override {
        if (config.sample_rate != SimAudioHost::Output::RATE || config.channels != SimAudioHost::Output::CHANNELS ||
            config.format != client::audio::SampleFormat::F32)
            return std::unexpected(std::string("the simulated output plays 48 kHz stereo f32 only"));
        std::lock_guard lock(output_->mutex);
        output_->callback = std::move(data);
        output_->playing = false;
        const std::uint64_t id = ++output_->stream_id;
        return std::make_unique<SimStream>(output_, id);
    }
    std::expected<std::unique_ptr<client::audio::AudioStream>, std::string> build_input_stream(
        const client::audio::StreamConfig&, client::audio::BufferSize, client::audio::DataCallback,
        client::audio::ErrorCallback) override {
        return std::unexpected(std::string("the simulated output captures nothing"));
    }

private:
    std::shared_ptr<SimAudioHost::Output> output_;
};

}  // namespace

SimAudioHost::SimAudioHost()
    : output_(std::make_shared<Output>()), device_(std::make_shared<SimOutputDevice>(output_)) {}

std::expected<std::vector<client::audio::DevicePtr>, std::string> SimAudioHost::devices() {
    return std::vector<client::audio::DevicePtr>{device_};
}

client::audio::DevicePtr SimAudioHost::default_output_device() { return device_; }

void SimAudioHost::pump(std::chrono::nanoseconds now) {
    // Whole seconds and the remainder are scaled apart, because nanoseconds times 48,000 would
    // overflow 64 bits after about 53 hours. At 1.5 s this gives 48,000 + 24,000 = 72,000 frames:
    // 140 whole blocks, with 320 frames left for a later call.
    const std::int64_t due = now.count() / 1'000'000'000 * Output::RATE +
                             now.count() % 1'000'000'000 * Output::RATE / 1'000'000'000;
    std::vector<float> block(Output::BLOCK_FRAMES * Output::CHANNELS);
    for (;;) {
        client::audio::DataCallback callback;
        {
            std::lock_guard lock(output_->mutex);
            if (output_->frames_done + std::int64_t(Output::BLOCK_FRAMES) > due) return;
            // Counted before the check for a stream, so that a stream started late gets no burst
            // of past blocks.
            output_->frames_done += std::int64_t(Output::BLOCK_FRAMES);
            // The device's time runs whether or not a stream plays.
            if (!output_->playing || !output_->callback) continue;
            // Copied under the lock but called after its release, so that the callback can pause
            // or drop its own stream, which takes the same mutex.
            callback = output_->callback;
        }
        callback(block.data(), block.size());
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
    // Keeps a reference to the clock. That holds when SimClocks is moved, since the clock stays in
    // place on the heap, and at destruction, since the clock is declared first and goes last.
    clocks.wall_clock = std::make_unique<SimWallClock>(*clocks.clock);
    clocks.audio = std::make_unique<SimAudioHost>();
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
