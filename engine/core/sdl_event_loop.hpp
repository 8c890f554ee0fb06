#pragma once
// The window library's event loop: every pass delivers new-events, the
// polled batch, a redraw when one was asked for, then about-to-wait; resumed
// comes once, at the start. After a pass it polls on, or waits for the next
// event or the deadline the handler set.
#include <expected>
#include <memory>
#include <string>

#include "engine/core/event_loop.hpp"

namespace quarn {

class SdlEventLoop final : public EventLoop {
public:
    static std::expected<std::unique_ptr<SdlEventLoop>, std::string> new_();
    ~SdlEventLoop() override;
    SdlEventLoop(const SdlEventLoop&) = delete;
    SdlEventLoop& operator=(const SdlEventLoop&) = delete;

    std::expected<void, std::string> run(EventHandler handler) override;

    // Queues the application's close request, as the window system would.
    static void push_close_request();

private:
    SdlEventLoop() = default;
};

}  // namespace quarn
