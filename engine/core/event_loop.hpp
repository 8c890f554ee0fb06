#pragma once
// The window event loop as the engine core sees it: something that delivers
// OsEvents one at a time, with the running loop, until it is asked to end.
#include <expected>
#include <functional>
#include <string>

#include "engine/core/os_event.hpp"
#include "foundation/graphics/window.hpp"

namespace quarn {

using EventHandler = std::function<void(const OsEvent& event, ActiveEventLoop& target)>;

// An event loop not yet running, handed to Executor::from_params.
class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Delivers events to the handler until the loop is asked to exit; the
    // error is the loop's own failure.
    virtual std::expected<void, std::string> run(EventHandler handler) = 0;
};

}  // namespace quarn
