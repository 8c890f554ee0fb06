#pragma once
// The window event loop as the engine core sees it. The window loop itself
// (events, handler, redraws) comes with the window layer; until then only
// the handles the core passes around exist.
namespace quarn {

// A window or device event as the window loop hands it to plugins.
struct OsEvent;

// The event loop while it runs; lent to the handler with every event.
class ActiveEventLoop {
public:
    virtual ~ActiveEventLoop() = default;
    // Asks the event loop to end after the current event.
    virtual void exit() = 0;
};

// An event loop not yet running, handed to Executor::from_params.
class EventLoop {
public:
    virtual ~EventLoop() = default;
};

}  // namespace quarn
