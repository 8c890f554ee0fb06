/*
 * Drives the engine from window events. Each event updates the input state, then reaches plugins
 * and scripts, then the handler's own case for it, and last the user interfaces. The about-to-wait
 * case runs the game loop and may replace polling with a deadline, while a redraw request renders
 * a frame under the frame cap. Graphics events that come before the plugins are enabled wait in a
 * queue.
 */
#include "engine/core/window_loop.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/engine.hpp"
#include "engine/core/executor.hpp"
#include "engine/core/renderer.hpp"
#include "foundation/log/fatal.hpp"

namespace quarn {

namespace {

// A rate of 0 counts as 1, so the step is finite and at most one second; a rate of 60 gives about
// 0.0167.
float fixed_step_for(const SharedCell& rate) { return 1.0f / float(std::max<std::uint32_t>(rate.get(), 1)); }

// 1 / cap seconds, from the single-precision division.
std::chrono::nanoseconds min_frame_interval(std::uint32_t cap) {
    // The cap must not be 0, so callers test for that first. A cap of 60 gives about 16.67 ms.
    return std::chrono::nanoseconds(std::int64_t(double(1.0f / float(cap)) * 1e9));
}

}  // namespace

WindowLoopHandler::WindowLoopHandler(WindowLoopSetup setup)
    : engine_(std::move(setup.engine)),
      override_scene_(std::move(setup.override_scene)),
      last_time_(setup.last_time),
      desired_update_rate_(setup.desired_update_rate),
      frame_rate_limit_(setup.frame_rate_limit),
      throttle_frame_interval_(setup.throttle_frame_interval),
      throttle_threshold_(setup.throttle_threshold),
      clock_(setup.clock) {}

WindowLoopHandler::~WindowLoopHandler() = default;

void WindowLoopHandler::handle(const OsEvent& event, ActiveEventLoop& target) {
    Engine& engine = *engine_;
    const LoopController controller = LoopController::window_target(target);

    // Set again on every event, so a deadline chosen in an earlier pass does not linger; only the
    // about-to-wait case below may replace it.
    target.set_control_flow_poll();
    const float fixed_time_step = fixed_step_for(desired_update_rate_);
    // Comes before plugins and scripts, so they find this event already counted in the input
    // state.
    engine.input_state.update(event);

    if (engine.plugins_enabled) {
        engine.call_plugins("on_os_event", controller, fixed_time_step, lag_,
                            [&](Plugin& plugin, PluginContext& context) { return plugin.on_os_event(event, context); });
    } else if (engine.resource_manager->is_registry_loaded()) {
        // Happens on the first event that finds the registry loaded. That event is not passed to
        // on_os_event; the plugins get the queued graphics events instead, oldest first.
        engine.enable_plugins(override_scene_, true, controller);
        while (!graphics_events_.empty()) {
            const GraphicsEvent queued = graphics_events_.front();
            graphics_events_.pop_front();
            notify_plugins(queued, fixed_time_step, target);
        }
    }

    handle_os_event_by_scripts(engine, register_scripted_scenes(engine), event, fixed_time_step);

    if (const auto* resized = event.window<WindowEvent::Resized>()) {
        // Without an initialized graphics context there is no renderer to resize, and the event
        // has no effect here.
        if (auto* graphics = engine.graphics_context.initialized())
            graphics->renderer->set_frame_size(resized->width, resized->height);
    } else if (event.window<WindowEvent::CloseRequested>()) {
        target.exit();
    } else if (event.window<WindowEvent::RedrawRequested>()) {
        redraw(target);
    } else if (event.as<OsEvent::Resumed>()) {
        if (auto created = engine.initialize_graphics_context(target); !created)
            stop("Unable to initialize graphics context! " + created.error().debug_text());
        // Plugins that are already enabled have seen the resumed event in on_os_event before the
        // context existed; this notice tells them that it now does.
        if (engine.plugins_enabled) notify_plugins(GraphicsEvent::Initialized, fixed_time_step, target);
        else graphics_events_.push_back(GraphicsEvent::Initialized);
    } else if (event.as<OsEvent::Suspended>()) {
        if (auto destroyed = engine.destroy_graphics_context(); !destroyed)
            stop("Unable to destroy graphics context! " + destroyed.error().debug_text());
        if (engine.plugins_enabled) notify_plugins(GraphicsEvent::Destroyed, fixed_time_step, target);
        else graphics_events_.push_back(GraphicsEvent::Destroyed);
    } else if (event.as<OsEvent::AboutToWait>()) {
        game_loop_iteration(engine, controller, last_time_, lag_, fixed_time_step, throttle_threshold_,
                            throttle_frame_interval_, frame_counter_, last_throttle_frame_, *clock_);
        // Passes with nothing due change nothing, so the loop sleeps until
        // the next thing is due instead of running them. A simulated clock
        // paces the loop itself.
        if (clock_->is_real_time()) {
            if (const auto due = next_due(fixed_time_step)) target.set_control_flow_wait_until(*due);
        }
    }

    // The interfaces take the event after plugins, scripts and any redraw, so none of those find
    // it in input_events during this call.
    if (const auto* window_event = event.as<WindowEvent>()) {
        if (const auto ui_event = UiInputEvent::from_window_event(*window_event)) {
            for (auto&& [handle, ui] : engine.user_interfaces.pairs()) ui.process_os_event(*ui_event);
        }
    }
}

void WindowLoopHandler::notify_plugins(GraphicsEvent event, float fixed_time_step, ActiveEventLoop& target) {
    if (event == GraphicsEvent::Initialized) engine_->handle_graphics_context_created_by_plugins(fixed_time_step, target, lag_);
    else engine_->handle_graphics_context_destroyed_by_plugins(fixed_time_step, target, lag_);
}

// Gives the time until which the loop may sleep, or nothing when it has to keep polling: a step is
// already owed, frames are uncapped, no frame has been made yet, or the deadline has passed.
std::optional<Instant> WindowLoopHandler::next_due(float fixed_time_step) {
    const Instant now = clock_->now();
    if (lag_ >= fixed_time_step) return std::nullopt;
    // Rounded up, so that the pass at the deadline finds the step's lag.
    const double owed_us = std::ceil((double(fixed_time_step) - double(lag_)) * 1e6) + 1.0;
    // With a step of 1/60 s and 0.01 s of lag, about 6667 microseconds are missing, so the
    // deadline lies 6668 after last_time_.
    Instant due = last_time_ + std::chrono::microseconds(std::int64_t(owed_us));
    // The idle pass asked for a redraw whenever a window exists, unless its
    // frames come on request, each from a step.
    if (const auto* graphics = engine_->graphics_context.initialized(); graphics && !graphics->frames_on_request) {
        const std::uint32_t cap = frame_rate_limit_.get();
        if (cap == 0 || !last_frame_time_) return std::nullopt;
        // The earlier of step and frame wins: with a cap of 144 the next frame is allowed about
        // 6.9 ms after the last, well before a full 16.7 ms step has passed.
        due = std::min(due, *last_frame_time_ + min_frame_interval(cap));
    }
    if (due <= now) return std::nullopt;
    return due;
}

bool WindowLoopHandler::draws_now(const InitializedGraphicsContext& graphics) {
    // An interval of zero or less draws every frame, and so does the very first one. With an
    // interval of 100 ms and the last drawing 40 ms ago the frame is left undrawn, unless a
    // screenshot is pending.
    if (graphics.drawn_frame_interval.count() <= 0 || !last_drawn_time_) return true;
    if (graphics.renderer->screenshot_pending()) return true;
    return elapsed_since(*last_drawn_time_, clock_->now()) >= graphics.drawn_frame_interval;
}

void WindowLoopHandler::redraw(ActiveEventLoop& target) {
    Engine& engine = *engine_;
    const std::uint32_t cap = frame_rate_limit_.get();
    // A request that comes too early is dropped before plugins are called or the frame is counted.
    // last_frame_time_ stays as it was, so early requests do not push the next frame back.
    if (cap != 0 && last_frame_time_ && elapsed_since(*last_frame_time_, clock_->now()) < min_frame_interval(cap)) return;

    if (engine.plugins_enabled) {
        engine.call_plugins("before_rendering", LoopController::window_target(target), fixed_step_for(desired_update_rate_),
                            lag_, [](Plugin& plugin, PluginContext& context) { return plugin.before_rendering(context); });
    }
    for (auto&& [handle, ui] : engine.user_interfaces.pairs()) ui.set_elapsed_time(engine.elapsed_time);

    // A frame that is not drawn still moves last_frame_time_ and frame_counter_ forward, but not
    // last_drawn_time_, so draws_now measures from the last real drawing.
    if (auto* graphics = engine.graphics_context.initialized(); graphics && draws_now(*graphics)) {
        if (auto drawn = graphics->renderer->render_frame(engine.scenes, engine.elapsed_time, engine.user_interfaces,
                                                          *engine.resource_manager);
            !drawn)
            stop(drawn.error().to_string());
        last_drawn_time_ = clock_->now();
    }

    last_frame_time_ = clock_->now();
    // Tested before the increment, because the unsigned counter would otherwise wrap to 0
    // unnoticed.
    if (frame_counter_ == std::numeric_limits<std::uint64_t>::max()) stop("frame counter overflowed");
    frame_counter_ += 1;
}

std::expected<void, std::string> run_normal(EventLoop& event_loop, WindowLoopSetup setup) {
    WindowLoopHandler handler(std::move(setup));
    // The callback holds the handler by reference, so the event loop must not call it after run
    // has returned.
    return event_loop.run([&](const OsEvent& event, ActiveEventLoop& target) { handler.handle(event, target); });
}

}  // namespace quarn
