#pragma once
// The engine's runner: builds the engine with its services, then drives it
// from the window event loop or, without one, from a headless loop. Both
// advance the simulation in fixed steps through game_loop_iteration.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/event_loop.hpp"
#include "engine/core/graphics_context.hpp"
#include "engine/core/loop_controller.hpp"
#include "engine/core/shared_cell.hpp"

namespace quarn {

class Engine;
class Plugin;

// 1/30 s as a 32-bit float (bits 0x3D088889).
inline constexpr float kDefaultThrottleThreshold = 1.0f / 30.0f;
inline constexpr std::size_t kDefaultThrottleFrameInterval = 5;
// The headless loop sleeps this share of the time left in a step; the float
// nearest 0.66666 (bits 0x3F2AAA3B), not two thirds.
inline constexpr float kHeadlessSleepFactor = 0.66666f;

class Executor {
public:
    // Builds the engine: node constructors and serialization context, task
    // pool (a failure to start it stops the program), resource hub, widget
    // and dynamic-type constructors, resource loaders, resource event
    // channel, a sound engine without a device, then the engine itself.
    // The pool has `task_threads` workers, one a hardware thread when 0.
    static Executor from_params(std::unique_ptr<EventLoop> event_loop, GraphicsContextParams params,
                                std::size_t task_threads = 0);

    Executor(Executor&&) noexcept;
    Executor& operator=(Executor&&) noexcept;
    // The event loop goes before the engine.
    ~Executor();

    // Appends a static plugin; nothing is called on it yet.
    void add_plugin(std::unique_ptr<Plugin> plugin);

    // Starts the resource registry and the resource watcher, reads the
    // engine's command line and runs a loop until it ends; the engine is
    // dropped on return. The event loop ending with an error stops the
    // program.
    void run() &&;

    std::unique_ptr<EventLoop> event_loop;
    std::unique_ptr<Engine> engine;
    SharedCell desired_update_rate{60};
    SharedCell frame_rate_limit{0};
    std::size_t throttle_frame_interval = kDefaultThrottleFrameInterval;
    float throttle_threshold = kDefaultThrottleThreshold;
    bool resource_hot_reload = true;
    // Time source of the loops; tests install a fake.
    Clock* clock = &system_clock();

private:
    Executor(std::unique_ptr<EventLoop> event_loop, std::unique_ptr<Engine> engine);
};

// One pass of the fixed-step update: adds the time since last_time to lag,
// then runs up to 4 steps while lag covers a step. A step is a catch-up step
// of the whole lag when lag has reached throttle_threshold and the frame
// counter has advanced by throttle_frame_interval since the last one.
// Requests a redraw when a graphics context exists whose frames do not come
// on request.
void game_loop_iteration(Engine& engine, LoopController loop_controller, Instant& last_time, float& lag,
                         float fixed_time_step, float throttle_threshold, std::size_t throttle_frame_interval,
                         std::uint64_t frame_counter, std::uint64_t& last_throttle_frame, Clock& clock = system_clock());

}  // namespace quarn
