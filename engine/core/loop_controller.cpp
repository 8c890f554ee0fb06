/*
 * Ends whichever loop the controller holds, by clearing a flag or calling the target.
 */
#include "engine/core/loop_controller.hpp"

#include "engine/core/event_loop.hpp"

namespace quarn {

void LoopController::exit() const {
    if (auto* h = std::get_if<Headless>(&arm)) {
        *h->running = false;
    } else {
        std::get<WindowTarget>(arm).target->exit();
    }
}

}  // namespace quarn
