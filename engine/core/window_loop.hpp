#pragma once
// Runs the engine from the window event loop.
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/shared_cell.hpp"

namespace quarn {

class Engine;
class EventLoop;

// What the event handler owns for the whole run.
struct WindowLoopSetup {
    std::unique_ptr<Engine> engine;
    std::optional<std::string> override_scene;
    SharedCell desired_update_rate;
    SharedCell frame_rate_limit;
    std::size_t throttle_frame_interval = 0;
    float throttle_threshold = 0.0f;
    Instant last_time;
};

// Runs the event loop until it ends; answers the loop's error when it ends
// with a non-zero exit code.
std::expected<void, std::string> run_normal(EventLoop& event_loop, WindowLoopSetup setup);

}  // namespace quarn
