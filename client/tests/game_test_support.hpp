#pragma once
// A working folder of its own and fake clocks for building the client's state.
#include <chrono>
#include <filesystem>

#include "client/core/game_struct.hpp"
#include "client/tests/client_test_support.hpp"
#include "engine/core/clock.hpp"
#include "stats/wall_clock.hpp"

namespace game_test_support {

class FakeClock final : public quarn::Clock {
public:
    quarn::Instant now() override { return time; }
    void sleep_for(std::chrono::nanoseconds d) override { time += d; }
    bool is_real_time() const override { return real_time; }
    quarn::Instant time{std::chrono::seconds(1000)};
    // Stands in for the monotonic clock, as a window loop's does.
    bool real_time = false;
};

class FakeWallClock final : public stats::WallClock {
public:
    std::chrono::system_clock::time_point now() override { return time; }
    std::chrono::system_clock::time_point time{std::chrono::seconds(1'700'000'000)};
};

// Runs the test inside a fresh temporary working folder.
class InTempFolder {
public:
    InTempFolder() : before_(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~InTempFolder() { std::filesystem::current_path(before_); }
    InTempFolder(const InTempFolder&) = delete;
    InTempFolder& operator=(const InTempFolder&) = delete;

    client_test_support::TempDir dir;

private:
    std::filesystem::path before_;
};

struct GameFixture {
    InTempFolder folder;
    FakeClock clock;
    FakeWallClock wall;

    client::GameServices services() { return client::GameServices{&clock, &wall}; }
    client::Game build(client::ClientConfig config) { return client::Game::create(std::move(config), services()); }
};

}  // namespace game_test_support
