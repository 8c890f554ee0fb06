#pragma once
// Runs the engine from the window event loop: one handler takes every
// event, keeps the input state, hands the event to plugins, scripts and
// user interfaces, creates and drops the graphics context, runs the idle
// pass and draws the frames the frame-rate cap lets through.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/clock.hpp"
#include "engine/core/event_loop.hpp"
#include "engine/core/shared_cell.hpp"

namespace quarn {

class Engine;
struct InitializedGraphicsContext;

// What the event handler owns for the whole run.
struct WindowLoopSetup {
    std::unique_ptr<Engine> engine;
    std::optional<std::string> override_scene;
    SharedCell desired_update_rate;
    SharedCell frame_rate_limit;
    std::size_t throttle_frame_interval = 0;
    float throttle_threshold = 0.0f;
    Instant last_time;
    Clock* clock = &system_clock();
};

// A graphics context change the plugins have yet to hear of.
enum class GraphicsEvent { Initialized, Destroyed };

class WindowLoopHandler {
public:
    explicit WindowLoopHandler(WindowLoopSetup setup);
    ~WindowLoopHandler();
    WindowLoopHandler(const WindowLoopHandler&) = delete;
    WindowLoopHandler& operator=(const WindowLoopHandler&) = delete;

    void handle(const OsEvent& event, ActiveEventLoop& target);

    Engine& engine() { return *engine_; }
    // Frames, not loop passes (drawn or, at a drawn-frame interval, only run).
    std::uint64_t frame_counter() const { return frame_counter_; }

private:
    void redraw(ActiveEventLoop& target);
    // Whether this frame is drawn, not only run (see drawn_frame_interval).
    bool draws_now(const InitializedGraphicsContext& graphics);
    // The earliest instant something is due after an idle pass: the next
    // fixed step, or the next frame the cap allows while a redraw waits;
    // none when something is due now or the frame is uncapped.
    std::optional<Instant> next_due(float fixed_time_step);
    void notify_plugins(GraphicsEvent event, float fixed_time_step, ActiveEventLoop& target);

    std::unique_ptr<Engine> engine_;
    std::deque<GraphicsEvent> graphics_events_;
    std::optional<std::string> override_scene_;
    Instant last_time_;
    std::optional<Instant> last_frame_time_;
    std::optional<Instant> last_drawn_time_;
    SharedCell desired_update_rate_;
    SharedCell frame_rate_limit_;
    std::size_t throttle_frame_interval_;
    float throttle_threshold_;
    std::uint64_t frame_counter_ = 0;
    std::uint64_t last_throttle_frame_ = 0;
    // No step is owed at start.
    float lag_ = 0.0f;
    Clock* clock_;
};

// Runs the event loop until it ends; answers the loop's error when it
// fails. The engine is dropped before this returns.
std::expected<void, std::string> run_normal(EventLoop& event_loop, WindowLoopSetup setup);

}  // namespace quarn
