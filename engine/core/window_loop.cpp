#include "engine/core/window_loop.hpp"

#include "engine/core/engine.hpp"

namespace quarn {

// The window layer supplies the event handler; without it no event loop can
// be run, which is an error rather than a silent return.
std::expected<void, std::string> run_normal(EventLoop&, WindowLoopSetup) {
    return std::unexpected(std::string("no window event loop is available in this build"));
}

}  // namespace quarn
